// CDeviceLib: the device side of the alarm service: the adapter, the SDK's
// start and release, and the SDK login thread that creates the two device
// handles (main and sub stream) and registers the event sink.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct ServiceContext;
struct SdkHandle;
struct KvsdkContext;
class CDeviceLib;

// The user data of the stream sink: which stream a frame belongs to.
struct StreamSink {
  CDeviceLib* owner;
  int spare;
  int stream;
};

class CDeviceLib {
 public:
  CDeviceLib();
  virtual ~CDeviceLib();
  CDeviceLib(const CDeviceLib&) = delete;
  CDeviceLib& operator=(const CDeviceLib&) = delete;
  // Creates the adapter, starts the SDK and its login thread; 0.
  int Start();
  int SetRunning();
  int ClearRunning();
  // Talk audio from the server to playback on device handle 0.
  int PlayTalkAudio(const unsigned char* data, int len, int syncFlag, int target);
  int SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int skip);
  // Stops and joins the login thread, releases the SDK, frees the handles
  // and the adapter; 0, or -1 when already done.
  int Destroy();

  SdkHandle* Handle(int i) const { return (i == 0 || i == 1) ? m_handles[i].load() : nullptr; }
  // Logins done so far: counted once a login has made both handles and
  // started the alarm callback on handle 0, so whoever sees the count grow
  // also sees all that the login wrote.
  int Logins() const { return m_logins.load(std::memory_order_acquire); }
  KvsdkContext* Adapter() const { return m_adapter; }
  StreamSink* Sink(int i) { return (i == 0 || i == 1) ? &m_sinks[i] : nullptr; }

  ServiceContext* m_pContext = nullptr;

 private:
  void LoginThread();
  void Login();

  std::atomic<int> m_bStop{0};
  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_bDestroyed{0};
  std::atomic<int> m_logins{0};
  KvsdkContext* m_adapter = nullptr;
  std::atomic<SdkHandle*> m_handles[2] = {};
  StreamSink m_sinks[2] = {};
  std::thread m_loginThread;
  // Handles replaced by a later login: reader threads and the SDK's
  // callbacks may still hold them, so they live until the SDK is released.
  std::mutex m_retiredMutex;
  // The login thread's 2-s wait ends early when running or stop changes.
  std::mutex m_waitMutex;
  std::condition_variable m_waitCv;
  void WakeLoginThread();
  std::vector<SdkHandle*> m_retired;
};

// Destroys the started device library object; 0, or -1 when already done
// (or none was started).
int DestroyDeviceSdkInstance();
