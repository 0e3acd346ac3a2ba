// SessionHooks: what the session reaches in the floors above it (media/,
// io/, files/, commands/). Each of them fills in its own entries at the
// program's start-up, before the session exists; an entry left empty is
// skipped. The floors above the session may call the entries of another
// floor too.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "access_frame.h"

class CAccessLib;
class CAccessUtil;
class CDeviceLib;
struct MediaReq;

// Each reply area the command dispatcher writes into.
constexpr size_t kReplyBufSize = 8096;

struct SessionHooks {
  // io/: the IO-input and RS485 threads (session threads 1 and 3), the RS485
  // port and the outputs.
  void (*ioThread)(CAccessLib* lib) = nullptr;
  void (*serialThread)(CAccessLib* lib) = nullptr;
  int (*openSerial)(CAccessLib* lib) = nullptr;
  void (*closeSerial)(CAccessLib* lib) = nullptr;
  void (*resetOutputs)(CAccessLib* lib) = nullptr;
  void (*driveOutputs)(CAccessLib* lib, int v1, int v2, int v3, int with3) = nullptr;

  // media/: the device's clock, talk audio from the server, and the stream
  // slots told of a lost or new connection.
  int (*setDeviceTime)(CDeviceLib* dev, int year, int month, int day, int hour, int minute,
                       int second, int skip) = nullptr;
  int (*playTalkAudio)(CDeviceLib* dev, const unsigned char* data, int len, int syncFlag,
                       int target) = nullptr;
  int (*setChannelActive)(CAccessUtil* util, int v) = nullptr;
  int (*setChannelSocket)(CAccessUtil* util, const struct sockaddr_in* addr, int sock) = nullptr;

  // files/: the "fl" payloads of received files, their discard at a new
  // login and when the session object goes, and the file sends and FTP
  // uploads.
  void (*receiveFileData)(CAccessLib* lib, int id, const uint8_t* data, size_t len) = nullptr;
  void (*discardReceivedFiles)(CAccessLib* lib) = nullptr;
  int (*sendFile)(CAccessUtil* util, const MediaReq* req, const struct sockaddr_in* addr,
                  int sock) = nullptr;
  int (*uploadFile)(CAccessUtil* util, const MediaReq* req) = nullptr;

  // commands/: the XML command dispatcher (parse_message_kvxml).
  int (*dispatchXml)(CAccessLib* lib, char* reply1, const RecvFrameInfo* frame,
                     char* reply2) = nullptr;
};

// Filled in before the session threads start; read-only from then on.
extern SessionHooks g_sessionHooks;
