// libFuzzer target: the settings file platform.conf, which a server's
// commands and the supervisor's port write. The input's first line is a
// "KEY VALUE FIRST" request for the key writer; the rest is the file the
// readers, the start-up loader and the writer meet.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conf_file.h"
#include "fuzz_support.h"
#include "platform_conf.h"
#include "platform_conf_text.h"

namespace {

using vcfuzz::Check;

// Set while the product's code runs on an input.
bool g_inProduct = false;

}  // namespace

// The start-up loader ends the process when it cannot open the file; the
// target links with exit wrapped (-Wl,--wrap=exit), so an input that gets
// there is a finding with its trace, never an exit. libFuzzer's own exits
// pass through.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (g_inProduct) {
    fprintf(stderr, "fuzz input reached exit(%d) in the settings code\n", status);
    abort();
  }
  __real_exit(status);
}

namespace {

std::string Field(std::string_view* line) {
  const size_t sp = line->find(' ');
  std::string f(line->substr(0, sp));
  line->remove_prefix(sp == std::string_view::npos ? line->size() : sp + 1);
  return f;
}

// How often `key` appears in the file, and the value of its last token.
int CountKey(const std::string& text, const std::string& key, std::string* last) {
  int n = 0;
  conf_text::ForEachToken(text, [&](const conf_text::Token& t) {
    if (!t.has_value || !conf_text::KeyEquals(t.key, key)) return;
    ++n;
    *last = std::string(t.value);
  });
  return n;
}

void CheckTextField(const char* field, size_t size) { Check(strnlen(field, size) < size); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  vcfuzz::MakeAppDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t eol = in.find('\n');
  std::string_view request = in.substr(0, eol);
  const std::string_view file = eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1);
  // The writer takes C strings: they end at a NUL.
  const std::string key = Field(&request).c_str();
  const std::string value = Field(&request).c_str();
  const int first = request.empty() ? 0 : (request[0] & 1);

  if (!vcfuzz::WriteFile(PLATFORM_CONF_PATH, reinterpret_cast<const uint8_t*>(file.data()), file.size())) return 0;
  g_inProduct = true;
  std::unique_ptr<PlatformConf> full(new PlatformConf());
  Check(platform_conf_read(full.get()) == 0);
  CheckTextField(full->devid, sizeof full->devid);
  CheckTextField(full->clientid, sizeof full->clientid);
  CheckTextField(full->ftpPwd, sizeof full->ftpPwd);
  char clientid[128];
  memset(clientid, 'x', sizeof clientid);
  Check(platform_conf_read_clientid(clientid) == 0);
  std::string stored;
  if (CountKey(std::string(file), "clientid", &stored) > 0) {
    CheckTextField(clientid, sizeof clientid);
    Check(stored.compare(0, sizeof clientid - 1, clientid) == 0);
  }

  // The writer: a key it accepts is then in the file once, with the value.
  const int rc = platform_conf_set(key.c_str(), value.c_str(), first);
  std::string text;
  Check(conf_file::ReadAll(PLATFORM_CONF_PATH, &text));
  if (rc == 0) {
    std::string last;
    Check(CountKey(text, key, &last) == 1);
    Check(last == value);
  } else {
    Check(text == file);
  }

  // The loader writes back every missing default; a second load then
  // finds the file complete and leaves it as it is.
  std::unique_ptr<StartupPlatformConf> boot(new StartupPlatformConf());
  Check(platform_conf_load(boot.get()) == 0);
  std::string loaded;
  Check(conf_file::ReadAll(PLATFORM_CONF_PATH, &loaded));
  std::unique_ptr<StartupPlatformConf> again(new StartupPlatformConf());
  Check(platform_conf_load(again.get()) == 0);
  std::string reloaded;
  Check(conf_file::ReadAll(PLATFORM_CONF_PATH, &reloaded));
  Check(reloaded == loaded);
  CheckTextField(again->devid, sizeof again->devid);
  g_inProduct = false;
  return 0;
}
