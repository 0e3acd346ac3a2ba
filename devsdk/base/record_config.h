// RecordConfig: storage, scheduled recording and the three trigger kinds.
#pragma once

#include "base/config_layout.h"
#include "base/time_span.h"

struct RecordCommon {
  int32_t LocalEnable;
  int32_t RemoteEnable;
  char StorageSequence[256];
  char MountParam[256];
  char StoragePolicy[32];
  int16_t timelapseEnable;
  int16_t RecordFileSize;
  int32_t recordFileKeeyDays;
};
CFG_LAYOUT(RecordCommon, 560);
CFG_OFFSET(RecordCommon, MountParam, 264);
CFG_OFFSET(RecordCommon, StoragePolicy, 520);
CFG_OFFSET(RecordCommon, timelapseEnable, 552);
CFG_OFFSET(RecordCommon, RecordFileSize, 554);
CFG_OFFSET(RecordCommon, recordFileKeeyDays, 556);

struct ScheduleRecord {
  int32_t Stream;
  char FileFormat[32];
  char MediaType[32];
  int32_t LocalStore;
  int32_t RemoteStore;
  TimeSpanList Spans;
  int32_t JpegInterval;
  int32_t FtpUpload;
  int32_t EmailUpload;
};
CFG_LAYOUT(ScheduleRecord, 4764);

struct RecordBlock {
  int32_t Stream;
  char FileFormat[32];
  char MediaType[32];
  int32_t PreRecordTime;
  int32_t RecordTime;
  int32_t LocalStore;
  int32_t RemoteStore;
  int32_t FtpUpload;
  int32_t EmailUpload;
  int32_t StopNoAlarm;
};
CFG_LAYOUT(RecordBlock, 96);
CFG_OFFSET(RecordBlock, PreRecordTime, 68);
CFG_OFFSET(RecordBlock, StopNoAlarm, 92);

struct CaptureBlock {
  int16_t PreTakeTime;
  int16_t sendoutInterval;
  int32_t TotalTakeTime;
  int32_t LocalStore;
  int32_t RemoteStore;
  int32_t FtpUpload;
  int32_t EmailUpload;
  int32_t StopNoAlarm;
  int32_t Stream;
};
CFG_LAYOUT(CaptureBlock, 32);
CFG_OFFSET(CaptureBlock, TotalTakeTime, 4);
CFG_OFFSET(CaptureBlock, Stream, 28);

struct RecordConfig {
  RecordCommon Common;
  ScheduleRecord Schedule;
  RecordBlock MotionDetectRecord;
  CaptureBlock MotionDetectCapture;
  RecordBlock InputAlarmRecord;
  CaptureBlock InputAlarmCapture;
  RecordBlock LinkdownRecord;
  CaptureBlock LinkdownCapture;
};
CFG_LAYOUT(RecordConfig, 5708);
CFG_OFFSET(RecordConfig, Schedule, 560);
CFG_OFFSET(RecordConfig, Schedule.FileFormat, 564);
CFG_OFFSET(RecordConfig, Schedule.MediaType, 596);
CFG_OFFSET(RecordConfig, Schedule.LocalStore, 628);
CFG_OFFSET(RecordConfig, Schedule.RemoteStore, 632);
CFG_OFFSET(RecordConfig, Schedule.Spans, 636);
CFG_OFFSET(RecordConfig, Schedule.JpegInterval, 5312);
CFG_OFFSET(RecordConfig, Schedule.FtpUpload, 5316);
CFG_OFFSET(RecordConfig, Schedule.EmailUpload, 5320);
CFG_OFFSET(RecordConfig, MotionDetectRecord, 5324);
CFG_OFFSET(RecordConfig, MotionDetectCapture, 5420);
CFG_OFFSET(RecordConfig, InputAlarmRecord, 5452);
CFG_OFFSET(RecordConfig, InputAlarmCapture, 5548);
CFG_OFFSET(RecordConfig, LinkdownRecord, 5580);
CFG_OFFSET(RecordConfig, LinkdownCapture, 5676);
