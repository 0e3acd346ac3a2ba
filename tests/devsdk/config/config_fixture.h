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

// The hand-written document of every section (golden_document.cpp).
std::string GoldenText(bool old_forms = false);
// Platform answers the golden document was written with.
void UseGoldenPlatform();
// The platform registration result its PlatformConfig shows.
void UseGoldenRegistration();
// Field contents of it at their maximum length.
extern const std::string kLog199;
extern const std::string kDdns255;
extern const std::string kLcName63;  // GB2312
// Old-form output actions on the four input channels, and what each reads
// as. Only channel 0 is migrated into OutputAlarm; on the others the marked
// block stays where it is and its words are read as output entries: the
// mark (disabled), then the old PortIndex and Duration (each enabling its
// entry only when it is 1), the old Enable and TriggerType landing on port
// words that normalising overwrites with 1..4.
struct OldForm {
  const char* element;
  const char* reads_as;
};
extern const OldForm kOldForms[4];

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The document text parsed into a fresh image (ASSERTs on failure).
  void LoadText(const std::string& text, GlobalConfig* g);

  ConfigPlatformOps saved_;
};

}  // namespace cfgtest
