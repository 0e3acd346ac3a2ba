// platform_conf_reload_ctx: the partial re-read of the settings straight
// into the context.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "access_lib.h"
#include "conf_file.h"
#include "platform_conf_text.h"
#include "service_context.h"

namespace {

int NumberOf(std::string_view v) {
  std::string s(v);
  return static_cast<int>(strtol(s.c_str(), nullptr, 10));
}

struct IntKey {
  const char* key;
  std::atomic<int> ServiceContext::*field;
};

const IntKey kReloadInts[] = {
    {"io_out1", &ServiceContext::io_out1},
    {"io_out2", &ServiceContext::io_out2},
    {"io_out3", &ServiceContext::io_out3},
    {"talkCapVol", &ServiceContext::talkCapVol},
    {"normalCapVol", &ServiceContext::normalCapVol},
    {"normalPlayVol", &ServiceContext::normalPlayVol},
    {"callingPlayVol", &ServiceContext::callingPlayVol},
    {"dbAlarmEna", &ServiceContext::dbAlarmEna},
    {"dbAlarmVol", &ServiceContext::dbAlarmVol},
    {"serialRate", &ServiceContext::serialRate},
    {"hasVid", &ServiceContext::hasVid},
    {"hasTalk", &ServiceContext::hasTalk},
    {"needLog", &ServiceContext::needLog},
};

}  // namespace

int platform_conf_reload_ctx(CAccessLib* lib) {
  if (lib == nullptr || lib->m_pContext == nullptr) return -1;
  ServiceContext* ctx = lib->m_pContext;
  std::string text;
  if (!conf_file::ReadAll(PLATFORM_CONF_PATH, &text)) {
    perror(PLATFORM_CONF_PATH);
    ServiceExit(1, "platform.conf missing");
  }
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  conf_text::ForEachToken(text, [&](const conf_text::Token& t) {
    if (!t.has_value) return;
    for (const IntKey& k : kReloadInts) {
      if (conf_text::KeyEquals(t.key, k.key)) {
        (ctx->*(k.field)).store(NumberOf(t.value));
        return;
      }
    }
    // Values as written: no derivation of the sound-alarm words here.
    std::string value(t.value);
    if (conf_text::KeyEquals(t.key, "clientid")) {
      CopyField(ctx->clientid, sizeof ctx->clientid, value.c_str());
    } else if (conf_text::KeyEquals(t.key, "dbAlarmMP3")) {
      CopyField(ctx->dbAlarmMP3, sizeof ctx->dbAlarmMP3, value.c_str());
    }
  });
  return 0;
}
