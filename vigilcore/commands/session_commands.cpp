// Commands of the session itself: login replies, keepalive answers and the
// server's keepalive trigger, and "timeout".
#include <stdio.h>
#include <string.h>

#include "access_lib.h"
#include "command_handlers.h"
#include "device_lib.h"

namespace {
const char kFunc[] = "parse_message_kvxml";
}  // namespace

int cmd_login_ret(CommandCall& call) {
  const char* ret = CmdAttr(call, "ret");
  const char* sess = CmdAttr(call, "sess");
  const char* when = CmdAttr(call, "time");
  if (ret == nullptr || strcmp(ret, "ok") != 0 || sess == nullptr || when == nullptr) return -1;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // A time that does not read leaves the session and the clock alone.
  if (sscanf(when, "%04d-%02d-%02d %02d:%02d:%02d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  call.lib->m_nSessionId = TextToInt(sess);
  ServiceContext* ctx = call.lib->m_pContext;
  if (ctx != nullptr && ctx->deviceLib != nullptr) ctx->deviceLib->SetDeviceTime(y, mo, d, h, mi, s, 0);
  return 0;
}

int cmd_period_resp_ret(CommandCall& call) {
  call.lib->m_timeCmd = call.lib->SessionNow();
  printf("func[%s] line[%d] ==================period_resp_ret set = %ld\n", kFunc, __LINE__,
         static_cast<long>(call.lib->m_timeCmd.load()));
  return 1;
}

int cmd_period_trig(CommandCall& call) {
  call.lib->m_timeCmd = call.lib->SessionNow();
  printf("func[%s] line[%d] ==================period_trig set = %ld\n", kFunc, __LINE__,
         static_cast<long>(call.lib->m_timeCmd.load()));
  CmdBugLog(call, "period_trig", "recv now");
  return ReplyAttrs("period_resp").Write(call.reply1);
}

int cmd_timeout(CommandCall& call) {
  printf("recv =%s\n", call.name);
  return 0;
}
