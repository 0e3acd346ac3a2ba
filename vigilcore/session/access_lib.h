// CAccessLib: the session object of the alarm service. It holds the access
// socket and session state, the call, IO and alarm words the threads share,
// the three request lists, and runs the four session threads.
#pragma once

#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_frame.h"
#include "dev_sdk_alarm.h"
#include "service_context.h"

// One file the server writes onto the unit. Its bytes go to a temporary
// beside the target, which replaces the target only once complete.
struct FileTransRec {
  int id = 0;
  FILE* file = nullptr;
  int overWrite = 0;
  long long size = -1;      // announced by req_write_file; -1 unchecked
  char name[256] = {};
  char path[256] = {};
  std::string target;       // path + base name
  std::string temp;         // the temporary being written, "" when none
  long long written = 0;
  bool writeFailed = false;
  int lastActive = 0;  // session second of its announcement, start or last data
};

// One pending capture request: a snapshot the unit waits for, matched by
// its path when the device reports the file written.
struct CapReq {
  int32_t session = 0;   // session word of the upload or send
  int32_t fetchId = 0;   // send id
  char name[64] = {};
  char path[128] = {};
  char post_evt_svr[64] = {};
  char post_evt_usr[64] = {};
};

// Pending capture requests kept at most; a request whose snapshot event
// never comes would otherwise stay for ever.
constexpr size_t kCapReqLimit = 16;
// Serial requests queued at most; more are refused.
constexpr size_t kRs485QueueLimit = 32;

// One serial request for the RS485 thread.
struct TransparentReq {
  int serialPort = 0;
  int ready = 0;
  int len = 0;
  uint8_t data[256] = {};
};

// Timing of the session threads. The real service uses the defaults; tests
// shorten the second so that scenarios run in milliseconds.
struct SessionTiming {
  int secondMs = 1000;     // one keepalive round, one registration wait step
  int recvWaitSec = kRecvWaitSec;
  int periodRecvWaitSec = kPeriodRecvWaitSec;
  int writableWaitSec = 3;
  int notOnlineSleepMs = 50;
  int joinLimitMs = 3000;  // bounded join of each thread at unload
};

class CAccessLib {
 public:
  CAccessLib();
  virtual ~CAccessLib();
  CAccessLib(const CAccessLib&) = delete;
  CAccessLib& operator=(const CAccessLib&) = delete;

  // Starts the receive, IO, keepalive and RS485 threads (joinable); the IO
  // and RS485 bodies are those io/ registered (session_hooks.h).
  int StartThreads();
  int Start();
  int Stop();
  int IoActiveOn();
  int IoActiveOff();

  // RS485 port: opened at serialRate, the descriptor -1 while closed. One
  // mutex covers open, close and each write-and-read exchange. Done by what
  // io/ registered (session_hooks.h); -1 and nothing without it.
  int OpenSerial();
  void CloseSerial();
  std::mutex m_serialMutex;

  // Capture requests and snapshot files.
  // Appends a request; past kCapReqLimit the oldest is dropped.
  void QueueCapReq(const CapReq& req);
  int UploadCapFile(const char* path);
  int AnswerCapReq(const char* path);
  int SendJpegData(const char* path, const char* name);
  int ScanJpegFiles();

  // Event records of the last level and device alarm (time fields and
  // values as the device reported them), copied under their lock.
  void SetLevelAlarmEvent(const AlarmReportItem& ev);
  AlarmReportItem LevelAlarmEvent() const;
  void SetDevAlarmEvent(const AlarmReportItem& ev);
  AlarmReportItem DevAlarmEvent() const;

  // The session clock in seconds: monotonic (the server sets the wall
  // clock at every login) and never 0, in units of timing.secondMs.
  int SessionNow() const;
  // Sleeps `ms` or until the stop flag is raised; false when stopped.
  bool SleepMs(int ms);
  // Sleeps up to `ms`, until `ready` holds (looked at when woken by
  // NotifySleepers) or the stop flag is raised; false when stopped.
  bool SleepUntil(int ms, const std::function<bool()>& ready);
  // Wakes the SleepUntil sleepers to look at their condition again.
  void NotifySleepers();
  // Wakes every sleeper and blocked reader (stop path).
  void WakeAll();
  // Readable once WakeAll has run: a thread blocked in poll on another
  // descriptor adds it to see the stop at once (-1 when it could not be made).
  int StopWakeFd() const { return m_stopWakeFd; }

  // The session socket, -1 when none (a state check only: whoever reads or
  // writes the socket holds a SocketLease).
  int Socket() const { return m_nSocket.load(); }
  // Replaces the session socket. The old one is shut down at once (a blocked
  // reader or writer wakes up) but closed only when its last lease ends, so
  // its number cannot be reused under a thread still using it.
  void SetSocket(int fd);
  void CloseSocket();
  // Leases the current session socket; -1 when none.
  int AcquireSocket();
  void ReleaseSocket(int fd);

  // The frame reader: one frame from `fd` into `buf`, 0 with `info` filled,
  // -1 on failure. It waits timing.recvWaitSec (34 s) for every piece and
  // writes its failures to bug.log while needLog is set. A frame shorter
  // than its header or longer than the area is drained and dropped (-1);
  // the next call reads the frame after it. A length no frame can have
  // (over kAbsurdFrameLen) leaves no frame boundary to find: the reader
  // gives the connection up (GiveUpSocket) and reads it no further.
  int RecvMessage(int fd, RecvBuffer* buf, RecvFrameInfo* info);
  // The same on the session socket with a 2-s wait; length words that are
  // 0 or have bit 31 set are skipped.
  int RecvPeriodMessage(RecvBuffer* buf, RecvFrameInfo* info);
  // Shuts `fd` down; when it is the session socket, marks it given up
  // until a registration replaces it.
  void GiveUpSocket(int fd);
  // True when `fd` is the session socket and the reader gave it up.
  bool SocketGivenUp(int fd) const;
  // The same for the current session socket: the keepalive thread takes it
  // as a lost session.
  bool SocketGivenUp() const { return SocketGivenUp(m_nSocket.load()); }

  // The auth session's socket (m_nAuthSocket), leased like the session
  // socket: replaced or cleared by the auth keepalive thread only.
  void SetAuthSocket(int fd);
  int AcquireAuthSocket();
  void ReleaseAuthSocket(int fd);
  // Starts the auth client: the UDP listener and the two auth session
  // threads (joined by unload_access_info). 0, or StartAuthUdpMulticast's
  // failure with no thread started.
  int StartAuthClient();
  std::atomic<int> m_timeAuthCmd{0};
  std::atomic<int> m_nAuthIdleCount{0};

  struct sockaddr_in ServerAddr() const;
  void SetServerAddr(const struct sockaddr_in& a);

  // Guid texts shared by the threads, copied under a lock.
  std::string TaskGuid() const;
  void SetTaskGuid(const char* guid);
  std::string SyncGuid() const;
  void SetSyncGuid(const char* guid);

  uint8_t m_bDevAlarmEndHeld = 0;
  std::atomic<int> m_nDevAlarmMs{0};
  std::atomic<int> m_timeCmd{0};
  std::atomic<int> m_nIdleCount{0};
  std::atomic<int> m_timeSnap{0};
  std::atomic<int> m_nSocket{-1};
  ServiceContext* m_pContext = nullptr;
  std::atomic<int> m_bStop{0};
  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_bIoActive{1};
  std::atomic<int> m_bSyncTalk{0};
  std::atomic<int> m_bSerialOpen{0};
  std::atomic<int> m_nSerialFd{-1};
  std::atomic<int> m_bAuthConnectReq{0}, m_bAuthFailed{0}, m_bAuthEnable{0};
  std::atomic<int> m_nAuthSocket{-1};
  std::atomic<int> m_bDevAlarmStart{0}, m_bDevAlarmEnd{0};
  std::atomic<int> m_bCallReport{0}, m_bCallReported{0}, m_bCallCancel{0};
  std::atomic<int> m_bLevelAlarmStart{0}, m_nLevelAlarmValue{0}, m_bLevelAlarmEnd{0},
      m_timeLevelAlarm{0};
  std::atomic<int> m_bSipEnable{0};
  std::atomic<int> m_nSessionId{-1};
  std::atomic<int> m_bAlarmTalk{0};
  std::atomic<int> m_nAVState{0};
  std::atomic<int> m_nBroadcastState{0};
  std::atomic<int> m_nAlarmState{0};
  std::atomic<int> m_nAlarmTimeout{-1};
  std::atomic<int> m_nIOTimeout{-1};
  std::atomic<int> m_nSimulateKey{0};
  std::atomic<uint8_t> m_bCapAnswerMode{0};

  std::mutex fileTransMutex;
  std::list<FileTransRec> fileTransList;
  std::mutex reqCapMutex;
  std::list<CapReq> reqCapList;
  std::mutex rs485Mutex;
  std::list<TransparentReq> rs485List;

  SessionTiming timing;

  // Messages the unit sends on its own: 0 when the whole frame went out,
  // -1 offline, on a text that does not fit its area, or a failed send.
  int SendKeyAlarmEvent(const AlarmReportItem* ev, int channel);
  int SendLevelAlarmEvent(const AlarmReportItem* ev);
  int SendDevAlarmEvent(const AlarmReportItem* ev);
  int SendSyncFrm(const char* taskGuid, int success);
  int SendStopTask(const char* taskGuid);
  int SendStopTaskOrEmpty(const char* taskGuid);
  int SendUsrCallReq(const char* calleeGuid, const char* type);
  int SendUsrCallReqCancel(const char* taskGuid);
  int SendStartMonitor(const char* calleeGuid, const char* type, const char* proto);
  int SendAudPlayStatus(int value);
  int SendTransparent(const uint8_t* data, size_t len, int port);

 private:
  void RunThread(int idx, void (*body)(CAccessLib*));
  friend int StartAuthUdpMulticast(CAccessLib* lib);

  mutable std::mutex m_guidMutex;
  char m_szTaskGuid[64] = {};
  char m_szSyncGuid[64] = {};
  mutable std::mutex m_eventMutex;
  AlarmReportItem m_levelAlarmEvent = {};
  AlarmReportItem m_devAlarmEvent = {};
  mutable std::mutex m_addrMutex;
  struct sockaddr_in m_serverAddr = {};

  // Session sockets in use: the current one and retired ones still leased.
  struct SocketUse {
    int fd;
    int leases;
    bool retired;
  };
  std::mutex m_sockMutex;
  std::vector<SocketUse> m_sockUses;
  std::vector<SocketUse> m_authSockUses;
  static void SlotSet(std::atomic<int>* cur, std::vector<SocketUse>* uses, int fd);
  static int SlotAcquire(std::atomic<int>* cur, std::vector<SocketUse>* uses);
  static void SlotRelease(std::vector<SocketUse>* uses, int fd);
  std::atomic<int> m_nGivenUpSocket{-1};  // the session socket the reader gave up

  std::mutex m_sleepMutex;
  std::condition_variable m_sleepCv;
  int m_stopWakeFd = -1;

  // The four session threads, then the auth listener, keepalive and receive threads.
  static constexpr int kThreadCount = 7;
  static constexpr int kAuthListenThread = 4;
  std::thread m_threads[kThreadCount];
  std::atomic<bool> m_threadDone[kThreadCount] = {};
  std::mutex m_doneMutex;
  std::condition_variable m_doneCv;

  int m_threadsLeft = 0;  // detached past the join limit; the object then stays

  friend int unload_access_info(CAccessLib* lib);
};

// Holds the session socket for one read or send.
class SocketLease {
 public:
  explicit SocketLease(CAccessLib* lib) : lib_(lib), fd_(lib->AcquireSocket()) {}
  ~SocketLease() { lib_->ReleaseSocket(fd_); }
  SocketLease(const SocketLease&) = delete;
  SocketLease& operator=(const SocketLease&) = delete;
  int fd() const { return fd_; }

 private:
  CAccessLib* lib_;
  int fd_;
};

// Stops the four threads: clears the auth listener flag and the run flag,
// raises the stop flag, wakes them (socket shutdown, sleepers) and joins
// each within the bound. Returns how many are still running (stuck in a
// device call past the bound), -1 for no object: while any is, the object
// and the context it reaches must not be freed.
int unload_access_info(CAccessLib* lib);

// Thread bodies.
void kv_recv_thread(CAccessLib* lib);
void kv_keepalive_thread(CAccessLib* lib);

// bug.log
constexpr const char* kBugLogPath = "/tmp/oem/app/bug.log";
constexpr long kBugLogLimit = 60000;
int write_bug_log(const char* name, const char* msg, int num);
int write_bug_log_if(const char* name, const char* msg, int flag, int num);
// The line as written (without the file); `out` holds at least 1024 bytes.
int format_bug_log_line(char* out, size_t cap, const struct tm& local, uint32_t ms,
                        const char* name, const char* msg, int num);

// Small utilities.
int get_build_time(char* buf, size_t cap);
// Parses the compiler's date and time texts ("Mmm dd yyyy", "hh:mm:ss").
int format_build_time(const char* date, const char* time, char* buf, size_t cap);
int get_now_time(char* buf, size_t cap);
// Zeroes min(cap, len + len / 4 + 2) bytes, copies at most cap - 1 bytes and
// a terminator; returns the bytes copied.
size_t padded_copy(char* dst, size_t cap, const char* src, size_t len);
long long get_file_size(const char* path);
// 1 when /proc/mounts lists `text` as a mount point, or, for a device path
// ("/dev/..."), as a mounted device too; else 0. Whole fields only.
int is_mounted(const char* text);
// The same over a given mounts file.
int is_mounted_in(const char* mountsPath, const char* text);
void utf8_3byte_to_ucs2(uint8_t out[2], const uint8_t in[3]);
int wide_char_to_mb(char* out, wchar_t wc);
