// libFuzzer target: the server's answers to registration (dev_login) and to
// the periodic report, fed the fuzzer's bytes as the xm body. A first
// client_id is stored in platform.conf, so the file is reset each run.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "access_session.h"
#include "conf_file.h"
#include "fuzz_session.h"
#include "platform_conf_text.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

// The clientid tokens platform.conf holds now.
std::vector<std::string> StoredClientIds() {
  std::string text;
  std::vector<std::string> ids;
  if (!conf_file::ReadAll(PLATFORM_CONF_PATH, &text)) return ids;
  conf_text::ForEachToken(text, [&](const conf_text::Token& t) {
    if (t.has_value && conf_text::KeyEquals(t.key, "clientid")) ids.emplace_back(t.value);
  });
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxRecvFrameLen - kFrameHeaderSize) return 0;
  vcfuzz::ResetConf();
  g_journal.Clear();
  ServiceContext* ctx = g_s->ctx;
  ctx->clientid[0] = '\0';
  vcfuzz::XmBody body(data, size);
  const RecvFrameInfo& info = body.info;

  int flag = 7;
  const int rc = parse_login_ret(g_s->lib, &info, &flag);
  Check(rc == 0 || rc == -1);
  Check(flag == 0 || flag == -1 || flag == 7);
  if (rc == 0) Check(flag == 0);
  Check(strnlen(ctx->clientid, sizeof ctx->clientid) < sizeof ctx->clientid);
  // The file holds at most the one client id taken, the context its first
  // 127 characters.
  const std::vector<std::string> ids = StoredClientIds();
  Check(ids.size() <= 1);
  if (!ids.empty()) Check(ids[0].substr(0, sizeof ctx->clientid - 1) == std::string(ctx->clientid));

  flag = 7;
  const int prc = parse_period_ret(g_s->lib, &info, &flag);
  Check(prc == 0 || prc == -1);
  if (prc == 0) Check(flag == 0);
  return 0;
}
