// CAccessUtil: stream, file and talk relays. Only the operations the session
// and the context call are declared here; the relays fill them in.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

struct ServiceContext;

// A stream or file request handed to the relays; zeroed before it is filled.
struct MediaReq {
  char devid[64];
  char cmd[32];
  int32_t channel;
  int32_t port;
  int32_t transport;  // 1 TCP, 0 UDP
  int32_t kind;       // 3, 6, 7
  int32_t stream;
  int32_t audioCodec;
  int32_t flag;
  int32_t id;         // send id of a file send
  int32_t session;
  int32_t deleteAfterSend;
  char path[128];
  char name[128];
};

// One stream channel slot of the context (index = stream number).
struct DevChnl {
  int32_t state;      // 0 closed, 3 audio and video, 6 audio, 7 video
  int32_t active;
  int32_t port;
  void* owner;
  int32_t transport;
  int32_t sock;
  struct sockaddr_in addr;
};

class CAccessUtil {
 public:
  CAccessUtil();
  virtual ~CAccessUtil();
  int LoadSchedules();
  int Start();
  int Stop();
  int StopAllStreams();
  // After a registration: slot 0 takes the socket and the server address.
  int SetChannelSocket(const struct sockaddr_in* addr, int sock);
  // 0 when the server connection is lost or closed.
  int SetChannelActive(int v);
  // Starts sending req.path to the server on `sock`.
  int StartDownloadFile(const MediaReq* req, const struct sockaddr_in* addr, int sock);
  // Starts the FTP upload of req.path (0 also when the file-send block is busy).
  int StartFtpUpload(const MediaReq* req);

  ServiceContext* m_pContext = nullptr;
};
