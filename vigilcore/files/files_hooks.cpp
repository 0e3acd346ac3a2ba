// files/'s entries in the session's hooks.
#include "file_receive.h"
#include "file_send.h"
#include "session_hooks.h"

void register_files_hooks() {
  g_sessionHooks.receiveFileData = file_receive_append;
  g_sessionHooks.discardReceivedFiles = file_receive_discard_all;
  g_sessionHooks.sendFile = StartDownloadFile;
  g_sessionHooks.uploadFile = StartFtpUpload;
}
