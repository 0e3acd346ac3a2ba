// media/'s entries in the session's hooks.
#include "access_util.h"
#include "device_lib.h"
#include "session_hooks.h"

void register_media_hooks() {
  g_sessionHooks.setDeviceTime = [](CDeviceLib* dev, int year, int month, int day, int hour,
                                    int minute, int second, int skip) {
    return dev->SetDeviceTime(year, month, day, hour, minute, second, skip);
  };
  g_sessionHooks.playTalkAudio = [](CDeviceLib* dev, const unsigned char* data, int len,
                                    int syncFlag, int target) {
    return dev->PlayTalkAudio(data, len, syncFlag, target);
  };
  g_sessionHooks.setChannelActive = [](CAccessUtil* util, int v) {
    return util->SetChannelActive(v);
  };
  g_sessionHooks.setChannelSocket = [](CAccessUtil* util, const sockaddr_in* addr, int sock) {
    return util->SetChannelSocket(addr, sock);
  };
}
