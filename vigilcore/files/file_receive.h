// Files the server writes onto the unit: the fileTransList records, their
// temporaries, the "fl" payloads and the finish at "send_end".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

class CAccessLib;

#include "dev_sdk_control.h"  // dev_sdk_app_local_update

// Prefix of the temporaries written beside their targets.
constexpr const char* kReceiveTempPrefix = ".vcrecv-";
// Every temporary that exists is named here, one path a line, so that a
// run killed while writing into any folder leaves nothing behind once the
// service starts again.
constexpr const char* kReceiveTempList = "/tmp/vcrecv.list";

// A server sends a handful of files at a time, but nothing makes it finish
// what it announced. Unfinished transfers kept at most, each with its file
// open from its start: 64 of the process's 1,024 descriptors, the rest left
// to the sockets (session, streams, talk, link check), the firmware
// channels, the serial port and the logs; about 700 bytes each. Every
// transfer answered "ok" has its place, so its start never fails for want
// of a descriptor.
constexpr size_t kReceiveTransferLimit = 64;
// A transfer that had neither its announcement, its start nor data for
// more than this many session seconds gives way when a new one needs its
// place: its server has left it (the session's own silence limit, 32 s).
constexpr int kReceiveIdleSeconds = 32;

// Where a new transfer goes, given the session second of the last
// announcement, start or data of each kept transfer and the time now: a
// free place; the place of the one gone longest without any (`index`),
// once that is more than kReceiveIdleSeconds; or none, every place being
// held by a live transfer.
struct ReceivePlace {
  enum Kind { kFree, kGivesWay, kRefused } kind = kFree;
  size_t index = 0;
};
ReceivePlace receive_place(const std::vector<int>& lastActive, int now);

// Appends a record for a req_write_file, a kept transfer giving way when
// its place is needed; 0, -1 (nothing appended) when every place is held
// by a live transfer.
int file_receive_add(CAccessLib* lib, int id, int overWrite, long long size, const char* name, const char* path);
// Drops the unfinished transfer of this id, if any (its file closed, its
// temporary removed): a server announces an id again when it gave the
// earlier transfer up.
void file_receive_forget(CAccessLib* lib, int id);
// Opens the temporary of the record with this id (names up to maxTarget
// characters); 0, -1 when there is no such record or it cannot be opened.
int file_receive_open(CAccessLib* lib, int id, size_t maxTarget);
// Appends one "fl" payload to the record's temporary; every write checked.
void file_receive_append(CAccessLib* lib, int id, const uint8_t* data, size_t len);
// Finishes the record: the temporary replaces the target only when every
// write succeeded and the byte count equals the announced size. 0 when the
// target was installed, -1 otherwise (also for an unknown id). A record
// whose file was never opened ends here too, without a file.
int file_receive_finish(CAccessLib* lib, int id);
// Closes and removes every unfinished temporary and empties the list: a
// new session (the frames of the one before went with its socket) and the
// session object's end.
void file_receive_discard_all(CAccessLib* lib);
// Removes temporaries left in `dir` by an earlier run.
void file_receive_remove_stale(const char* dir);
// Removes the temporaries an earlier run noted in its list and left behind,
// in whatever folder they were written; then the list itself.
void file_receive_remove_listed();
