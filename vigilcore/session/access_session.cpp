// The session thread: registration, keepalive, silence and link rules.
#include "access_session.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <mxml.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "access_lib.h"
#include "base/xml_escape.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "gb2312.h"
#include "session_hooks.h"
#include "session_rules.h"

namespace {

const char kOfflinePrompt[] = "/tmp/oem/mp3/offline.mp3";
const char kLsaPrompt[] = "/tmp/oem/mp3/lsa.mp3";

void BugLogIf(CAccessLib* lib, const char* name, const char* msg) {
  write_bug_log_if(name, msg, lib->m_pContext->needLog.load(), 0);
}


// The stream slots stop relaying: the server connection is lost.
void SetChannelsInactive(ServiceContext* ctx) {
  if (ctx->accessUtil != nullptr && g_sessionHooks.setChannelActive != nullptr) {
    g_sessionHooks.setChannelActive(ctx->accessUtil, 0);
  }
}

void ResetOutputs(CAccessLib* lib) {
  if (g_sessionHooks.resetOutputs != nullptr) g_sessionHooks.resetOutputs(lib);
}

void SetClockFrom(CAccessLib* lib, const char* text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text == nullptr) return;
  if (sscanf(text, "%04d-%02d-%02d %02d:%02d:%02d", &y, &mo, &d, &h, &mi, &s) != 6) return;
  if (lib->m_pContext->deviceLib != nullptr && g_sessionHooks.setDeviceTime != nullptr) {
    g_sessionHooks.setDeviceTime(lib->m_pContext->deviceLib, y, mo, d, h, mi, s, 0);
  }
}

// The loss steps after a failed keepalive or a connection the reader gave
// up; the socket stays until the next registration closes it.
void SessionLost(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  printf("keepalive return <0!\n");
  SetChannelsInactive(ctx);
  ctx->bDeviceOnline = 0;
  dev_sdk_control_led(100, DEVSDK_LED_FLASH_1000MS);
  dev_sdk_stop_audio_file();
  dev_sdk_play_audio_file(kOfflinePrompt, 5, 0);
  if (lib->m_bSerialOpen.load() != 0) lib->CloseSerial();
  if (g_sessionHooks.driveOutputs != nullptr) {
    g_sessionHooks.driveOutputs(lib, ctx->io_out1, ctx->io_out2, ctx->io_out3, 0);
  }
}

void KeepaliveOrLose(CAccessLib* lib) {
  if (kv_keepalive(lib) < 0) {
    BugLogIf(lib, "keepalive", "keepalive return <0!");
    SessionLost(lib);
  }
}

// Waits `sec` session seconds, one at a time; false when stopped.
bool WaitSeconds(CAccessLib* lib, int sec) {
  for (int left = sec; left > 0; --left) {
    printf("waiting %ds, ready connect to server!\n", left);
    if (!lib->SleepMs(lib->timing.secondMs)) return false;
  }
  return true;
}

int NewSessionSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  linger lg{};
  lg.l_onoff = 1;
  lg.l_linger = 0;
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) printf("setsockopt = %d", errno);
  int fl = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  return fd;
}

bool ConnectDone(CAccessLib* lib, int fd, const sockaddr_in& target) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    printf("connect to server successfully.\n");
    return true;
  }
  printf("connect to server fail!\n");
  if (errno != EINPROGRESS) return false;
  const int w = SocketWaitWritable(fd, lib->timing.writableWaitSec, 0);
  printf("select is: %d\n", w == 0 ? 1 : 0);
  if (w != 0) return false;
  int err = -1;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  printf("do connection suc. ret=%d\n", 0);
  return true;
}

// 1 or 0 from /sys/class/net/eth0/carrier, -1 when it cannot be read.
int ReadEth0Carrier() {
  FILE* f = fopen("/sys/class/net/eth0/carrier", "r");
  if (f == nullptr) return -1;
  int c = fgetc(f);
  fclose(f);
  if (c == '0') return 0;
  if (c == '1') return 1;
  return -1;
}

sockaddr_in MakeTarget(const char* dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

}  // namespace

// ---------------------------------------------------------------- dev_login

std::string FactoryDateFromVersion(const char* fw) {
  if (fw == nullptr) return "";
  const char* p = strstr(fw, "build ");
  if (p == nullptr) return "";
  p += 6;
  if (strnlen(p, 10) < 10) return "";
  return std::string(p, 10);
}

std::string BuildDevLogin(ServiceContext* ctx, const DevLoginInputs& in) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"dev_login\" >\n\t";
  auto text = [&x](const char* name, const char* v) {
    x += "<";
    x += name;
    x += " val=\"" + XmlAttrEscape(v, XmlApos::kKept) + "\" />\n\t";
  };
  auto num = [&x](const char* name, int v) {
    x += "<";
    x += name;
    x += " val=\"" + std::to_string(v) + "\" />\n\t";
  };
  char mac[32];
  snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", in.mac[0], in.mac[1], in.mac[2],
           in.mac[3], in.mac[4], in.mac[5]);
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  text("usr_guid", ctx->devid);
  text("usr_name", ctx->devname);
  num("usr_type", ctx->UserType);
  num("usr_ao_vol", ctx->normalPlayVol);
  num("usr_has_vid", ctx->hasVid);
  num("usr_has_talk", ctx->hasTalk);
  text("client", in.client.c_str());
  text("client_id", ctx->clientid);
  text("date", ctx->factorydate);
  num("io_in2_tp", ctx->IO2CancelEna);
  text("fw", in.fw.c_str());
  text("mac", mac);
  num("io_out_cnt", 3);
  // The server counts an output as on when it is away from its rest value.
  num("io_out1", 1 - ctx->io_out1);
  num("io_out2", 1 - ctx->io_out2);
  num("io_out3", 1 - ctx->io_out3);
  num("io_out4", 0);
  num("io_out5", 0);
  num("io_out6", 0);
  num("io_in_cnt", 2);
  num("io_in1", in.ioIn1);
  num("io_in2", in.ioIn2);
  num("io_in3", 0);
  num("io_in4", 0);
  num("io_in5", 0);
  num("io_in6", 0);
  num("db_alarm", ctx->dbAlarmVol);
  num("mo_det1", in.moDet1);
  num("mo_det2", 0);
  text("model", ctx->model);
  text("deamon_time", ctx->deamontime);
  x += "<compile_time val=\"" + XmlAttrEscape(in.compileTime.c_str(), XmlApos::kKept) + "\" />\n</root>";
  return x;
}

// ---------------------------------------------------------------- login reply

int parse_login_ret(CAccessLib* lib, const RecvFrameInfo* info, int* outFlag) {
  if (info == nullptr || info->body == nullptr || info->bodyLen == 0 || info->body[0] == '\0') {
    return -1;
  }
  ServiceContext* ctx = lib->m_pContext;
  const char* text = reinterpret_cast<const char*>(info->body);
  printf("recv first xml_buf=%s\n", text);
  std::vector<char> utf8;
  if (strstr(text, "client_id") != nullptr) {
    const int len = static_cast<int>(strnlen(text, info->bodyLen));
    // Room for the whole converted text.
    utf8.resize(Gb2312Utf8Capacity(len));
    if (Gb2312ToUtf8(text, len, utf8.data(), static_cast<int>(utf8.size())) >= 0) {
      text = utf8.data();
      printf("changeto(utf8)=%s,%d\n", text, static_cast<int>(strlen(text)));
    }
  }
  MxmlDoc doc(text);
  mxml_node_t* root = doc.Root();
  if (root == nullptr) {
    *outFlag = -1;
    return -1;
  }
  *outFlag = 0;
  const char* ord = mxmlElementGetAttr(root, "ord");
  if (ord == nullptr || (strcmp(ord, "usr_login_ret") != 0 && strcmp(ord, "dev_login_ret") != 0)) {
    return -1;
  }
  const char* sess = mxmlElementGetAttr(root, "sess");
  const char* tm = mxmlElementGetAttr(root, "time");
  const char* cid = mxmlElementGetAttr(root, "client_id");
  if (sess != nullptr) lib->m_nSessionId = atoi(sess);
  SetClockFrom(lib, tm);
  if (cid != nullptr) {
    bool store = false;
    {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      if (cid[0] != '\0' && ctx->clientid[0] == '\0') {
        CopyField(ctx->clientid, sizeof ctx->clientid, cid);
        store = true;
      } else {
        printf("clientid already=%s, %d\n", ctx->clientid, static_cast<int>(strlen(ctx->clientid)));
      }
    }
    if (store) platform_conf_set("clientid", cid, 0);
  }
  return (sess != nullptr && tm != nullptr && cid != nullptr) ? 0 : -1;
}

int parse_period_ret(CAccessLib* lib, const RecvFrameInfo* info, int* outFlag) {
  if (info == nullptr || info->body == nullptr || info->bodyLen == 0) return -1;
  const char* text = reinterpret_cast<const char*>(info->body);
  printf("recv Period responce xml_buf=%s\n", text);
  MxmlDoc doc(text);
  mxml_node_t* root = doc.Root();
  if (root == nullptr) {
    *outFlag = -1;
    return -1;
  }
  *outFlag = 0;
  const char* ord = mxmlElementGetAttr(root, "ord");
  const char* sess = mxmlElementGetAttr(root, "sess");
  const char* tm = mxmlElementGetAttr(root, "time");
  SetClockFrom(lib, tm);
  return (ord != nullptr && strcmp(ord, "period_resp_ret") == 0 && sess != nullptr && tm != nullptr)
             ? 0
             : -1;
}

// ---------------------------------------------------------------- keepalive

int kv_keepalive(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  if (ctx->bDeviceOnline.load() == 0) {
    printf("in Keepalive not online!\n");
    return -1;
  }
  const std::string sess = std::to_string(lib->m_nSessionId.load());
  const char* attrs[] = {"ord", "period_resp", "sess", sess.c_str()};
  char text[1024];
  const int len = BuildRootXml(text, sizeof text, attrs, 2);
  if (len < 0) return -1;
  uint8_t frame[kFrameLenSize + kFrameHeaderSize + sizeof text];
  const int n = BuildXmFrame(frame, sizeof frame, ctx->devid, text, static_cast<size_t>(len));
  if (n < 0) return -1;
  SocketLease lease(lib);
  const int sock = lease.fd();
  const int w = SocketWaitWritable(sock, lib->timing.writableWaitSec, 0);
  if (w != 0) {
    if (w < 0) {
      printf("fun[%s] line[%d] in Keepalive select fail!\n", "kv_keepalive", __LINE__);
    } else {
      printf("fun[%s] line[%d] !FD_ISSE\n", "kv_keepalive", __LINE__);
    }
    return -1;
  }
  const int sent = SocketSend(sock, frame, static_cast<size_t>(n));
  if (sent != n) {
    printf("fun[%s] line[%d] SocketSend_ret[%d] != sndLen[%d]\n", "kv_keepalive", __LINE__, sent, n);
    return -1;
  }
  return 0;
}

int get_eth0_link() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("Cannot get control socket\n");
    return 0;
  }
  ethtool_value ev{};
  ev.cmd = ETHTOOL_GLINK;
  ifreq ifr{};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", "eth0");
  ifr.ifr_data = reinterpret_cast<char*>(&ev);
  const int rc = ioctl(fd, SIOCETHTOOL, &ifr);
  const int err = errno;
  close(fd);
  if (rc != 0) {
    if (err == EOPNOTSUPP) return 1;
    // Without the ethtool request at all (a kernel or emulator that does not
    // know it) the carrier file tells the same; only when that fails too is
    // the link counted as lost.
    const int carrier = ReadEth0Carrier();
    if (carrier < 0) {
      printf("Cannot get link status\n");
      return 0;
    }
    ev.data = static_cast<uint32_t>(carrier);
  }
  if (ev.data == 0) {
    printf("Link detected: %s\n", "no");
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- registration

namespace {

// The unit's name from its serial number while it has none of its own.
void ReadDevInfo(ServiceContext* ctx, DevSdkDevInfo* info) {
  dev_sdk_get_dev_info(info);
  info->serial[sizeof info->serial - 1] = '\0';
  printf("DEV_INFO=%s\n", info->serial);
  bool newName = false;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    if ((ctx->devname[0] == '\0' || strcmp(ctx->devname, "dev_new") == 0) && info->serial[0] != '\0') {
      CopyField(ctx->devname, sizeof ctx->devname, info->serial);
      newName = true;
    }
  }
  if (newName) platform_conf_set("devname", info->serial, 0);
}

// The factory date from the firmware's build text while it has none.
void ReadVersion(ServiceContext* ctx, char (&version)[DEVSDK_VERSION_INFO_SIZE + 1]) {
  dev_sdk_get_version_info(version);
  version[DEVSDK_VERSION_INFO_SIZE] = '\0';
  std::string date;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    if (strlen(ctx->factorydate) != 10) {
      date = FactoryDateFromVersion(version);
      if (!date.empty()) CopyField(ctx->factorydate, sizeof ctx->factorydate, date.c_str());
    }
  }
  if (!date.empty()) platform_conf_set("factorydate", date.c_str(), 0);
}

// A sound-level alarm file that is gone gives way to the built-in prompt.
void KeepAlarmPrompt(ServiceContext* ctx) {
  bool lsa = false;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    if (ctx->dbAlarmMP3[0] != '\0' && access(ctx->dbAlarmMP3, F_OK) != 0) {
      CopyField(ctx->dbAlarmMP3, sizeof ctx->dbAlarmMP3, kLsaPrompt);
      lsa = true;
    }
  }
  if (lsa) platform_conf_set("dbAlarmMP3", kLsaPrompt, 0);
}

// The volumes and the sound-level alarm from the settings; the main
// stream's encoding only shown.
void ApplyAudioSettings(ServiceContext* ctx) {
  dev_sdk_set_audio_volumn(ctx->normalCapVol, ctx->normalPlayVol);

  auto venc = std::make_unique<VideoEncode>();
  memset(venc.get(), 0, sizeof *venc);
  dev_sdk_get_VideoEncodeConfig(venc.get());
  {
    EncodeConfig& e = venc->EncodeConfig[0];
    e.Resolution[sizeof e.Resolution - 1] = '\0';
    e.EncodeFormat[sizeof e.EncodeFormat - 1] = '\0';
    e.BitRateControl[sizeof e.BitRateControl - 1] = '\0';
    printf("dev_sdk_get_VideoEncodeConfig ret = %s %s %d %d %d %s %d %d!\n", e.Resolution,
           e.EncodeFormat, e.BitRate, e.FrameRate, e.Initquant, e.BitRateControl, e.Stream, e.Enable);
  }

  AudioAlarm aa{};
  dev_sdk_get_AudioAlarm(&aa);
  aa.enable_lsd = ctx->dbAlarmEna;
  aa.sensity_lsd = ctx->dbAlarmVol;
  printf("dev_sdk_set_AudioAlarmAlarm ret = %d\n", dev_sdk_set_AudioAlarmAlarm(&aa));
}

// Whether motion detection is on, and the unit's own address for the
// media links.
int ReadMotionAndAddress(ServiceContext* ctx) {
  auto motion = std::make_unique<MotionDetectAlarm>();
  memset(motion.get(), 0, sizeof *motion);
  dev_sdk_get_MotionDetectAlarm(motion.get());
  DevSdkLanInfo lan{};
  dev_sdk_get_netLanInfo(&lan);
  lan.IPAddress[sizeof lan.IPAddress - 1] = '\0';
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    CopyField(ctx->sdkAddr, sizeof ctx->sdkAddr, lan.IPAddress);
  }
  return motion->Enable;
}

// The outputs back at their saved levels, each read back, and the inputs.
void ReadIo(ServiceContext* ctx, DevLoginInputs* in) {
  const int outs[3] = {ctx->io_out1, ctx->io_out2, ctx->io_out3};
  for (int ch = 1; ch <= 3; ++ch) {
    int rc = dev_sdk_control_io_output(ch, outs[ch - 1]);
    printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", "register_to_access", ch, outs[ch - 1], rc);
    int v = 0;
    rc = dev_sdk_get_io_output_status(ch, &v);
    printf("%s:dev_sdk_get_io_output_status(%d, %d) ret[%d]\n", "register_to_access", ch, v, rc);
  }
  int v = 0;
  in->ioIn1 = dev_sdk_get_io_input_status(1, &v) < 0 ? -1 : v;
  v = 0;
  in->ioIn2 = dev_sdk_get_io_input_status(2, &v) < 0 ? -1 : v;
}

// A new socket connected to the access server after a random pause; every
// failure waits again and tries the fallback and the main host in turn.
// The connected socket (the session's), or -1 when the service stops.
int ConnectToAccess(CAccessLib* lib, sockaddr_in* target) {
  ServiceContext* ctx = lib->m_pContext;
  lib->CloseSocket();
  srand(static_cast<unsigned>(time(nullptr)));
  if (!WaitSeconds(lib, 1 + rand() % 5)) return -1;

  char addr[32];
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    CopyField(addr, sizeof addr, ctx->accessAddr);
  }
  *target = MakeTarget(addr, ctx->connectPort);
  printf("=======>>> connect ip=%s, port=%d\n", addr, ctx->connectPort);
  int fd = NewSessionSocket();
  lib->SetSocket(fd);
  int failures = 0;
  while (fd < 0 || !ConnectDone(lib, fd, *target)) {
    srand(static_cast<unsigned>(time(nullptr)));
    if (!WaitSeconds(lib, 11 + rand() % 5)) return -1;
    ++failures;
    lib->CloseSocket();
    fd = NewSessionSocket();
    lib->SetSocket(fd);
    // Alternate between the fallback and the main host.
    char host[32];
    {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      CopyField(host, sizeof host, failures % 2 == 1 ? ctx->accessauxip : ctx->accessip);
    }
    char ip[32];
    if (host[0] != '\0' && ResolveIpv4(host, ip, sizeof ip) == 0) {
      {
        std::lock_guard<std::mutex> lock(ctx->textMutex);
        CopyField(ctx->accessAddr, sizeof ctx->accessAddr, ip);
      }
      printf("other ip=%s\n", ip);
      *target = MakeTarget(ip, ctx->connectPort);
    }
  }
  return fd;
}

// The connected socket writable and blocking for the login; false (the
// socket closed) when it is not.
bool ReadyForLogin(CAccessLib* lib, int fd) {
  if (SocketWaitWritable(fd, lib->timing.writableWaitSec, 0) != 0) {
    lib->CloseSocket();
    return false;
  }
  int fl = fcntl(fd, F_GETFL, 0);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    printf("ret==SOCKET_ERROR\n");
    lib->CloseSocket();
    return false;
  }
  int sndbuf = 0;
  socklen_t sl = sizeof sndbuf;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &sl) != 0) perror("getsockopt() SO_SNDBUF\n");
  return true;
}

// The login frame out and the server's reply read; false when either
// fails (a reply that does not parse closes the socket).
bool LoginExchange(CAccessLib* lib, int fd, const std::vector<uint8_t>& frame, int frameLen) {
  if (SocketSend(fd, frame.data(), static_cast<size_t>(frameLen)) != frameLen) {
    printf("send to AccessServer error\n");
    return false;
  }
  auto buf = std::make_unique<RecvBuffer>();
  RecvFrameInfo reply{};
  if (lib->RecvMessage(fd, buf.get(), &reply) != 0) {
    printf("RegisterAccess :: recv msg error\n");
    return false;
  }
  int outFlag = -1;
  parse_login_ret(lib, &reply, &outFlag);
  if (outFlag != 0) {
    printf("RegisterAccess :: parse msg error\n");
    lib->CloseSocket();
    return false;
  }
  return true;
}

}  // namespace

int register_to_access(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  printf("func[%s] line[%d] begin ...\n", "register_to_access", __LINE__);
  if (lib->m_bSerialOpen.load() == 0) lib->OpenSerial();
  ctx->bDeviceOnline = 0;

  DevSdkDevInfo info{};
  ReadDevInfo(ctx, &info);
  char version[DEVSDK_VERSION_INFO_SIZE + 1] = {};
  ReadVersion(ctx, version);
  KeepAlarmPrompt(ctx);
  ApplyAudioSettings(ctx);
  const int moDet1 = ReadMotionAndAddress(ctx);

  DevLoginInputs in;
  in.client = info.serial;
  in.fw = version;
  memcpy(in.mac, info.mac, sizeof in.mac);
  in.moDet1 = moDet1;
  ReadIo(ctx, &in);
  char build[32];
  get_build_time(build, sizeof build);
  in.compileTime = build;
  const std::string xml = BuildDevLogin(ctx, in);
  printf("xmlbuf=%s\n", xml.c_str());
  std::vector<uint8_t> frame(kFrameLenSize + kFrameHeaderSize + xml.size());
  const int frameLen = BuildXmFrame(frame.data(), frame.size(), ctx->devid, xml.data(), xml.size());
  if (frameLen < 0) return -1;

  sockaddr_in target{};
  const int fd = ConnectToAccess(lib, &target);
  if (fd < 0) return -1;
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &target.sin_addr, dotted, sizeof dotted);
  printf("suc ip=%s\n", dotted);
  BugLogIf(lib, "register", "suc 1");
  lib->SetServerAddr(target);
  if (!ReadyForLogin(lib, fd) || !LoginExchange(lib, fd, frame, frameLen)) return -1;

  sockaddr_in local{};
  socklen_t ll = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) == 0) ctx->localPort = ntohs(local.sin_port);
  // Files announced on an earlier connection never end on this one: their
  // frames went with its socket. Dropped before the receive thread reads
  // the new session's first command.
  if (g_sessionHooks.discardReceivedFiles != nullptr) g_sessionHooks.discardReceivedFiles(lib);
  ctx->bDeviceOnline = 1;
  lib->NotifySleepers();  // the receive thread waits for the session
  return 0;
}

// ---------------------------------------------------------------- the thread

void kv_keepalive_thread(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  printf("func[%s] line[%d] start ...\n", "kv_keepalive_thread", __LINE__);
  ctx->bDeviceOnline = 0;
  srand(static_cast<unsigned>(time(nullptr)));
  const int period = RegistrationPeriod(rand());
  int counter = 0;
  int lastNotOnline = 0;
  for (;;) {
    if (lib->m_bStop.load() != 0) break;
    if (lib->m_bRunning.load() == 0) {
      lib->SleepMs(50);
      continue;
    }
    if (ctx->sdkLoggedIn.load() == 0) {
      const int now = lib->SessionNow();
      if (now != lastNotOnline) {
        printf("bDeviceOnline not online!\n");
        lastNotOnline = now;
      }
      ctx->bDeviceOnline = 0;
      lib->SleepMs(lib->timing.notOnlineSleepMs);
      if (lib->m_bSerialOpen.load() != 0) lib->CloseSerial();
      continue;
    }

    // A connection the reader gave up (it lost the frame boundaries) is lost
    // at once, not when a keepalive or the silence rule would notice it.
    const RoundPlan plan =
        PlanRound(ctx->bDeviceOnline.load() != 0, counter, period, lib->SocketGivenUp());
    if (plan.action == RoundAction::kLose) {
      SessionLost(lib);
    } else if (plan.action == RoundAction::kRegister) {
      if (register_to_access(lib) != 0) {
        printf("Connect to Server Fail \n");
      } else {
        if (ctx->accessUtil != nullptr && g_sessionHooks.setChannelSocket != nullptr) {
          const sockaddr_in a = lib->ServerAddr();
          g_sessionHooks.setChannelSocket(ctx->accessUtil, &a, lib->Socket());
        }
        printf("Connect to Server Success\n");
        ctx->bDeviceOnline = 1;
        lib->NotifySleepers();  // the receive thread waits for the session
        lib->m_timeCmd = lib->SessionNow();
        dev_sdk_control_led(100, DEVSDK_LED_LIGHT_ALWAYS);
        if (dev_sdk_get_audio_play_status() == 2) dev_sdk_stop_audio_file();
      }
    } else if (plan.action == RoundAction::kKeepalive) {
      KeepaliveOrLose(lib);
    }
    counter = plan.counterAfter;
    if (lib->m_bStop.load() != 0) break;

    const int timeCmd = lib->m_timeCmd.load();
    const int now = lib->SessionNow();
    switch (CheckSilence(now, timeCmd, lib->m_nIdleCount.load(), ctx->bDeviceOnline.load() != 0)) {
      case SilenceAction::kExit:
        printf("fun[%s] line[%d] timeBetween[%d]\n", "kv_keepalive_thread", __LINE__, now - timeCmd);
        ResetOutputs(lib);
        ServiceExit(0, "access server silent");
      case SilenceAction::kKeepaliveNextRound:
        counter = kKeepaliveRounds;
        break;
      case SilenceAction::kKeepaliveNow:
        KeepaliveOrLose(lib);
        break;
      case SilenceAction::kNone:
        break;
    }

    if (!lib->SleepMs(lib->timing.secondMs)) break;
    ++lib->m_nIdleCount;

    if (lib->Socket() >= 0 && get_eth0_link() == 0) {
      printf("func[%s] line[%d] eth0 out!\n", "kv_keepalive_thread", __LINE__);
      ResetOutputs(lib);
      BugLogIf(lib, "keepalive", "eth0 out!");
      SetChannelsInactive(ctx);
      ctx->bDeviceOnline = 0;
      lib->m_nAlarmState = 0;
      lib->m_nAlarmTimeout = -1;
      dev_sdk_control_led(100, DEVSDK_LED_FLASH_1000MS);
      dev_sdk_stop_audio_file();
      dev_sdk_play_audio_file(kOfflinePrompt, 5, 0);
      if (lib->m_bSerialOpen.load() != 0) lib->CloseSerial();
      ServiceExit(0, "eth0 link lost");
    }
  }
  lib->CloseSocket();
  printf("func[%s] line[%d] KeepaliveThread end !!!\n", "kv_keepalive_thread", __LINE__);
}
