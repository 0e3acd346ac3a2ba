// The device library object and the SDK login thread.
#include "device_lib.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>

#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "io_logic.h"
#include "sdk_adapter.h"
#include "service_context.h"

namespace {
std::atomic<CDeviceLib*> g_deviceLib{nullptr};

// The SDK start of the alarm service: playback stopped, LED flashing, both
// volumes 0.
int SdkInit() {
  if (dev_sdk_init(2) != 0) return 0;
  dev_sdk_stop_audio_file();
  dev_sdk_control_led(100, 2);
  dev_sdk_set_audio_volumn(0, 0);
  return 0;
}

int SdkStop() {
  dev_sdk_release();
  return 0;
}

// The creator object lives around the adapter's creation only.
class CDeviceSDKCreator {
 public:
  virtual ~CDeviceSDKCreator() = default;
};

KvsdkContext* SdkCreate() {
  CDeviceSDKCreator creator;
  return NewKVSDK();
}
}  // namespace

CDeviceLib::CDeviceLib() = default;

CDeviceLib::~CDeviceLib() { Destroy(); }

int CDeviceLib::Start() {
  for (int i = 0; i < 2; ++i) m_sinks[i] = StreamSink{this, 0, i};
  m_bStop = 0;
  m_bRunning = 0;
  m_adapter = SdkCreate();
  SdkInit();
  g_deviceLib = this;
  m_loginThread = std::thread([this] { LoginThread(); });
  return 0;
}

int CDeviceLib::SetRunning() {
  m_bRunning = 1;
  WakeLoginThread();
  return 0;
}

int CDeviceLib::ClearRunning() {
  m_bRunning = 0;
  WakeLoginThread();
  return 0;
}

void CDeviceLib::WakeLoginThread() {
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
  }
  m_waitCv.notify_all();
}

void CDeviceLib::Login() {
  ServiceContext* ctx = m_pContext;
  for (int i = 0; i < 2; ++i) {
    SdkHandle* old = m_handles[i].exchange(nullptr);
    if (old != nullptr) {
      std::lock_guard<std::mutex> lock(m_retiredMutex);
      m_retired.push_back(old);
    }
    char devid[64] = {};
    {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      printf("DeviceSDK_Login[%s]\n", ctx->devname);
      snprintf(devid, sizeof devid, "%s", ctx->devid);
    }
    SdkHandle* h = NewSdkHandle(m_adapter, devid, ctx->denoiseEna.load(), ctx->dbAlarmVol.load(),
                                ctx->dbAlarmPeriod.load());
    if (h != nullptr) {
      m_handles[i] = h;
      ctx->sdkLoggedIn = 1;
    }
  }
  SdkHandle* h0 = m_handles[0].load();
  if (h0 != nullptr) SdkStartAlarmCallback(m_adapter, h0, 0, OnDeviceEvent, ctx->accessLib);
  m_logins.fetch_add(1, std::memory_order_release);
}

void CDeviceLib::LoginThread() {
  if (m_pContext != nullptr) m_pContext->sdkLoggedIn = 0;
  int passes = 3;
  while (m_bStop.load() == 0) {
    if (m_bRunning.load() == 0 || m_pContext == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      continue;
    }
    if (m_pContext->sdkLoggedIn.load() == 0 && ++passes > 3) {
      Login();
      if (m_pContext->sdkLoggedIn.load() != 0) passes = 1;
    }
    // Up to 2 s while running and not stopped; a change of either ends the
    // wait at once (no 50-ms looks).
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCv.wait_for(lock, std::chrono::milliseconds(2000),
                      [this] { return m_bRunning.load() == 0 || m_bStop.load() != 0; });
  }
}

int CDeviceLib::Destroy() {
  if (m_bDestroyed.exchange(1) != 0) return -1;
  m_bStop = 1;
  m_bRunning = 0;
  WakeLoginThread();
  printf("func[%s] line[%d]\n", "DestroyDeviceSdkInstance", 125);
  // Joined, never cancelled: a cancelled thread could leave a half-made
  // handle or a held lock behind.
  if (m_loginThread.joinable()) m_loginThread.join();
  if (m_adapter != nullptr) SdkStop();
  // The readers and the SDK's callbacks are over now: the handles can go.
  for (int i = 0; i < 2; ++i) FreeSdkHandle(m_handles[i].exchange(nullptr));
  {
    std::lock_guard<std::mutex> lock(m_retiredMutex);
    for (SdkHandle* h : m_retired) FreeSdkHandle(h);
    m_retired.clear();
  }
  ReleaseKVSDK(m_adapter);
  m_adapter = nullptr;
  CDeviceLib* self = this;
  g_deviceLib.compare_exchange_strong(self, nullptr);
  return 0;
}

int CDeviceLib::SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int skip) {
  return SdkSetDeviceTime(m_adapter, Handle(0), year, month, day, hour, minute, second, skip);
}

// Talk audio from the server (access link or UDP) for handle 0; 0 when the
// playback took it.
int CDeviceLib::PlayTalkAudio(const unsigned char* data, int len, int syncFlag, int target) {
  return SdkSendDualtalkData(m_adapter, Handle(0), data, len, static_cast<uint8_t>(syncFlag),
                             static_cast<uint8_t>(target));
}

int DestroyDeviceSdkInstance() {
  CDeviceLib* lib = g_deviceLib.load();
  if (lib == nullptr) return -1;
  return lib->Destroy();
}
