// main() of every test executable: refuse to run outside the device sandbox.
#include <gtest/gtest.h>

#include "sandbox_guard.h"

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
