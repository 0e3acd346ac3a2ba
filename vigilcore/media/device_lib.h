// CDeviceLib: the device side of the alarm service (adapter, SDK start and
// SDK login thread). Only the operations the session and the context call
// are declared here; the device library object fills them in.
#pragma once

struct ServiceContext;

class CDeviceLib {
 public:
  CDeviceLib();
  virtual ~CDeviceLib();
  // Creates the adapter, starts the SDK and its login thread; 0.
  int Start();
  int SetRunning();
  int ClearRunning();
  // Talk audio from the server to playback on device handle 0.
  int PlayTalkAudio(const unsigned char* data, int len, int syncFlag, int target);
  int SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int skip);

  ServiceContext* m_pContext = nullptr;
};

// Stops the login thread, releases the SDK and the adapter; 0, or -1 when
// already called.
int DestroyDeviceSdkInstance();
