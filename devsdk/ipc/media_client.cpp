#include "ipc/media_client.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/ipc_keys.h"
#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/slog.h"
#include "base/wire_le.h"

namespace {

using devsdk::PutLeI32;

constexpr int kDefaultIndex = 2;
// Body offsets of the record's words (the record offset less the type word).
constexpr size_t kSrc = 0, kCmd = 4, kRet = 8, kFlag = 12, kLength = 16, kData = MEDIA_MSG_DATA_OFFSET;

enum Where { kNone, kInline, kSegment };

// One row per command: where its payload goes and how many bytes, whether
// the service answers, and whether the record says "no answer wanted"
// (src 0) even though the requester is known.
struct MediaRequestRow {
  int cmd;
  Where where;
  int size;
  bool answer;
  bool src_zero;
};

constexpr MediaRequestRow kRequests[] = {
    {257, kInline, 4, true, false},    {258, kInline, 4, true, false},    {259, kInline, 4, true, false},
    {260, kInline, 4, true, false},    {261, kInline, 4, true, false},    {262, kInline, 4, true, false},
    {263, kInline, 4, true, false},    {264, kInline, 4, true, false},    {265, kInline, 4, true, false},
    {266, kInline, 4, true, false},    {267, kInline, 4, true, false},    {268, kInline, 4, true, false},
    {269, kInline, 4, true, false},    {270, kInline, 4, true, false},    {271, kInline, 24, true, false},
    {272, kSegment, 429, true, false}, {273, kInline, 236, true, false},  {274, kInline, 1, true, false},
    {275, kInline, 1, true, false},    {276, kInline, 1, true, false},    {277, kInline, 1, true, false},
    {279, kInline, 1, true, false},    {280, kInline, 4, true, false},    {281, kInline, 4, true, false},
    {282, kInline, 1, true, false},    {283, kInline, 1, true, false},    {284, kInline, 1, true, false},
    {285, kInline, 1, true, false},    {286, kInline, 1, true, false},    {287, kInline, 1, true, false},
    {288, kInline, 1, true, false},    {289, kInline, 1, true, false},    {290, kInline, 1, true, false},
    {291, kInline, 1, true, false},    {292, kInline, 44, true, false},   {293, kInline, 44, false, true},
    {294, kSegment, MEDIA_ENC_BLOCK_SIZE, false, true},                   {295, kInline, 136, false, true},
    {296, kInline, 4, false, true},    {297, kInline, 128, false, true},  {298, kInline, 1, true, false},
    {299, kInline, 64, false, false},  {300, kInline, 8, false, false},   {301, kInline, 28, false, false},
    {302, kInline, 4, true, false},    {303, kInline, 8, true, false},    {304, kNone, 0, true, false},
    {305, kInline, 140, false, true},  {306, kNone, 0, false, true},      {307, kInline, 1, true, false},
    {308, kInline, 16, true, false},   {309, kSegment, 4892, true, false}, {310, kInline, 1, true, false},
    {311, kInline, 1, true, false},    {312, kInline, 68, false, true},   {313, kSegment, 4972, true, false},
    {314, kNone, 0, true, false},      {315, kInline, 84, false, true},   {316, kInline, 4, false, true},
    {317, kInline, 84, false, true},   {318, kInline, 4, false, true},    {319, kNone, 0, true, false},
    {320, kSegment, 4888, true, false}, {321, kSegment, 76, true, false}, {1052, kInline, 240, false, true},
};

const MediaRequestRow* FindRow(int cmd) {
  for (const MediaRequestRow& r : kRequests)
    if (r.cmd == cmd) return &r;
  return nullptr;
}

std::atomic<int> g_index{kDefaultIndex};
std::atomic<int> g_qid{-1};
std::atomic<int> g_shmid{-1};
std::mutex g_state_mu;  // start and stop
// The request lock is made once and kept: a request still running when the
// client stops may hold it.
SemHandle g_lock = nullptr;

SemHandle Lock() {
  std::lock_guard<std::mutex> state(g_state_mu);
  if (!g_lock) g_lock = SemCreate();
  return g_lock;
}

// Attaches the media segment for one copy; NULL when it cannot be had or is
// smaller than the copy.
unsigned char* Attach(int shmid, int length) {
  if (shmid < 0 || length < 0) return nullptr;
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0 || ds.shm_segsz < static_cast<size_t>(length)) return nullptr;
  void* a = shmat(shmid, nullptr, 0);
  return a == reinterpret_cast<void*>(-1) ? nullptr : static_cast<unsigned char*>(a);
}

int StartClient(int index, bool wait) {
  g_index.store(index);
  SLOG(8, 7, "From thread index: %d", index);
  if (!Lock()) return -1;
  if (wait) slog_print(8, 7, SLOG_PREFIX_FMT "SemCreate OK\n", __func__, SLOG_PREFIX_LINE);
  int qid = wait ? MsgInitWait(MEDIA_MSG_CHANNEL) : MsgInit(MEDIA_MSG_CHANNEL);
  if (qid < 0) {
    g_index.store(kDefaultIndex);
    return -1;
  }
  if (wait) slog_print(8, 7, SLOG_PREFIX_FMT "MsgInitWait OK\n", __func__, SLOG_PREFIX_LINE);
  if (MediaShmInit() < 0) {
    SLOG(8, 7, "MediaShmInit failed from procid %d", index);
    return -1;
  }
  if (wait) slog_print(8, 7, SLOG_PREFIX_FMT "MediaShmInit OK\n", __func__, SLOG_PREFIX_LINE);
  g_qid.store(qid);
  return 0;
}

// One request: the record from its row, the payload inline or in the
// segment, the send, and the answer when the row has one.
int Request(int cmd, const void* payload, int size) {
  const MediaRequestRow* row = FindRow(cmd);
  if (!row) return -1;
  if (g_qid.load() < 0) return -1;
  IpcMsg<MEDIA_MSG_BODY> rec;
  MediaMsgFill(cmd, &rec);
  if (row->src_zero) PutLeI32(rec.body + kSrc, 0);
  if (size > row->size) size = row->size;
  if (row->where == kInline && payload && size > 0) memcpy(rec.body + kData, payload, static_cast<size_t>(size));
  if (cmd == 301) PutLeI32(rec.body + kLength, row->size);
  if (row->where == kSegment) {
    PutLeI32(rec.body + kFlag, 1);
    PutLeI32(rec.body + kLength, row->size);
    if (cmd != 294) SLOG(8, 7, "msgbuf.length=%d", row->size);
  }
  SemGuard guard(Lock());
  if (!guard.held()) return -1;
  // Looked at again under the lock: a stopped client sends nothing.
  const int qid = g_qid.load();
  if (qid < 0) return -1;
  if (row->where == kSegment && MediaShmWrite(payload, row->size) != 0) return -1;
  if (MsgSend(qid, &rec, MEDIA_MSG_BODY) < 0) {
    SLOG(8, 7, "media msgsnd cmd %d failed, err=%s", cmd, strerror(errno));
    return -1;
  }
  if (!row->answer) return 0;
  // The answer's command is not compared: with a blocking receive, waiting
  // for another one could hang the caller.
  if (MsgRecv(qid, g_index.load(), &rec, MEDIA_MSG_BODY) < static_cast<int>(kRet + 4)) {
    SLOG(8, 7, "media msgrcv cmd %d failed, err=%s", cmd, strerror(errno));
    return -1;
  }
  return devsdk::GetLeI32(rec.body + kRet);
}

int Word(int cmd, int value) {
  unsigned char w[4];
  PutLeI32(w, value);
  return Request(cmd, w, 4);
}

int Byte(int cmd, uint8_t v) { return Request(cmd, &v, 1); }

int Block(int cmd, const void* p) {
  const MediaRequestRow* row = FindRow(cmd);
  if (!p || !row) return -1;
  return Request(cmd, p, row->size);
}

int SubCommand(unsigned char block[MEDIA_ENC_BLOCK_SIZE]) { return MediaMsgEncCmd(block); }

}  // namespace

extern "C" {

int MediaMsgInit(int index) { return StartClient(index, false); }
int MediaMsgInitWait(int index) { return StartClient(index, true); }

int MediaMsgExit(void) {
  SLOG(8, 7, "From thread index: %d", g_index.load());
  // Requests that come later are refused unsent; the lock stays for one
  // that is still running.
  g_qid.store(-1);
  g_index.store(kDefaultIndex);
  return 0;
}

int MediaShmInit(void) {
  key_t key = IpcChannelKey(MEDIA_MSG_CHANNEL);
  if (key == static_cast<key_t>(-1)) return -1;
  int shmid = shmget(key, MEDIA_SHM_SIZE, IPC_CREAT | 0660);
  const char* how = "create";
  if (shmid < 0) {
    shmid = shmget(key, 0, 0);
    how = "get";
  }
  if (shmid < 0) return -1;
  void* a = shmat(shmid, nullptr, 0);
  if (a == reinterpret_cast<void*>(-1)) return -1;
  SLOG(8, 7, "pid %u %s shared memory id: %d, shmkey=%#x, shmAddr=%#x", static_cast<unsigned>(getpid()), how, shmid,
       static_cast<unsigned>(MEDIA_MSG_CHANNEL), static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)));
  shmdt(a);
  g_shmid.store(shmid);
  return shmid;
}

int MediaShmWrite(const void* src, int length) {
  if (!src || length < 0) return -1;
  const int shmid = g_shmid.load();
  unsigned char* base = Attach(shmid, length);
  if (!base) return -1;
  memcpy(base, src, static_cast<size_t>(length));
  SLOG(8, 7, "g_mediaShare_mid %d, write len %d to addr %#x", shmid, length,
       static_cast<unsigned>(reinterpret_cast<uintptr_t>(base)));
  shmdt(base);
  return 0;
}

int MediaShmRead(void* dst, int length) {
  if (!dst || length < 0) return -1;
  const int shmid = g_shmid.load();
  unsigned char* base = Attach(shmid, length);
  if (!base) return -1;
  memcpy(dst, base, static_cast<size_t>(length));
  SLOG(8, 7, "g_mediaShare_mid %d, read len %d from addr %#x", shmid, length,
       static_cast<unsigned>(reinterpret_cast<uintptr_t>(base)));
  shmdt(base);
  return 0;
}

int MediaShmRemove(int shmid) { return shmctl(shmid, IPC_RMID, nullptr); }

void MediaMsgFill(int cmd, void* record) {
  auto* rec = static_cast<IpcMsg<MEDIA_MSG_BODY>*>(record);
  memset(rec, 0, sizeof(*rec));
  rec->mtype = MEDIA_MSG_CHANNEL;
  PutLeI32(rec->body + kSrc, g_index.load());
  PutLeI32(rec->body + kCmd, cmd);
}

int MediaMsgCmd257(int selector, int value) { return Word(selector == 0 ? 257 : 258, value); }
int MediaMsgCmd259(int value) { return Word(259, value); }
int MediaMsgCmd260(int kind, int value) { return Word(kind == 0 ? 260 : kind == 1 ? 261 : 262, value); }
int MediaMsgCmd263(int selector, int value) { return Word(selector == 0 ? 263 : 264, value); }
int MediaMsgCmd265(int selector, int value) { return Word(selector == 0 ? 265 : 266, value); }
int MediaMsgCmd267(int kind, int value) {
  if (kind < 0 || kind > 3) return -1;  // nothing was asked: not a success
  return Word(267 + kind, value);
}
int MediaMsgCmd271(const void* record24) { return Block(271, record24); }
int SetEncMotionConfig(const void* record429) { return Block(272, record429); }
int MediaMsgCmd273(const void* block236) { return Block(273, block236); }
int MediaMsgCmd274(uint8_t v) { return Byte(274, v); }
int MediaMsgCmd275(uint8_t v) { return Byte(275, v); }
int MediaMsgCmd276(uint8_t v) { return Byte(276, v); }
int MediaMsgCmd277(uint8_t v) { return Byte(277, v); }
int MediaMsgCmd279(uint8_t v) { return Byte(279, v); }
int MediaMsgCmd280(int value) { return Word(280, value); }
int MediaMsgCmd281(int value) { return Word(281, value); }
int MediaMsgCmd282(uint8_t v) { return Byte(282, v); }
int MediaMsgCmd283(uint8_t v) { return Byte(283, v); }
int MediaMsgCmd284(uint8_t v) { return Byte(284, v); }
int MediaMsgCmd285(uint8_t v) { return Byte(285, v); }
int MediaMsgCmd286(uint8_t v) { return Byte(286, v); }
int MediaMsgCmd287(uint8_t v) { return Byte(287, v); }
int MediaMsgCmd288(uint8_t v) { return Byte(288, v); }
int MediaMsgCmd289(uint8_t v) { return Byte(289, v); }
int MediaMsgCmd290(uint8_t v) { return Byte(290, v); }
int MediaMsgCmd291(uint8_t v) { return Byte(291, v); }
int MediaMsgCmd292(const void* record44) { return Block(292, record44); }
int MediaMsgCmd293(const void* record44) { return Block(293, record44); }
int MediaMsgEncCmd(const void* block240) { return Block(294, block240); }

int SetSnapJpegMsg(int stream, int value, const char* dir, const char* name) {
  if (!dir || !name) return -1;
  const size_t dl = strlen(dir), nl = strlen(name);
  // A cut directory or name would make the service write another file.
  if (dl > 63 || nl > 63) {
    SLOG(8, 7, "snap path too long: %zu, %zu", dl, nl);
    return -1;
  }
  unsigned char d[136] = {};
  PutLeI32(d, stream);
  PutLeI32(d + 4, value);
  memcpy(d + 8, dir, dl);
  memcpy(d + 72, name, nl);
  SLOG(8, 7, "stream %d: %s/%s!!!", stream, dir, name);
  return Request(295, d, sizeof d);
}

int MediaMsgCmd296(int value) { return Word(296, value); }
int MediaMsgCmd297(const void* block128) { return Block(297, block128); }
int MediaMsgCmd298(uint8_t v) { return Byte(298, v); }
int MediaMsgCmd299(const void* records64) { return Block(299, records64); }
int MediaMsgCmd300(int a, int b) {
  unsigned char d[8];
  PutLeI32(d, a);
  PutLeI32(d + 4, b);
  return Request(300, d, sizeof d);
}
int MediaMsgCmd301(const void* record28) { return Block(301, record28); }
int MediaMsgCmd302(int value) { return Word(302, value); }
int MediaMsgCmd303(const void* record8) { return Block(303, record8); }
int MediaMsgCmd304(void) { return Request(304, nullptr, 0); }

int SetPlayAudioFileStart(const char* path, int times, int value, int value2) {
  if (!path) return -1;
  const size_t n = strlen(path);
  // A cut path names another file.
  if (n > 127) {
    SLOG(8, 7, "audio file path too long: %zu", n);
    return -1;
  }
  unsigned char d[140] = {};
  PutLeI32(d, times);
  PutLeI32(d + 4, value);
  memcpy(d + 8, path, n);
  PutLeI32(d + 136, value2);
  SLOG(8, 7, "play %d times: %s!!!", times, path);
  return Request(305, d, sizeof d);
}

int SetPlayAudioFileStop(void) { return Request(306, nullptr, 0); }
int MediaMsgCmd307(uint8_t v) { return Byte(307, v); }
int MediaMsgCmd308(const void* record16) { return Block(308, record16); }
int SetEncVideoGateAlarmConfig(const void* record4892) { return Block(309, record4892); }
int MediaMsgCmd310(uint8_t v) { return Byte(310, v); }
int MediaMsgCmd311(uint8_t v) { return Byte(311, v); }
int MediaMsgCmd312(const void* block68) { return Block(312, block68); }
int SetEncPdAlarmConfig(const void* record4972) { return Block(313, record4972); }
int MediaMsgCmd314(void) { return Request(314, nullptr, 0); }
int MediaMsgCmd315(const void* block84) { return Block(315, block84); }
int MediaMsgCmd316(int value) { return Word(316, value); }
int MediaMsgCmd317(const void* block84) { return Block(317, block84); }
int MediaMsgCmd318(int value) { return Word(318, value); }
int MediaMsgCmd319(void) { return Request(319, nullptr, 0); }
int SetEncFdAlarmConfig(const void* record4888) { return Block(320, record4888); }
int SetEnctemphumidityAlarmConfig(const void* record76) { return Block(321, record76); }

int MediaMsgNotifyTimeZoneChange(const char* zone) {
  if (!zone) return -1;
  unsigned char d[MEDIA_MSG_DATA_SIZE];
  devsdk::PutText(d, sizeof d, zone, strlen(zone));
  return Request(1052, d, sizeof d);
}

int MediaMsgRequestIdr(int stream) {
  unsigned char b[MEDIA_ENC_BLOCK_SIZE] = {};
  PutLeI32(b, 221);
  PutLeI32(b + 4, 0);
  PutLeI32(b + 8, stream);
  return SubCommand(b);
}

int MediaMsgEncCmd223(int value) {
  unsigned char b[MEDIA_ENC_BLOCK_SIZE] = {};
  PutLeI32(b, 223);
  PutLeI32(b + 4, value);
  return SubCommand(b);
}

int MediaMsgSetOsdText(int channel, int value, int x, int y, const char* text) {
  // The OSD record follows the sub-command word; its text starts at byte 28
  // of the record, so 207 characters and the NUL fill the block.
  unsigned char b[MEDIA_ENC_BLOCK_SIZE] = {};
  unsigned char* osd = b + 4;
  PutLeI32(b, 217);
  PutLeI32(osd, channel);
  PutLeI32(osd + 4, 1);
  osd[8] = static_cast<unsigned char>(x);
  osd[9] = static_cast<unsigned char>(x >> 8);
  osd[10] = static_cast<unsigned char>(y);
  osd[11] = static_cast<unsigned char>(y >> 8);
  PutLeI32(osd + 12, 0);                 // MakeOsdColor(0, 0, 0)
  PutLeI32(osd + 16, 255 << 16);         // MakeOsdColor(255, 0, 0)
  PutLeI32(osd + 20, 128);
  PutLeI32(osd + 24, value);
  const size_t field = MEDIA_ENC_BLOCK_SIZE - 4 - 28;
  static_assert(MEDIA_ENC_BLOCK_SIZE - 4 - 28 == MEDIA_OSD_TEXT_MAX + 1, "OSD text field");
  if (text) devsdk::PutText(osd + 28, field, text, strlen(text));
  return SubCommand(b);
}

}  // extern "C"
