// main() of every test executable: refuse to run outside the device sandbox.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sandbox_guard.h"

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr,
            "%s: refusing to run outside the device sandbox (%s).\n"
            "Run it as: testbed/devsandbox -- %s\n",
            argv[0], why.c_str(), argv[0]);
    return 77;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
