#include "dispatch_fixture.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "command_dispatch.h"
#include "sandbox_guard.h"

void DispatchTest::SetUp() {
  ResetDouble();
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  WriteConf(kBaseConf);
  lib = std::make_unique<CAccessLib>();
  lib->m_pContext = &ctx;
  ctx.accessLib = lib.get();
  ctx.deviceLib = &dev;
  lib->m_nSessionId = 7;
}

void DispatchTest::TearDown() {
  lib.reset();
  remove(PLATFORM_CONF_PATH);
}

void DispatchTest::WriteConf(const std::string& text) {
  FILE* f = fopen(PLATFORM_CONF_PATH, "w");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string DispatchTest::ReadConf() { return vctest::ReadFile(PLATFORM_CONF_PATH); }

DispatchResult DispatchTest::Run(const std::string& text) {
  // The reader leaves the body NUL-terminated behind its bytes.
  std::vector<uint8_t> body(text.begin(), text.end());
  body.push_back(0);
  RecvFrameInfo info{};
  info.body = body.data();
  info.bodyLen = static_cast<uint32_t>(text.size());
  info.kind = kFrameXml;
  std::vector<char> r1(kReplyBufSize, '\0'), r2(kReplyBufSize, '\0');
  DispatchResult out;
  out.rc = parse_message_kvxml(lib.get(), r1.data(), &info, r2.data());
  out.reply1.assign(r1.data(), strnlen(r1.data(), r1.size()));
  out.reply2.assign(r2.data(), strnlen(r2.data(), r2.size()));
  return out;
}

std::string Reply(const std::string& rootAttrs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + rootAttrs;
}
