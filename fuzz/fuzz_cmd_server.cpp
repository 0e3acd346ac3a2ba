// libFuzzer target: one connection to the supervisor's configuration port.
// The input is platform.conf's bytes, the line "==", then the bytes the
// client sends. The file also goes through the supervisor's full reader;
// the connection goes through the server's handler over a socketpair, with
// the real Mini-XML and platform.conf in the sandbox. rebootAlarmApp's
// ending of the alarm service is a recorder; nothing here reaches a shell,
// a reboot or the process exit.
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmd_commands.h"
#include "cmd_server.h"
#include "fuzz_support.h"
#include "platform_conf.h"

namespace {

using vcfuzz::Check;

int g_stops = 0;
int RecordStop() { return ++g_stops; }

// Socket buffers of a socketpair hold this much without a reader.
constexpr size_t kMaxSent = 64 * 1024;

void CheckText(const char* field, size_t size) { Check(memchr(field, '\0', size) != nullptr); }

void CheckReply(const std::string& got) {
  if (got.empty()) return;  // closed without a reply
  Check(got.size() >= 4);
  const uint32_t n = (static_cast<uint32_t>(static_cast<uint8_t>(got[0])) << 24) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(got[1])) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(got[2])) << 8) |
                     static_cast<uint32_t>(static_cast<uint8_t>(got[3]));
  Check(got.size() == 4 + static_cast<size_t>(n));
  Check(n > 0 && n < kCmdBufferSize);
  const std::string_view text(got.data() + 4, n);
  Check(text.substr(0, 5) == "<?xml");
  Check(text.find('\0') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  vcfuzz::RefuseOutsideSandbox(argv);
  vcfuzz::MakeAppDir();
  SetAlarmServiceStopper(RecordStop);
  // The server's lines would bury libFuzzer's own.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  static const char kSep[] = "\n==\n";
  const size_t sep = in.find(kSep);
  const std::string_view file = sep == std::string_view::npos ? std::string_view() : in.substr(0, sep);
  std::string_view sent = sep == std::string_view::npos ? in : in.substr(sep + sizeof kSep - 1);
  if (sent.size() > kMaxSent) sent = sent.substr(0, kMaxSent);

  if (!vcfuzz::WriteFile(PLATFORM_CONF_PATH, reinterpret_cast<const uint8_t*>(file.data()), file.size())) {
    return 0;
  }
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  Check(platform_conf_read(&conf) == 0);
  CheckText(conf.devname, sizeof conf.devname);
  CheckText(conf.ftpPwd, sizeof conf.ftpPwd);
  CheckText(conf.sipurl, sizeof conf.sipurl);
  CheckText(conf.clientid, sizeof conf.clientid);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  size_t off = 0;
  while (off < sent.size()) {
    const ssize_t w = send(sv[1], sent.data() + off, sent.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  // The client has said all it will: the handler meets the end at once
  // rather than waiting out its budget.
  shutdown(sv[1], SHUT_WR);
  ServeCmdConnection(sv[0]);
  std::string got;
  char buf[8192];
  for (;;) {
    const ssize_t r = recv(sv[1], buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  close(sv[1]);
  CheckReply(got);
  return 0;
}
