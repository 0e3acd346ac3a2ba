// Record search and the per-day index: the files the unit's recorder wrote
// under the storage roots, found by time window, type, kind, stream and size.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// One found file; a node of a doubly linked list (malloc'd, freed by
// FreeSearchResult).
typedef struct RECORD_FILE_ENTRY {
  char dir[48];   // <root>/<type directory>, or the searched directory
  char name[48];  // <YYYYMMDD>/<file name>, or the bare file name
  uint32_t size;  // 0 for record files of the walk
  int32_t start;  // seconds since the epoch
  struct RECORD_FILE_ENTRY* next;
  struct RECORD_FILE_ENTRY* prev;
} RECORD_FILE_ENTRY;

// The search condition. The cache compares it byte for byte: callers clear
// it whole before filling it.
typedef struct REPLAY_QUERY_CONDITION {
  int32_t type;  // 1, 2, 4, 8; -1 any
  struct tm start;
  struct tm end;  // inclusive
  int32_t kind;   // -1 any; 1 audio; 2 video; 3 any record file; 4 pictures; else exactly that kind
  int32_t stream;    // -1 any; 1 main; 2 sub
  int32_t size_min;  // -1 none
  int32_t size_max;  // -1 none
} REPLAY_QUERY_CONDITION;

#define REPLAY_QUERY_MAX_ITEMS 20

typedef struct REPLAY_QUERY_ITEM {
  char path[100];
  uint32_t size;
  uint32_t type;
  struct tm start;
  uint32_t kind;
  uint32_t stream;
} REPLAY_QUERY_ITEM;

typedef struct REPLAY_QUERY_RESULT {
  int32_t count;
  REPLAY_QUERY_ITEM item[REPLAY_QUERY_MAX_ITEMS];
} REPLAY_QUERY_RESULT;

// Seconds and microseconds of a recording's start, from its sidecar.
typedef struct RECORD_TIME_STAMP {
  int32_t sec;
  int32_t usec;
} RECORD_TIME_STAMP;

// Byte layout of the <record file>.info sidecar (little-endian).
#define RECORD_INFO_SIZE 304
#define RECORD_INFO_START_SEC 260
#define RECORD_INFO_START_USEC 264
#define RECORD_INFO_END_SEC 268
#define RECORD_INFO_END_USEC 272

// The two times of a sidecar, read field by field.
typedef struct RecordInfoStruct {
  int32_t start_sec;
  int32_t start_usec;
  int32_t end_sec;
  int32_t end_usec;
} RecordInfoStruct;

int put_file_in_result(RECORD_FILE_ENTRY** head, const char* dir, const char* name, uint32_t size,
                       int32_t start);
RECORD_FILE_ENTRY* SortSearchResult(RECORD_FILE_ENTRY* head);
RECORD_FILE_ENTRY* query_record_file_fast(const char* start, const char* end, int picture);
void FreeSearchResult(RECORD_FILE_ENTRY* head);
int GetSearchResultCount(const RECORD_FILE_ENTRY* head);
void ReplayQueryCacheClear(void);
RECORD_FILE_ENTRY* _QueryRecordFile(const REPLAY_QUERY_CONDITION* cond, int sort);
RECORD_FILE_ENTRY* QueryRecordFileSorted(const REPLAY_QUERY_CONDITION* cond);
RECORD_FILE_ENTRY* QueryRecordFile(const REPLAY_QUERY_CONDITION* cond);
int _ReplayQueryEx(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip, int max_rows,
                   int* total, int sort);
int ReplayQuery(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip, int max_rows,
                int* total);
int ReplayQuerySorted(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip,
                      int max_rows, int* total);
RECORD_FILE_ENTRY* query_file_in_path(const char* start, const char* end, const char* pattern,
                                      const char* dir);
int QueryNormalFiles(REPLAY_QUERY_RESULT* result, int skip, int max_rows, int* total, const char* start,
                     const char* end, const char* pattern, const char* dir);

// Parses the 304 bytes of a sidecar; 0, or -1 when len is short.
int ParseRecordInfo(const uint8_t* data, int len, RecordInfoStruct* out);
int query_record_distribute_by_idxfile(int year, int month, int day, char* map, int len);
// map: 1440 bytes.
int GetRecordDistribute(int year, int month, int day, char* map);
// path: at least 100 bytes.
int GetRecordFileAndOffset(int year, int month, int day, int hour, int minute, int second, char* path,
                           int* offset);
int GetFileDuration(const char* path, RECORD_TIME_STAMP* start);

// The record days (seconds since the epoch of each local midnight), latest
// first, at most count of them; the number written.
int dev_sdk_get_record_days(int* out, int count);
// The minute map of one day (1440 bytes) under the replay mutex.
int dev_sdk_get_record_distribution(int year, int month, int day, char* map);

// A frame of a replay: the session handle and the value given at creation,
// first (the first video frame of a file), video or audio, the bytes, the
// absolute time in ms since the epoch and the key flag.
typedef void (*dev_sdk_replay_frame_cb)(void* handle, int value, int first, int is_video,
                                        const unsigned char* data, int length, uint64_t time_ms,
                                        int is_key);
// A new replay session, idle; null when it cannot be allocated.
void* dev_sdk_replayer_create(dev_sdk_replay_frame_cb cb, int value);
// Plays from time_ms (ms since the epoch); the command is not looked at. 0 or -1.
int dev_sdk_replayer_control(void* session, int command, uint64_t time_ms);
// Video codec id, audio codec id, width, height, audio sample rate, audio
// channels of the file playing; -1 on a null out.
int dev_sdk_replayer_get_info(void* session, int* info);
// Stops and frees the session; 0 (-1 from inside its own frame callback).
int dev_sdk_replayer_destroy(void* session);

#ifdef __cplusplus
}

#include <list>
#include <map>

// One record file of a day.
struct DAY_RECORD_INFO {
  char dir[48];
  char name[48];
  int32_t start_min;
  int32_t end_min;
  int32_t start_sec;
  int32_t end_sec;
};

typedef std::map<uint32_t, DAY_RECORD_INFO> DayRecordMap;

int GetHasRecordDateList(std::list<int32_t>* days);
int GetDayRecordInfo(int year, int month, int day, DayRecordMap* map);

static_assert(sizeof(RECORD_TIME_STAMP) == 8, "RECORD_TIME_STAMP is two 32-bit words");
#endif
