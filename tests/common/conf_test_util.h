// Helpers for the settings-file tests: each test starts from an empty
// /tmp/oem/app (the sandbox's private tmpfs).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace conftest {

constexpr const char* kDir = "/tmp/oem/app";

// Removes the settings file, its lock file and both temporary files.
void ResetDir();
void WriteConf(const std::string& text);
// Whole text of platform.conf; "<missing>" when it does not exist.
std::string ReadConf();
// Replaces each devid value of the MakeDevId form ("{" upper-case UUID "}")
// with "<uuid>", so random identifiers compare as text.
std::string MaskDevIds(const std::string& text);
bool IsDevId(const std::string& value);

class ConfTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDir(); }
  void TearDown() override { ResetDir(); }
};

// A tmpfs of its own over /tmp/oem/app for the length of one test (the
// sandbox's private mount namespace keeps it from the host). The test is
// skipped when mounting is not allowed.
class OwnFsTest : public ConfTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the file system full: a filler file takes every free byte.
  void FillUp();
  bool mounted_ = false;
  const char* size_ = "size=64k";
};

}  // namespace conftest
