// Shared pieces of the configuration store tests: a fixture that gives each
// test a clean /mnt/nand and /tmp state and fixed platform answers, file
// helpers, and the outside checkers (xmllint, iconv).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/global_config.h"
#include "config/config_document.h"
#include "config/config_platform.h"

namespace cfgtest {

// "你好" in GB2312 and in UTF-8.
extern const char kGb[];
extern const char kUtf8[];

std::string Slurp(const std::string& path);
void Spit(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Exit status of an argument vector run without a shell.
int Run(const char* const* argv);
// xmllint --noout and iconv -f GB2312 both accept the text.
::testing::AssertionResult WellFormedGb2312(const std::string& text);
// The same for each of the texts, every one a document of its own.
::testing::AssertionResult WellFormedGb2312(const std::vector<std::string>& texts);

// Lines joined with CRLF (each line gets one).
std::string Crlf(const std::string& lf_text);

// The hand-written document of every section (test_config_golden.cpp).
std::string GoldenText(bool old_forms = false);
// Platform answers the golden document was written with.
void UseGoldenPlatform();

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The document text parsed into a fresh image (ASSERTs on failure).
  void LoadText(const std::string& text, GlobalConfig* g);

  ConfigPlatformOps saved_;
};

}  // namespace cfgtest
