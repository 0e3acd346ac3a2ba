// The file-send block: one file at a time goes to the server in "fl" frames
// (DownloadFileThread) or to the FTP server (ftp_upload_thread).
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

class CAccessUtil;
struct MediaReq;
struct ServiceContext;

constexpr size_t kFileChunk = 10240;
constexpr int kFtpScriptLimitMs = 30000;
constexpr const char* kFtpScript = "/tmp/oem/app/ftp_up.sh";

// The chunk text of a transfer id: <?xml ...?><root tp="0" id="ID" /> as
// Mini-XML writes it.
std::string FileChunkText(int id);
// The FTP script's arguments in order (the script first).
struct FtpArgs {
  std::string argv[9];
};
FtpArgs BuildFtpArgs(const char* ip, const char* user, const char* pwd, const char* dir,
                     const char* name, int port);

// Starts sending req.path to the server on `sock` (the session socket) in
// the relays' context.
int StartDownloadFile(CAccessUtil* util, const MediaReq* req, const struct sockaddr_in* addr, int sock);
// Starts the FTP upload of req.name (snapshots, deleted after the upload).
int StartFtpUpload(CAccessUtil* util, const MediaReq* req);

// True while a transfer or an upload runs.
bool FileSendBusy();
// Waits up to ms for the block to be free; true when it is.
bool FileSendWaitIdle(int ms);

// Registers the receive side of "fl" frames, the file sends and the FTP
// uploads with the session (session_hooks.h).
void register_files_hooks();
