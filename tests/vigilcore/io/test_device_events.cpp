// The device event sink and capture requests: snapshot files settled and
// uploaded or announced, alarm marks for the IO thread, offline events,
// leftover snapshots, and the IO thread's snapshot key end to end.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "device_events.h"
#include "io_inputs.h"
#include "io_fixture.h"
#include "access_util.h"
#include "io_logic.h"
#include "service_double.h"
#include "writer_gaps.h"

namespace {

using Clock = std::chrono::steady_clock;
using iotest::SessionPeer;

const std::string kDir = "/tmp/oem/app";

void Append(const std::string& path, size_t n) {
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << std::string(n, 'j');
}

AlarmReportItem Event(int code, const std::string& data = "", int flag = 0, int level = 0) {
  AlarmReportItem ev{};
  ev.Year = 2025;
  ev.Month = 3;
  ev.Second = 7;
  ev.Alarm_code = code;
  ev.Alarm_flag = flag;
  ev.Alarm_level = level;
  snprintf(ev.Alarm_data, sizeof ev.Alarm_data, "%s", data.c_str());
  return ev;
}

CapReq Req(const std::string& name, const char* usr = kSendDelMark) {
  CapReq r;
  r.session = static_cast<int32_t>(kOwnUploadSession);
  r.fetchId = static_cast<int32_t>(kOwnUploadId);
  snprintf(r.name, sizeof r.name, "%s", name.c_str());
  snprintf(r.path, sizeof r.path, "%s/%s", kDir.c_str(), name.c_str());
  snprintf(r.post_evt_usr, sizeof r.post_evt_usr, "%s", usr);
  return r;
}

std::string Upload(const CapReq& r, int del = 1) {
  return "StartFtpUpload(" + std::to_string(r.fetchId) + "," + std::to_string(r.session) + ",1," +
         std::to_string(del) + "," + r.path + "," + r.name + ")";
}

size_t Pending(CAccessLib& lib) {
  std::lock_guard<std::mutex> lock(lib.reqCapMutex);
  return lib.reqCapList.size();
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDouble();
    if (s.ctx.accessUtil == nullptr) s.ctx.accessUtil = &util;
    mkdir("/tmp/oem", 0755);
    mkdir(kDir.c_str(), 0755);
    // Every case starts from an empty folder (the thread uploads leftovers).
    system("rm -rf /tmp/oem/app/*");
  }
  // A round of its own: a clean journal, a queued request and the file's
  // first piece.
  CapReq FreshRequest(const std::string& name, size_t firstPiece) {
    ResetDouble();
    const CapReq r = Req(name);
    remove(r.path);
    s.lib.QueueCapReq(r);
    Append(r.path, firstPiece);
    return r;
  }
  CAccessUtil util;
  SessionPeer s;
};

TEST(Settle, ThreeEqualReadingsOrTheBound) {
  struct Row {
    const char* what;
    std::vector<long long> sizes;
    std::vector<SettleResult> want;
  } rows[] = {
      {"empty ends after two readings", {0, 0}, {SettleResult::Wait, SettleResult::Empty}},
      {"stable file", {10, 10, 10}, {SettleResult::Wait, SettleResult::Wait, SettleResult::Ready}},
      {"growing then stable", {5, 9, 9, 9},
       {SettleResult::Wait, SettleResult::Wait, SettleResult::Wait, SettleResult::Ready}},
      {"shrunk to nothing", {5, 0, 0, 0},
       {SettleResult::Wait, SettleResult::Wait, SettleResult::Wait, SettleResult::Empty}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SettleState st;
    for (size_t i = 0; i < r.sizes.size(); ++i) {
      EXPECT_EQ(settle_step(st, r.sizes[i], 1000 + 50 * static_cast<uint32_t>(i)), r.want[i]) << i;
    }
  }
  // A file that never stops growing counts as empty at the bound.
  SettleState st;
  uint32_t t = 7;
  long long size = 0;
  SettleResult res = SettleResult::Wait;
  while (res == SettleResult::Wait && t < 20000) {
    res = settle_step(st, ++size, t);
    t += 50;
  }
  EXPECT_EQ(res, SettleResult::Empty);
  EXPECT_EQ(t - 50 - 7, kSettleLimitMs);
}

TEST_F(Events, GrowingSnapshotIsUploadedOnceSettled) {
  // Pieces 60 ms apart, the upload two 50-ms polls after the last one. A
  // round in which the loaded machine held the writer back for a whole
  // settle time (the file then did settle between pieces) says nothing
  // about the rule and is tried again.
  bool judged = false;
  std::string gaps;  // each round's widest, ms
  for (int round = 0; round < 10 && !judged; ++round) {
    SCOPED_TRACE(round);
    vctest::WriterGaps pieces(Clock::now());
    const CapReq r = FreshRequest("grow" + std::to_string(round) + ".jpeg", 1000);
    std::atomic<long long> lastPieceMs{0};
    const auto t0 = Clock::now();
    std::thread writer([&] {
      for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Stamped before the write: the file cannot have changed earlier.
        const Clock::time_point at = pieces.Before();
        Append(r.path, 1000);
        pieces.After();
        lastPieceMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - t0).count();
      }
    });
    AlarmReportItem ev = Event(kEventSnapshot, r.path);
    EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
    const long long doneMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    writer.join();
    EXPECT_EQ(Pending(s.lib), 0u);
    gaps += " " + std::to_string(pieces.WidestMs());
    if (pieces.WidestMs() >= 90) continue;
    judged = true;
    EXPECT_EQ(g_journal.Count("StartFtpUpload"), 1);
    EXPECT_TRUE(g_journal.Has(Upload(r)));
    EXPECT_GE(doneMs - lastPieceMs.load(), 100) << "two polling intervals after the last piece";
  }
  // A machine too loaded to write 60 ms apart cannot judge the rule.
  if (!judged) GTEST_SKIP() << "the writer never kept its 60-ms pace:" << gaps;
}

TEST_F(Events, UploadCases) {
  struct Row {
    const char* what;
    const char* usr;
    long long size;  // -1: no file
    bool eventForOtherPath;
    std::string upload;
    size_t pendingAfter;
  };
  const CapReq keep = Req("a.jpeg", "keep");
  Row rows[] = {
      {"empty file: request removed, no upload", kSendDelMark, 0, false, "", 0},
      {"missing file: removed", kSendDelMark, -1, false, "", 0},
      {"other path: nothing", kSendDelMark, 10, true, "", 1},
      {"delete flag only for sended_del", "keep", 10, false, Upload(keep, 0), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    {
      std::lock_guard<std::mutex> lock(s.lib.reqCapMutex);
      s.lib.reqCapList.clear();
    }
    const CapReq q = Req("a.jpeg", r.usr);
    remove(q.path);
    if (r.size >= 0) Append(q.path, static_cast<size_t>(r.size));
    s.lib.QueueCapReq(q);
    AlarmReportItem ev = Event(kEventSnapshot, r.eventForOtherPath ? "/tmp/oem/app/b.jpeg" : q.path);
    EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
    EXPECT_EQ(g_journal.Count("StartFtpUpload"), r.upload.empty() ? 0 : 1);
    if (!r.upload.empty()) {
      EXPECT_TRUE(g_journal.Has(r.upload));
    }
    EXPECT_EQ(Pending(s.lib), r.pendingAfter);
  }
}

TEST_F(Events, FifoAtTheSnapshotPathDoesNotHoldTheEventThread) {
  const CapReq r = Req("pipe.jpeg");
  remove(r.path);
  ASSERT_EQ(mkfifo(r.path, 0644), 0);
  s.lib.QueueCapReq(r);
  const auto t0 = Clock::now();
  AlarmReportItem ev = Event(kEventSnapshot, r.path);
  EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_FALSE(g_journal.Has("StartFtpUpload"));
  EXPECT_EQ(Pending(s.lib), 0u);
  remove(r.path);
}

TEST_F(Events, EverGrowingSnapshotIsGivenUpAtTheBound) {
  // A round in which the loaded machine starved the writer for a settle
  // time (the file then did look finished) is tried again.
  bool judged = false;
  std::string gaps;  // the writer's widest gap of each round, ms
  for (int round = 0; round < 3 && !judged; ++round) {
    SCOPED_TRACE(round);
    vctest::WriterGaps pieces(Clock::now());
    const CapReq r = FreshRequest("endless" + std::to_string(round) + ".jpeg", 100);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) {
        // Often: a writer starved for a settle period on a loaded machine
        // would make the file look finished.
        pieces.Before();
        Append(r.path, 100);
        pieces.After();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const auto t0 = Clock::now();
    AlarmReportItem ev = Event(kEventSnapshot, r.path);
    EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
    const auto done = Clock::now();
    const auto took = done - t0;
    stop = true;
    writer.join();
    // A writer starved from before the settle until the reader returned
    // sees the stop and ends without the piece that would show its gap.
    pieces.Until(done);
    EXPECT_EQ(Pending(s.lib), 0u);
    remove(r.path);
    gaps += " " + std::to_string(pieces.WidestMs());
    if (pieces.WidestMs() >= 90) continue;
    judged = true;
    // Given up after the 5 s that a snapshot may take to settle.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    EXPECT_FALSE(g_journal.Has("StartFtpUpload"));
  }
  // Later events are still taken.
  s.lib.m_bIoActive = 1;
  AlarmReportItem dev = Event(kEventDevAlarmStart);
  EXPECT_EQ(OnDeviceEvent(&dev, &s.lib), 0);
  EXPECT_EQ(s.lib.m_bDevAlarmStart.load(), 1);
  if (!judged) GTEST_SKIP() << "the writer was starved for a settle time in every round, widest gaps (ms):" << gaps;
}

// The list keeps the 16 newest requests; the oldest are dropped.
TEST_F(Events, RequestListIsBounded) {
  struct Case {
    int queued;
    size_t kept;
    const char* first;
  } cases[] = {{15, 15, "r0.jpeg"}, {16, 16, "r0.jpeg"}, {17, 16, "r1.jpeg"}, {20, 16, "r4.jpeg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    {
      std::lock_guard<std::mutex> lock(s.lib.reqCapMutex);
      s.lib.reqCapList.clear();
    }
    for (int i = 0; i < c.queued; ++i) s.lib.QueueCapReq(Req("r" + std::to_string(i) + ".jpeg"));
    std::lock_guard<std::mutex> lock(s.lib.reqCapMutex);
    ASSERT_EQ(s.lib.reqCapList.size(), c.kept);
    EXPECT_STREQ(s.lib.reqCapList.front().name, c.first);
    EXPECT_STREQ(s.lib.reqCapList.back().name, ("r" + std::to_string(c.queued - 1) + ".jpeg").c_str());
  }
}

TEST_F(Events, AlarmMarksForTheIoThread) {
  struct Row {
    AlarmReportItem ev;
    int ioActive;
    int result;
    int levelStart, levelEnd, level, devStart, devEnd;
  } rows[] = {
      {Event(kEventLevelAlarm, "", 1, 70), 1, 0, 1, 0, 70, 0, 0},
      {Event(kEventLevelAlarm, "", 0, 12), 1, 0, 0, 1, 12, 0, 0},
      {Event(kEventLevelAlarm, "", 2, 5), 1, 0, 0, 1, 5, 0, 0},
      {Event(kEventDevAlarmStart), 1, 0, 0, 0, 0, 1, 0},
      {Event(kEventDevAlarmEnd), 1, 0, 0, 0, 0, 0, 1},
      {Event(1), 1, 0, 0, 0, 0, 0, 0},
      {Event(kEventDevAlarmStart), 0, -1, 0, 0, 0, 0, 0},
      {Event(kEventLevelAlarm, "", 1, 70), 0, -1, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.ev.Alarm_code) + "/" + std::to_string(r.ev.Alarm_flag));
    CAccessLib& lib = s.lib;
    lib.m_bLevelAlarmStart = lib.m_bLevelAlarmEnd = lib.m_nLevelAlarmValue = 0;
    lib.m_bDevAlarmStart = lib.m_bDevAlarmEnd = 0;
    lib.m_bIoActive = r.ioActive;
    AlarmReportItem ev = r.ev;
    EXPECT_EQ(OnDeviceEvent(&ev, &lib), r.result);
    EXPECT_EQ(lib.m_bLevelAlarmStart.load(), r.levelStart);
    EXPECT_EQ(lib.m_bLevelAlarmEnd.load(), r.levelEnd);
    EXPECT_EQ(lib.m_nLevelAlarmValue.load(), r.level);
    EXPECT_EQ(lib.m_bDevAlarmStart.load(), r.devStart);
    EXPECT_EQ(lib.m_bDevAlarmEnd.load(), r.devEnd);
  }
  EXPECT_EQ(s.lib.DevAlarmEvent().Year, 2025) << "the event's time fields are kept";
  EXPECT_EQ(s.lib.LevelAlarmEvent().Second, 7);
}

TEST_F(Events, SyncReachedIsReportedAtOnce) {
  s.lib.SetSyncGuid("sync-guid-1");
  s.lib.m_bIoActive = 0;  // taken even then
  AlarmReportItem ev = Event(kEventSyncReached);
  EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
  accsim::Frame f;
  ASSERT_TRUE(s.Next(&f));
  EXPECT_EQ(SessionPeer::Ord(f), "sync_frm");
  std::string v;
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "tsk_guid", &v));
  EXPECT_EQ(v, "sync-guid-1");
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "ret", &v));
  EXPECT_EQ(v, "ok");
}

TEST_F(Events, OfflineEventsPlayTheErrorPromptButSnapshotsStillGoOut) {
  s.ctx.bDeviceOnline = 0;
  AlarmReportItem ev = Event(kEventDevAlarmStart);
  EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), -1);
  const auto lines = g_journal.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "dev_sdk_stop_audio_file");
  EXPECT_EQ(lines[1], std::string("dev_sdk_play_audio_file(") + kOfflineEventPrompt + ",5,0)");
  EXPECT_EQ(lines[2], "dev_sdk_control_led(100,2)");
  EXPECT_EQ(s.lib.m_bDevAlarmStart.load(), 0);

  const CapReq r = Req("off.jpeg");
  remove(r.path);
  Append(r.path, 50);
  s.lib.QueueCapReq(r);
  AlarmReportItem snap = Event(kEventSnapshot, r.path);
  EXPECT_EQ(OnDeviceEvent(&snap, &s.lib), 0);
  EXPECT_TRUE(g_journal.Has(Upload(r)));
}

TEST_F(Events, UnterminatedEventDataIsBounded) {
  AlarmReportItem ev = Event(kEventSnapshot);
  memset(ev.Alarm_data, 'x', sizeof ev.Alarm_data);  // no terminator
  s.lib.QueueCapReq(Req("x.jpeg"));
  EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
  EXPECT_EQ(Pending(s.lib), 1u);
}

TEST_F(Events, AnswerModeAnnouncesTheFileThenSendsIt) {
  CapReq r = Req("ans.jpeg");
  r.fetchId = 77;
  r.session = 9;
  snprintf(r.post_evt_svr, sizeof r.post_evt_svr, "%s", "svr-evt");
  remove(r.path);
  Append(r.path, 5);
  s.lib.QueueCapReq(r);
  s.lib.m_bCapAnswerMode = 1;
  AlarmReportItem ev = Event(kEventSnapshot, r.path);
  EXPECT_EQ(OnDeviceEvent(&ev, &s.lib), 0);
  accsim::Frame f;
  ASSERT_TRUE(s.Next(&f));
  // Mini-XML wraps long attribute lists: compare with the breaks as spaces.
  auto flat = [](std::string t) {
    for (char& c : t) c = c == '\n' ? ' ' : c;
    return t;
  };
  const std::string ret = flat(f.Text());
  EXPECT_NE(ret.find("<root ord=\"req_send_write_file_ret\" val=\"ans.jpeg\" size=\"5\" fetch_id=\"77\" "
                     "post_evt_svr=\"svr-evt\" post_evt_usr=\"sended_del\" ret=\"ok\""),
            std::string::npos)
      << ret;
  ASSERT_TRUE(s.Next(&f));
  EXPECT_NE(flat(f.Text()).find("<root ord=\"send_start\" sess=\"9\" ret=\"ok\" send_id=\"77\" name=\"ans.jpeg\""),
            std::string::npos)
      << f.Text();
  EXPECT_TRUE(g_journal.Has("StartDownloadFile(77,9," + std::string(r.path) + ")"));
  EXPECT_EQ(Pending(s.lib), 0u);
}

TEST_F(Events, AnswerModeEmptyFileAndOffline) {
  CapReq r = Req("empty.jpeg");
  remove(r.path);
  Append(r.path, 0);
  s.lib.QueueCapReq(r);
  EXPECT_EQ(s.lib.AnswerCapReq(r.path), 0);
  accsim::Frame f;
  ASSERT_TRUE(s.Next(&f));
  std::string v;
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "ret", &v));
  EXPECT_EQ(v, "empty_file");
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "size", &v));
  EXPECT_EQ(v, "0");
  EXPECT_FALSE(s.Next(&f, 200)) << "no send_start for an empty file";
  EXPECT_FALSE(g_journal.Has("StartDownloadFile"));
  EXPECT_EQ(Pending(s.lib), 0u);

  s.lib.QueueCapReq(r);
  s.ctx.bDeviceOnline = 0;
  EXPECT_EQ(s.lib.AnswerCapReq(r.path), -1);
  EXPECT_EQ(Pending(s.lib), 1u) << "offline: the request stays";
}

TEST_F(Events, LeftoverSnapshotsAreQueuedForUpload) {
  const std::string files[] = {"a.jpeg", "b.jpeg.ok", "c.txt"};
  for (const std::string& n : files) Append(kDir + "/" + n, 3);
  mkdir((kDir + "/x.jpeg").c_str(), 0755);
  EXPECT_EQ(s.lib.ScanJpegFiles(), 1);
  EXPECT_EQ(g_journal.Count("StartFtpUpload"), 1);
  EXPECT_TRUE(g_journal.Has("StartFtpUpload(" + std::to_string(static_cast<int32_t>(kOwnUploadId)) + "," +
                            std::to_string(static_cast<int32_t>(kOwnUploadSession)) +
                            ",1,1,/tmp/oem/app/a.jpeg,a.jpeg)"));
  for (const std::string& n : files) remove((kDir + "/" + n).c_str());
  rmdir((kDir + "/x.jpeg").c_str());
}

// The IO thread's snapshot key end to end: the snapshot request, the
// written-file event from another thread, the upload and the key report.
TEST_F(Events, SnapshotKeyThroughTheIoThread) {
  s.ctx.IOSnapEna = 1;
  snprintf(s.ctx.ftpIp, sizeof s.ctx.ftpIp, "%s", "192.168.1.1");
  std::thread eventThread;
  std::string snapPath;
  g_double.onSnap = [&](const char* dir, const char* name) {
    snapPath = std::string(dir) + "/" + name;
    remove(snapPath.c_str());
    Append(snapPath, 300);
    eventThread = std::thread([this, path = snapPath] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      AlarmReportItem ev = Event(kEventSnapshot, path);
      OnDeviceEvent(&ev, &s.lib);
    });
  };
  // Input 2 down from the first pass on (the double's words are set before
  // the thread reads them).
  g_double.ioIn[1] = 1;
  std::thread io([this] { read_io_thread(&s.lib); });
  accsim::Frame f;
  ASSERT_TRUE(s.Next(&f, 3000));
  EXPECT_EQ(SessionPeer::Ord(f), "alarm_event");
  std::string v;
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "ch", &v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(accsim::XmlAttr(f.Text(), "post_evt_usr", &v));
  EXPECT_EQ(v, "cap_pic_upload_ftp");
  for (int i = 0; i < 100 && g_journal.Count("StartFtpUpload") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  s.lib.m_bStop = 1;
  s.lib.WakeAll();
  io.join();
  if (eventThread.joinable()) eventThread.join();
  ASSERT_FALSE(snapPath.empty());
  const std::string name = snapPath.substr(kDir.size() + 1);
  EXPECT_EQ(name.size(), strlen("20250304050607.jpeg"));
  EXPECT_TRUE(g_journal.Has("dev_sdk_snap_jpeg_file(0,4,/tmp/oem/app," + name + ")"));
  EXPECT_TRUE(g_journal.Has(std::string("dev_sdk_play_audio_file(") + kCapturePrompt + ",1,0)"));
  EXPECT_TRUE(g_journal.Has("StartFtpUpload(" + std::to_string(static_cast<int32_t>(kOwnUploadId)) + "," +
                            std::to_string(static_cast<int32_t>(kOwnUploadSession)) + ",1,1," + snapPath +
                            "," + name + ")"));
  EXPECT_EQ(s.lib.m_bIoActive.load(), 0);
  remove(snapPath.c_str());
}

}  // namespace
