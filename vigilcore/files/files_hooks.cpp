// files/'s entries in the session's hooks.
#include "access_util.h"
#include "file_receive.h"
#include "file_send.h"
#include "session_hooks.h"

void register_files_hooks() {
  g_sessionHooks.receiveFileData = file_receive_append;
  g_sessionHooks.discardReceivedFiles = file_receive_discard_all;
  g_sessionHooks.sendFile = [](CAccessUtil* util, const MediaReq* req, const sockaddr_in* addr,
                               int sock) { return util->StartDownloadFile(req, addr, sock); };
  g_sessionHooks.uploadFile = [](CAccessUtil* util, const MediaReq* req) {
    return util->StartFtpUpload(req);
  };
}
