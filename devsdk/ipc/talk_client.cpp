// Talk datagrams to the audio service. Every block is built in a buffer of
// its own call, so the receive, UDP talk and broadcast threads may send at
// the same time; coded and PCM audio longer than one datagram holds goes
// out as consecutive datagrams, each with both headers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "base/slog.h"
#include "base/wire_le.h"
#include "dev_sdk_talk.h"
#include "ipc/sdk_state.h"
#include "platform/clock_util.h"

namespace {

std::mutex g_talkSocketMutex;
std::atomic<int> g_talkSocket{-1};
std::atomic<int> g_talkIndex{0};

constexpr int kSendBuffer = 10240;
constexpr int kDatagramMax = DEVSDK_TALK_AUDIO_HEADER_SIZE + DEVSDK_TALK_AUDIO_MAX;  // 4096

// Header and payload in `buf` (32 + len bytes), then one sendto.
void SendDatagram(unsigned char* buf, int len) {
  const int sock = g_talkSocket.load();
  if (sock < 0) return;
  memset(buf, 0, DEVSDK_TALK_HEADER_SIZE);
  devsdk::PutLe32(buf + 0, DEVSDK_TALK_MAGIC);
  devsdk::PutLeI32(buf + 4, g_talkIndex.load());
  devsdk::PutLe32(buf + 12, SystemGetTimeofRunMs());
  devsdk::PutLeI32(buf + 16, len);
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(DEVSDK_TALK_PORT);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const size_t total = DEVSDK_TALK_HEADER_SIZE + static_cast<size_t>(len);
  const ssize_t sent = sendto(sock, buf, total, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
  if (sent != static_cast<ssize_t>(total)) {
    SLOG(16, 7, "to send len %d, sent len %d, error.", static_cast<int>(total), static_cast<int>(sent));
  }
}

// Coded (type 3) or PCM (type 5) audio in pieces of at most 4084 bytes.
void SendInnerAudio(const void* data, int len, int type, int word1, int word2) {
  if (g_talkSocket.load() < 0 || data == nullptr || len <= 0) return;
  unsigned char buf[DEVSDK_TALK_HEADER_SIZE + kDatagramMax];
  const auto* in = static_cast<const unsigned char*>(data);
  for (int off = 0; off < len; off += DEVSDK_TALK_AUDIO_MAX) {
    const int n = len - off < DEVSDK_TALK_AUDIO_MAX ? len - off : DEVSDK_TALK_AUDIO_MAX;
    unsigned char* inner = buf + DEVSDK_TALK_HEADER_SIZE;
    devsdk::PutLe32(inner + 0, DEVSDK_TALK_AUDIO_MAGIC);
    const uint16_t words[4] = {static_cast<uint16_t>(type), static_cast<uint16_t>(word1),
                               static_cast<uint16_t>(word2), 0};
    for (int i = 0; i < 4; ++i) {
      inner[4 + 2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
      inner[5 + 2 * i] = static_cast<unsigned char>(words[i] >> 8);
    }
    memcpy(inner + DEVSDK_TALK_AUDIO_HEADER_SIZE, in + off, static_cast<size_t>(n));
    SendDatagram(buf, DEVSDK_TALK_AUDIO_HEADER_SIZE + n);
  }
}

struct CodecName {
  const char* name;
  int type;
};

const CodecName kCodecNames[] = {
    {"PCMA", 2}, {"G711A", 2}, {"G.711A", 2}, {"PCMU", 0}, {"G711", 0}, {"G.711", 0}, {"PCM", 3},
    {"MPEG4-GENERIC", 1}, {"AACG4-GENERIC", 1}, {"AAC", 1}, {"MP4A", 1},
};

const char* const kCodecTypeNames[] = {"G.711U", "AAC", "G.711A", "PCM", "OPUS"};

}  // namespace

extern "C" {

int talk_socket_init(int prockey) {
  g_talkIndex.store(prockey);
  std::lock_guard<std::mutex> lock(g_talkSocketMutex);
  if (g_talkSocket.load() >= 0) return 0;
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    printf("Create Udp Send Socket error.\n");
    return -1;
  }
  // Kept after a bind or buffer failure: later calls use it as it is.
  g_talkSocket.store(sock);
  struct sockaddr_in local {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(sock, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    printf("BIND local address error.\n");
    return -1;
  }
  const int size = kSendBuffer;
  if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
    printf("set send buffer error\n");
    return -1;
  }
  return 0;
}

int talk_playdata(const void* data, int len) {
  if (g_talkSocket.load() < 0 || len < 0 || (data == nullptr && len > 0)) return 0;
  auto* buf = new (std::nothrow) unsigned char[DEVSDK_TALK_HEADER_SIZE + static_cast<size_t>(len)];
  if (buf == nullptr) return 0;
  if (len > 0) memcpy(buf + DEVSDK_TALK_HEADER_SIZE, data, static_cast<size_t>(len));
  SendDatagram(buf, len);
  delete[] buf;
  return 0;
}

int talk_play_audio(const void* data, int len, int word1, int word2) {
  SendInnerAudio(data, len, 3, word1, word2);
  return 0;
}

int talk_play_pcm(const void* data, int len) {
  SendInnerAudio(data, len, 5, 44100, 2);
  return 0;
}

int dev_sdk_start_talk(int mode) {
  gSdkData.talk_mode = mode;
  return talk_socket_init(g_talk_prockey.load());
}

int dev_sdk_talk_playdata(const void* data, int len) { return talk_playdata(data, len); }

int dev_sdk_talk_play_audio(const void* data, int len, int word1, int word2) {
  return talk_play_audio(data, len, word1, word2);
}

int dev_sdk_talk_play_pcm(const void* data, int len) { return talk_play_pcm(data, len); }

int GetAudioCodecType(const char* name) {
  if (name == nullptr) return -1;
  for (const CodecName& c : kCodecNames) {
    if (strcasecmp(name, c.name) == 0) return c.type;
  }
  return -1;
}

const char* GetAudioCodecName(int type) {
  if (type < 0 || type >= static_cast<int>(sizeof kCodecTypeNames / sizeof kCodecTypeNames[0])) return "unknown";
  return kCodecTypeNames[type];
}

}  // extern "C"
