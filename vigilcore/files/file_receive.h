// Files the server writes onto the unit: the fileTransList records, their
// temporaries, the "fl" payloads and the finish at "send_end".
#pragma once

#include <stddef.h>
#include <stdint.h>

class CAccessLib;

#include "dev_sdk_control.h"  // dev_sdk_app_local_update

// Prefix of the temporaries written beside their targets.
constexpr const char* kReceiveTempPrefix = ".vcrecv-";
// Every temporary that exists is named here, one path a line, so that a
// run killed while writing into any folder leaves nothing behind once the
// service starts again.
constexpr const char* kReceiveTempList = "/tmp/vcrecv.list";

// A server sends a handful of files at a time, but nothing makes it finish
// what it announced: a record lives until its send_end and a started one
// holds a descriptor. Records kept at most: each takes about 700 bytes, so
// 256 stay under 200 KB of a unit with a few tens of MB.
constexpr size_t kReceiveRecordLimit = 256;
// Received files open at once at most: 64 of the process's 1,024
// descriptors, the rest left to the sockets (session, streams, talk, link
// check), the firmware channels, the serial port and the logs.
constexpr size_t kReceiveOpenLimit = 64;

// Appends a record for a req_write_file; 0, -1 (nothing appended) when
// kReceiveRecordLimit records are kept already.
int file_receive_add(CAccessLib* lib, int id, int overWrite, long long size, const char* name, const char* path);
// Opens the temporary of the record with this id (names up to maxTarget
// characters); 0, -1 when there is no such record or it cannot be opened,
// also when kReceiveOpenLimit other records have their file open.
int file_receive_open(CAccessLib* lib, int id, size_t maxTarget);
// Appends one "fl" payload to the record's temporary; every write checked.
void file_receive_append(CAccessLib* lib, int id, const uint8_t* data, size_t len);
// Finishes the record: the temporary replaces the target only when every
// write succeeded and the byte count equals the announced size. 0 when the
// target was installed, -1 otherwise (also for an unknown id).
int file_receive_finish(CAccessLib* lib, int id);
// Closes and removes every unfinished temporary and empties the list.
void file_receive_discard_all(CAccessLib* lib);
// Removes temporaries left in `dir` by an earlier run.
void file_receive_remove_stale(const char* dir);
// Removes the temporaries an earlier run noted in its list and left behind,
// in whatever folder they were written; then the list itself.
void file_receive_remove_listed();
