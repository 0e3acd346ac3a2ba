// The alarm service's IO side as a whole: the Vigilcore program on the real
// device library against fwsim (main control, media, aux) and accsim. The
// fake GPIO tree is the unit's pads: the test presses keys by writing the
// input pads (active low) and watches the output pads' edges. Also the
// firmware's device events pushed by the aux service, the snapshot key, and
// the RS485 pass-through on the sandbox's pty.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_io_unit.h"
#include "accsim.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "gpio_watch.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"
#include "stream_service.h"
#include "writer_gaps.h"

namespace {

using namespace e2e;

class E2eIo : public E2eUnit {};

const std::string kPlay305 = "\"cmd\":305";

// The door key rings: the calling prompt, the call volumes, the key report;
// a press while ringing ends the call with stop_task. With IO2CancelEna 1 a
// second key reports its press and its release.
TEST_F(E2eIo, DoorKeyRingsAndSecondKeyReports) {
  StartUnit("IO2CancelEna=1\nnormalCapVol=61\ncallingPlayVol=72\n");
  size_t from = srv_->FrameCount();
  size_t media = Media().journal().Lines().size(), main = Main().journal().Lines().size();
  Key(1, true);
  accsim::Frame ev;
  ASSERT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "0"}, {"val", "1"}}, 2000, &ev)) << OutTail();
  EXPECT_TRUE(WaitLine(Media(), media, {kPlay305, "\"path\":\"/tmp/oem/mp3/tcalling.mp3\""}, 1000));
  std::string set;
  ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":527"}, 1000, &set)) << "the call volumes";
  EXPECT_NE(set.find("61"), std::string::npos) << set;
  Key(1, false);
  Sleep(400);

  // Pressed again while ringing: the ring ends, the server is told.
  from = srv_->FrameCount();
  media = Media().journal().Lines().size();
  Key(1, true);
  EXPECT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "stop_task"); }, 2000, nullptr, from))
      << OutTail();
  EXPECT_TRUE(WaitLine(Media(), media, {"\"cmd\":306"}, 1000)) << "the calling prompt stops";
  Key(1, false);
  Sleep(400);
  EXPECT_TRUE(Events(from).empty()) << "the cancel is no key report";

  from = srv_->FrameCount();
  Key(3, true);
  EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "2"}, {"val", "1"}}, 2000)) << OutTail();
  Key(3, false);
  EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "2"}, {"val", "0"}}, 2000)) << OutTail();
}

// IO2CancelEna 0: the second key is a call key (it rings and reports), its
// release says nothing. io3TimerVle 3: the door key drives output 3 for 3 s,
// and a second press meanwhile does not restart the timer.
TEST_F(E2eIo, CallKeyAndTimedOutput) {
  StartUnit("IO2CancelEna=0\nio3TimerEna=1\nio3TimerVle=3\nio_out3=0\n");
  vctest::GpioWatch watch({kOutput3Pad});
  ASSERT_TRUE(watch.Start());
  const int64_t t0 = vctest::MonoMs();
  Key(1, true);
  Sleep(400);
  Key(1, false);
  Sleep(600);
  Key(1, true);  // while the output is on
  // On a loaded machine the sleeps may last far longer: the timer is judged
  // only when the second press came well inside the output's 3 s.
  const int64_t secondPressAfterMs = vctest::MonoMs() - t0;
  Sleep(400);
  Key(1, false);
  if (secondPressAfterMs > 2000)
    GTEST_SKIP() << "the second press came " << secondPressAfterMs << " ms after the first";
  // Off 3 s after it came on; under qemu-arm the counted passes run longer.
  for (int waited = 0; waited < (e2e::product::Qemu() ? 5000 : 3000) && watch.Edges(kOutput3Pad).size() < 2;
       waited += 100)
    Sleep(100);
  Sleep(200);  // no third edge
  const std::vector<vctest::GpioEdge> edges = watch.Edges(kOutput3Pad);
  ASSERT_EQ(edges.size(), 2u) << OutTail();
  EXPECT_EQ(edges[0].value, 1);
  EXPECT_LT(edges[0].ms - t0, 600) << "on within a pass or two";
  EXPECT_EQ(edges[1].value, 0);
  // The timer counts passes: under qemu-arm each pass takes longer.
  EXPECT_NEAR(static_cast<double>(edges[1].ms - edges[0].ms), 3000.0, e2e::product::Qemu() ? 750.0 : 250.0)
      << "3 s, give or take a pass";

  // The two presses rang and cancelled: the unit is idle again.
  const size_t from = srv_->FrameCount();
  const size_t media = Media().journal().Lines().size();
  Key(3, true);
  EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "2"}, {"val", "1"}}, 2000)) << OutTail();
  EXPECT_TRUE(WaitLine(Media(), media, {kPlay305, "tcalling.mp3"}, 1000)) << "the second key rings";
  Key(3, false);
  Sleep(600);
  for (const accsim::Frame& f : Events(from)) EXPECT_NE(Attr(f, "val"), "0") << "no release report";
}

// The PlatformConfig's Enable word, read when the IO thread starts: while
// it is set the keys drive no calls. The first key then sends nothing, and a
// second key (a call key with IO2CancelEna 0) only reports its press.
TEST_F(E2eIo, PlatformEnableKeepsTheKeysFromCalls) {
  struct Row {
    int enable;
    bool secondRings;      // the second key rings as a call key
    bool firstStopsTask;   // the first key then ends that call
  } rows[] = {{1, false, false}, {0, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE("Enable " + std::to_string(r.enable));
    std::ofstream(std::string(kFixtures) + "/main/650.xml", std::ios::trunc)
        << "<PlatformConfig>\r\n<OrliskConfig Enable=\"" << r.enable
        << "\" Server=\"\" Port=\"0\" Username=\"\" Password=\"\" PlayTone=\"0\" InRingTimes=\"1\" "
           "reserved=\"1\"/>\r\n</PlatformConfig>\r\n";
    const size_t main0 = Main().journal().Lines().size();
    StartUnit("IO2CancelEna=0\n");
    EXPECT_TRUE(WaitLine(Main(), main0, {"\"event\":\"req\"", "\"cmd\":650"}, 1000)) << "the part is read";

    size_t from = srv_->FrameCount();
    size_t media = Media().journal().Lines().size();
    Key(3, true);
    EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "2"}, {"val", "1"}}, 2000)) << OutTail();
    EXPECT_EQ(WaitLine(Media(), media, {kPlay305, "tcalling.mp3"}, r.secondRings ? 1000 : 300), r.secondRings);
    Key(3, false);
    Sleep(r.secondRings ? 2400 : 400);  // a ring: some passes of its time-out

    from = srv_->FrameCount();
    media = Media().journal().Lines().size();
    Key(1, true);
    const bool stopped =
        srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "stop_task"); }, r.firstStopsTask ? 2000 : 1200,
                        nullptr, from);
    EXPECT_EQ(stopped, r.firstStopsTask) << OutTail();
    Key(1, false);
    Sleep(300);
    EXPECT_TRUE(Events(from).empty()) << "the first key reports nothing here";
    EXPECT_EQ(Count(Media(), media, {kPlay305, "tcalling.mp3"}), 0u) << "and rings nothing";
    StopUnit();
    if (!r.secondRings) continue;
    // The ring's time-out counts 300 passes of 200 ms down, one a pass: its
    // pace here, so that the 60 s need not be waited for (the step at 0, the
    // busy prompt, is the IO pass's own test).
    const std::string out = vctest::ReadFile(kOut);
    const std::regex tick("pAccessLib->m_nAlarmTimeout=([0-9]+), ([0-9]+)");
    std::vector<std::pair<long, long>> ticks;
    for (std::sregex_iterator it(out.begin(), out.end(), tick), end; it != end; ++it)
      ticks.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
    ASSERT_GE(ticks.size(), 8u) << OutTail();
    EXPECT_EQ(ticks[0].first, 299);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].first, ticks[i - 1].first - 1);
    const double pass = static_cast<double>(ticks.back().second - ticks[0].second) / (ticks.size() - 1);
    EXPECT_GE(pass, 195.0);
    EXPECT_LE(pass, e2e::product::Qemu() ? 300.0 : 240.0) << "a pass of 200 ms and its work";
  }
  unlink((std::string(kFixtures) + "/main/650.xml").c_str());
}

// IOSnapEna 1: a second key takes a snapshot (command 1043 with a time-stamp
// name in /tmp/oem/app, the capture prompt); a press within 2 s is refused.
// Level alarms still reach the server while the snapshot key is on.
TEST_F(E2eIo, SnapshotKeyAndLevelAlarm) {
  StartUnit("IOSnapEna=1\nftpIp=192.168.1.100\n");
  size_t main = Main().journal().Lines().size();
  size_t media = Media().journal().Lines().size();
  const size_t from = srv_->FrameCount();
  const int64_t firstPress = vctest::MonoMs();
  Key(2, true);
  std::string req;
  ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1043"}, 2000, &req)) << OutTail();
  std::smatch m;
  EXPECT_TRUE(std::regex_search(req, m, std::regex("\"dir\":\"/tmp/oem/app/?\""))) << req;
  EXPECT_TRUE(std::regex_search(req, m, std::regex("\"file\":\"20[0-9]{12}\\.jpeg\""))) << req;
  EXPECT_TRUE(WaitLine(Media(), media, {kPlay305, "\"path\":\"/tmp/oem/mp3/cap.mp3\""}, 1000));
  EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "1"}, {"val", "1"}}, 2000));
  Key(2, false);
  Sleep(400);
  Key(2, true);  // within 2 s of the first
  // The waits above may take their time on a loaded machine: the refusal is
  // judged only when the second press came well inside the 2 s (room left
  // for the unit's 200-ms input poll).
  const int64_t secondPressAfterMs = vctest::MonoMs() - firstPress;
  Sleep(600);
  Key(2, false);
  std::string unjudged;
  if (secondPressAfterMs <= 1500) {
    EXPECT_EQ(Count(Main(), main, {"\"event\":\"req\"", "\"cmd\":1043"}), 1u) << "the second press is refused";
  } else {
    unjudged = "the second press came " + std::to_string(secondPressAfterMs) + " ms after the first";
  }

  const size_t lv = srv_->FrameCount();
  // Pushed again until taken (a loaded machine may drop the first push's
  // turn); a level reported twice is still the level.
  bool over = false;
  for (int i = 0; i < 4 && !over; ++i) {
    Push("29:1:level=7");
    over = WaitEvent(lv, {{"tp", "3"}, {"val", "7"}}, 2000);
  }
  EXPECT_TRUE(over) << OutTail();
  Push("29:0:level=0");
  EXPECT_TRUE(WaitEvent(lv, {{"tp", "3"}, {"val", "0"}}, 5000)) << OutTail();
  if (!unjudged.empty()) GTEST_SKIP() << unjudged;
}

// Device alarms from the firmware (codes 14 and 33) with motionAlarmPeriod
// 10: two starts 2 s apart and an end 3 s later give one start report and an
// end about 10 s after the second start. With period 0 no end is reported.
TEST_F(E2eIo, DeviceAlarmPeriod) {
  struct Case {
    int period;
    bool endReported;
  } cases[] = {{10, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    StartUnit("motionAlarmPeriod=" + std::to_string(c.period) + "\n");
    const size_t from = srv_->FrameCount();
    // Pushed again until the unit's event sink is in place (it follows the
    // aux login); a start taken twice is still one report.
    bool started = false;
    for (int i = 0; i < 8 && !started; ++i) {
      Push("14:1:");
      started = WaitEvent(from, {{"tp", "1"}, {"val", "1"}}, 750);
    }
    ASSERT_TRUE(started) << OutTail();
    Sleep(2000);
    const int64_t second = vctest::MonoMs();
    Push("14:1:");
    Sleep(3000);
    Push("33:0:");
    const int wait = c.endReported ? 9000 : 1500;
    accsim::Frame end;
    const bool got = WaitEvent(from, {{"tp", "1"}, {"val", "0"}}, wait, &end);
    EXPECT_EQ(got, c.endReported) << OutTail();
    if (got) {
      EXPECT_NEAR(static_cast<double>(vctest::MonoMs() - second), 10000.0, 700.0);
    }
    size_t starts = 0;
    for (const accsim::Frame& f : Events(from)) starts += Attr(f, "tp") == "1" && Attr(f, "val") == "1";
    EXPECT_EQ(starts, 1u) << "the second start extends the first";
    StopUnit();
  }
}

// Code 1 puts outputs 1-3 back to the settings' rest values. Offline, a
// device event plays the error prompt five times and flashes the LED
// (GPIO 100, shared with output 4) once a second.
TEST_F(E2eIo, OutputResetAndOfflineEvent) {
  StartUnit("io_out1=1\nio_out2=0\nio_out3=1\n");
  const int pads[3] = {63, 18, 19};
  ASSERT_TRUE(vctest::SetGpio(pads[0], 0) && vctest::SetGpio(pads[1], 1) && vctest::SetGpio(pads[2], 0));
  const int rest[3] = {1, 0, 1};
  auto atRest = [&] {
    for (int i = 0; i < 3; ++i)
      if (vctest::GetGpio(pads[i]) != rest[i]) return false;
    return true;
  };
  // Pushed again until the unit's event sink is in place (it follows the
  // aux login, which a loaded machine may not have reached yet).
  for (int round = 0; round < 8 && !atRest(); ++round) {
    Push("1:0:");
    for (int i = 0; i < 20 && !atRest(); ++i) Sleep(50);
  }
  EXPECT_TRUE(atRest()) << OutTail();

  StopUnit();

  // No access server: the unit never gets online, its device side runs.
  srv_->Stop();
  const size_t aux = Aux().journal().Lines().size();
  SpawnUnit("");
  ASSERT_TRUE(WaitLine(Aux(), aux, {"\"event\":\"login\""}, 20000)) << OutTail();
  Sleep(500);
  const size_t media = Media().journal().Lines().size();
  // Pushed again until the unit's event sink is in place (it follows the
  // aux login).
  std::string play;
  bool played = false;
  for (int i = 0; i < 8 && !played; ++i) {
    Push("14:1:");
    played = WaitLine(Media(), media, {kPlay305, "terror.mp3"}, 1000, &play);
  }
  EXPECT_TRUE(played) << OutTail();
  EXPECT_EQ(fwtest::JsonInt(play, "times"), 5) << play;
  // Edges from when every pushed event is surely handled: a late one
  // starts the flashing again and would shorten one period.
  Sleep(1000);
  vctest::GpioWatch led({100});
  ASSERT_TRUE(led.Start());
  Sleep(5600);
  led.Stop();
  const std::vector<vctest::GpioEdge> edges = led.Edges(100);
  ASSERT_GE(edges.size(), 4u) << OutTail();
  // Each edge is a shell line of the unit's, and the watcher stamps it when
  // it is scheduled: on a loaded machine one late edge lengthens one
  // interval and shortens the next by as much. Each interval only tells a
  // second from half or twice that; their mean holds the pace.
  std::string intervals;
  for (size_t i = 1; i < edges.size(); ++i) {
    const double ms = static_cast<double>(edges[i].ms - edges[i - 1].ms);
    intervals += " " + std::to_string(static_cast<long long>(ms));
    EXPECT_NEAR(ms, 1000.0, 250.0) << "interval " << i;
  }
  const double mean = static_cast<double>(edges.back().ms - edges.front().ms) / static_cast<double>(edges.size() - 1);
  EXPECT_NEAR(mean, 1000.0, 60.0) << "intervals, ms:" << intervals;
  StopUnit();
  RestartServer();  // for the tests after this one
}

// ---------------------------------------------------------------- snapshots

// The unit's FTP script, replaced by a recorder: its arguments and the
// boot-clock time it ran, one file per run.
const char kFtpRecorder[] =
    "#!/bin/sh\n"
    "n=$(ls /tmp/e2e-ftp | wc -l)\n"
    "{ cut -d' ' -f1 /proc/uptime; printf '%s\\n' \"$@\"; } > /tmp/e2e-ftp/run$n\n";

std::vector<std::string> FtpRuns() {
  std::vector<std::string> runs;
  for (int i = 0;; ++i) {
    const std::string r = vctest::ReadFile("/tmp/e2e-ftp/run" + std::to_string(i));
    if (r.empty()) break;
    runs.push_back(r);
  }
  return runs;
}

// Snapshots the firmware reports (code 23): a picture is uploaded once it
// stopped growing for 100 ms and removed after the script ended; an empty
// picture, a report for another path and a picture that never settles are
// not uploaded, and alarms after the last one still arrive. At start the
// pictures left in /tmp/oem/app are uploaded, not the .ok marks or folders.
TEST_F(E2eIo, SnapshotsUploadedOnceSettled) {
  mkdir("/tmp/e2e-ftp", 0755);
  // Only this test's pictures: earlier snapshots would be uploaded first.
  ASSERT_EQ(system("rm -f /tmp/oem/app/*.jpeg /tmp/e2e-ftp/*"), 0);
  std::ofstream("/tmp/oem/app/ftp_up.sh") << kFtpRecorder;
  chmod("/tmp/oem/app/ftp_up.sh", 0755);
  std::ofstream("/tmp/oem/app/a.jpeg") << "left over";
  std::ofstream("/tmp/oem/app/b.jpeg.ok") << "";
  mkdir("/tmp/oem/app/x.jpeg", 0755);
  StartUnit("IOSnapEna=1\nftpIp=192.168.1.100\nftpPort=2121\nftpUser=cam\nftpPwd=Pw-e2e-93\nftpPath=/up\n");
  for (int i = 0; i < 50 && FtpRuns().empty(); ++i) Sleep(100);
  Sleep(300);
  std::vector<std::string> runs = FtpRuns();
  ASSERT_EQ(runs.size(), 1u) << OutTail();
  // The unit's own upload of a leftover: its name, deleted once sent.
  EXPECT_NE(runs[0].find("\na.jpeg\n"), std::string::npos) << runs[0];
  for (int i = 0; i < 20 && access("/tmp/oem/app/a.jpeg", F_OK) == 0; ++i) Sleep(50);
  EXPECT_EQ(access("/tmp/oem/app/a.jpeg", F_OK), -1) << "deleted after sending";
  EXPECT_NE(access("/tmp/oem/app/b.jpeg.ok", F_OK), -1);
  EXPECT_NE(access("/tmp/oem/app/x.jpeg", F_OK), -1);

  struct Case {
    const char* fault;  // fwsim main's fault line for the command, "" = none
    bool uploaded;
    int waitMs;
  } cases[] = {{"", true, 3000},
               {"snap-empty cmd=1043", false, 1500},
               {"snap-other-path cmd=1043", false, 1500},
               {"snap-grows cmd=1043", false, 6500}};
  std::string uploaded;  // the name of the snapshot the script sent
  std::string unjudged;  // why the growing picture was not judged
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const bool grows = std::string(c.fault).find("grows") != std::string::npos;
    std::ofstream(kMainControl) << c.fault << "\n";
    const size_t main = Main().journal().Lines().size(), media = Media().journal().Lines().size();
    const size_t before = FtpRuns().size(), from = srv_->FrameCount();
    Key(2, true);
    std::string req;
    ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1043"}, 2000, &req)) << OutTail();
    Key(2, false);
    if (grows) {
      Sleep(1000);
      Push("29:1:level=4");
    }
    for (int waited = 0; waited < c.waitMs && FtpRuns().size() == before; waited += 50) Sleep(50);
    runs = FtpRuns();
    // A writer that a loaded machine held back for 90 ms or more made the
    // growing picture look settled for two of the unit's 50-ms polls: its
    // upload then says nothing about the rule.
    // A writer held back across the unit's polls journals its gap only
    // with its next piece: after an upload, it is given time for that.
    long long stalled = 0;  // the writer's widest gap, ms
    for (int waited = 0; grows && stalled < 90; waited += 50) {
      const std::vector<std::string> lines = Main().journal().Lines();
      for (size_t i = main; i < lines.size(); ++i)
        if (fwtest::Has(lines[i], {"\"event\":\"snap_gap\""}))
          stalled = std::max<long long>(stalled, fwtest::JsonInt(lines[i], "ms"));
      if (runs.size() == before || waited >= 2000) break;
      Sleep(50);
    }
    if (runs.size() > before && stalled >= 90) {
      unjudged = "the growing picture's writer stalled for " + std::to_string(stalled) + " ms";
    } else {
      EXPECT_EQ(runs.size(), before + (c.uploaded ? 1 : 0)) << OutTail();
    }
    if (c.uploaded && runs.size() > before) {
      const std::string& run = runs.back();
      std::smatch m;
      ASSERT_TRUE(std::regex_search(req, m, std::regex("\"file\":\"([0-9]+\\.jpeg)\"")));
      const std::string name = m[1];
      uploaded = name;
      EXPECT_NE(run.find("\n" + name + "\n"), std::string::npos) << run;
      EXPECT_NE(run.find("\nPw-e2e-93\n"), std::string::npos) << "the script gets the password";
      // The script started no sooner than 100 ms after the last piece.
      std::string last;
      ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"snap_piece\"", "\"piece\":2"}, 100, &last));
      const double ranMs = std::stod(run.substr(0, run.find('\n'))) * 1000.0;
      EXPECT_GE(ranMs - static_cast<double>(fwtest::JsonInt(last, "mono_ms")), 90.0) << run << last;
      EXPECT_TRUE(WaitLine(Media(), media, {kPlay305, "suc.mp3"}, 2000)) << OutTail();
      Sleep(200);
      EXPECT_EQ(access(("/tmp/oem/app/" + name).c_str(), F_OK), -1) << "removed after the upload";
    }
    if (grows) {
      EXPECT_TRUE(WaitEvent(from, {{"tp", "3"}, {"val", "4"}}, 3000)) << "alarms go on after the bound";
    }
    Sleep(2100);  // the snapshot key's busy time
  }
  std::ofstream(kMainControl) << "";
  StopUnit();
  const std::string out = vctest::ReadFile(kOut);
  EXPECT_EQ(out.find("Pw-e2e-93"), std::string::npos) << "the password is never printed";
  // The uploads' paths: the leftover's and the snapshot request's.
  EXPECT_NE(out.find("SendJpegData To FTPServer First=/tmp/oem/app/a.jpeg\n"), std::string::npos);
  EXPECT_NE(out.find("open file /tmp/oem/app/" + uploaded + " ok\n"), std::string::npos) << uploaded;
  if (!unjudged.empty()) GTEST_SKIP() << unjudged;
}

// ---------------------------------------------------------------- IO-alarm packet

// A TCP listener on the network side; records what each connection sent.
class PeerListener {
 public:
  // reset: every connection is accepted and reset at once, nothing read.
  explicit PeerListener(bool reset = false) : reset_(reset) {}
  bool Listen(const char* addr, int port) {
    bool ok = false;
    vctest::OnPeerSide([&] {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, addr, &sa.sin_addr);
      ok = bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 4) == 0;
    });
    if (!ok) return false;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        if (reset_) {
          linger lg{1, 0};
          setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
          close(c);
          ++resets_;
          continue;
        }
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = recv(c, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
        close(c);
        std::lock_guard<std::mutex> lock(mu_);
        conns_.push_back(got);
      }
    });
    return true;
  }
  ~PeerListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::vector<std::string> Connections() {
    std::lock_guard<std::mutex> lock(mu_);
    return conns_;
  }
  int Resets() const { return resets_.load(); }

 private:
  const bool reset_;
  std::atomic<int> resets_{0};
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> conns_;
};

// The door key sends the 40-byte packet to the IO-alarm peer: the name cut
// to 32 bytes, the checksum as the peer computes it; a port of 1000 or an
// address of 6 characters sends nothing.
TEST_F(E2eIo, IoAlarmPacket) {
  const std::string longName(40, 'n');
  struct Case {
    std::string devname, url;
    int port;
    bool sent;
  } cases[] = {{"door", "192.168.1.101", 5000, true},
               {longName, "192.168.1.101", 5000, true},
               {"door", "192.168.1.101", 1000, false},
               {"door", "1.2.34", 5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devname + " " + c.url + ":" + std::to_string(c.port));
    PeerListener peer;
    ASSERT_TRUE(peer.Listen("192.168.1.101", c.port == 1000 ? 1000 : 5000));
    StartUnit("IOAlarmEna=1\nIOAlarmUrl=" + c.url + "\nIOAlarmPort=" + std::to_string(c.port) +
              "\ndevname=" + c.devname + "\n");
    Key(1, true);
    Sleep(300);
    Key(1, false);
    for (int i = 0; i < 40 && peer.Connections().empty(); ++i) Sleep(50);
    if (c.sent) Sleep(1500);  // the notifier closes after a second
    const std::vector<std::string> conns = peer.Connections();
    if (!c.sent) {
      EXPECT_TRUE(conns.empty());
      StopUnit();
      continue;
    }
    ASSERT_EQ(conns.size(), 1u) << OutTail();
    const std::string& b = conns[0];
    ASSERT_EQ(b.size(), 40u);
    const std::string name = c.devname.substr(0, 32);
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(b[1]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(b[2]) | static_cast<uint8_t>(b[3]) << 8, 100);
    EXPECT_EQ(static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8, static_cast<int>(name.size()));
    EXPECT_EQ(b.substr(6, 32), name + std::string(32 - name.size(), '\0'));
    EXPECT_EQ(static_cast<uint8_t>(b[38]), 0xFE);
    unsigned sum = 0;
    for (int i = 0; i < 39; ++i) sum += static_cast<uint8_t>(b[i]);
    EXPECT_EQ(static_cast<uint8_t>(b[39]), sum & 0xFF);
    StopUnit();
  }
}

// The peer absent for 3 s: the notifier keeps trying (a second key meanwhile
// starts no second one) and sends the packet once, whole, when the peer is
// up. A peer that resets at accept: the notifier gives up within its bound,
// and the next key notifies again.
TEST_F(E2eIo, IoAlarmPeerAbsentThenResetting) {
  StartUnit("IOAlarmEna=1\nIOAlarmUrl=192.168.1.101\nIOAlarmPort=5000\ndevname=door\n");
  // Held over two passes of the 200-ms input poll, so no pass misses it.
  const auto press = [] {
    Key(1, true);
    Sleep(450);
    Key(1, false);
    Sleep(300);
  };
  press();
  Sleep(1200);
  press();
  Sleep(1500);
  {
    PeerListener peer;
    ASSERT_TRUE(peer.Listen("192.168.1.101", 5000));
    for (int i = 0; i < 60 && peer.Connections().empty(); ++i) Sleep(50);
    Sleep(2500);  // a second notifier would have connected by now
    const std::vector<std::string> conns = peer.Connections();
    ASSERT_EQ(conns.size(), 1u) << OutTail();
    EXPECT_EQ(conns[0].size(), 40u) << "the packet once, no bytes repeated";
    EXPECT_EQ(conns[0].substr(6, 4), "door");
  }
  {
    PeerListener resetting(true);
    ASSERT_TRUE(resetting.Listen("192.168.1.101", 5000));
    press();
    for (int i = 0; i < 60 && resetting.Resets() == 0; ++i) Sleep(50);
    ASSERT_GE(resetting.Resets(), 1) << OutTail();
  }
  PeerListener peer;
  ASSERT_TRUE(peer.Listen("192.168.1.101", 5000));
  // Keys until one notifies: a notifier still running refuses them.
  const int64_t t0 = vctest::MonoMs();
  while (peer.Connections().empty() && vctest::MonoMs() - t0 < 8000) {
    press();
    for (int i = 0; i < 4 && peer.Connections().empty(); ++i) Sleep(100);
  }
  ASSERT_FALSE(peer.Connections().empty()) << "the notifier never ended\n" << OutTail();
  EXPECT_LT(vctest::MonoMs() - t0, 6000) << "ended within its bound";
  EXPECT_EQ(peer.Connections()[0].size(), 40u);
}

// ---------------------------------------------------------------- RS485

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The peer end of the unit's RS485 port, raw.
class SerialPeer {
 public:
  SerialPeer() {
    fd_ = open("/dev/ttyS2-peer", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct termios t;
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~SerialPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Reads until `n` bytes came or `ms` passed.
  std::string Read(size_t n, int ms) {
    std::string out;
    const int64_t end = vctest::MonoMs() + ms;
    while (out.size() < n && vctest::MonoMs() < end) {
      char buf[512];
      const ssize_t k = read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (k > 0) out.append(buf, static_cast<size_t>(k));
      else Sleep(2);
    }
    return out;
  }
  void Write(const std::string& s) { ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

 private:
  int fd_ = -1;
};

accsim::Bytes AsBytes(const std::string& s) { return accsim::Bytes(s.begin(), s.end()); }

int SendXd(accsim::AccServer& srv, const std::string& data) {
  return srv.Send(accsim::EncodeData("xd", kDevid, "<root ord=\"transparent\" serialport=\"2\"/>", AsBytes(data)));
}

// The pass-through: the port is set up as the serialRate row says, a
// request's binary bytes reach the port byte for byte, an answer arriving in
// pieces returns as one xd frame, a long answer is cut at 256 bytes and its
// rest never reaches the next request, silence sends nothing.
TEST_F(E2eIo, Rs485PassThrough) {
  // What the open must change (a pty keeps no parity or character size).
  ASSERT_EQ(system("stty -F /dev/ttyS2 19200 icanon echo opost"), 0);
  SerialPeer peer;
  ASSERT_TRUE(peer.ok());
  StartUnit("serialRate=1234\n");
  // The port opens after the registration (the thread looks every 500 ms).
  std::string settings;
  for (int i = 0; i < 30; ++i) {
    settings = Shell("stty -F /dev/ttyS2 -a");
    if (settings.find("speed 9600") != std::string::npos) break;
    Sleep(100);
  }
  EXPECT_NE(settings.find("speed 9600 baud"), std::string::npos) << settings;
  std::vector<std::string> words;
  {
    std::istringstream in(settings);
    std::string w;
    while (in >> w) words.push_back(w);
  }
  for (const char* flag : {"cs8", "-parenb", "-cstopb", "clocal", "cread", "-icanon", "-echo", "-opost", "-isig"})
    EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << flag << "\n" << settings;

  std::string request;
  for (int i = 0; i < 256; ++i) request += static_cast<char>(i);  // NULs included
  const std::string answer = std::string("\x01\x00\x02", 3) + "answer in three pieces";
  // The answer in 9-byte pieces 5 ms apart. The unit ends an answer after
  // 20 ms of silence: a round in which the loaded machine held a piece back
  // for 15 ms or more (the unit then rightly sent the answer cut) says
  // nothing about reading an answer whole and is tried again. The pieces
  // reach the unit's side of the pty through the kernel's flip-buffer work,
  // which a loaded machine can hold back too without the writer seeing it:
  // an answer cut exactly after a piece is tried again as well, and only
  // when every round of kept pace came so cut does the case fail.
  size_t from = 0;
  accsim::Frame xd;
  bool judged = false;
  int cutAtPiece = 0;  // rounds of kept pace whose answer ended after a piece
  std::string gaps;  // each round's widest, ms
  for (int round = 0; round < 5 && !judged; ++round) {
    SCOPED_TRACE(round);
    from = srv_->FrameCount();
    ASSERT_EQ(SendXd(*srv_, request), 0);
    ASSERT_EQ(peer.Read(256, 3000), request);
    vctest::WriterGaps pieces;
    for (size_t i = 0; i < answer.size(); i += 9) {
      pieces.Before();
      peer.Write(answer.substr(i, 9));
      pieces.After();
      Sleep(5);
    }
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from))
        << OutTail();
    Sleep(300);
    gaps += " " + std::to_string(pieces.WidestMs());
    if (pieces.WidestMs() >= 15) continue;
    const std::string got(xd.data.begin(), xd.data.end());
    if (!got.empty() && got.size() < answer.size() && got.size() % 9 == 0 && answer.compare(0, got.size(), got) == 0) {
      ++cutAtPiece;
      gaps += " (cut after " + std::to_string(got.size()) + " bytes)";
      continue;
    }
    judged = true;
    EXPECT_EQ(got, answer);
    EXPECT_EQ(Attr(xd, "ord"), "transparent");
    EXPECT_EQ(Attr(xd, "serialport"), "2");
    size_t frames = 0;
    for (size_t i = from; i < srv_->Frames().size(); ++i) frames += srv_->Frames()[i].kind == "xd" ? 1 : 0;
    EXPECT_EQ(frames, 1u) << "one xd frame for the whole answer";
  }

  // 300 bytes: the first 256 go back, the rest is gone before the next request.
  from = srv_->FrameCount();
  ASSERT_EQ(SendXd(*srv_, "ask"), 0);
  EXPECT_EQ(peer.Read(3, 3000), "ask");
  std::string longAnswer;
  for (int i = 0; i < 300; ++i) longAnswer += static_cast<char>('a' + i % 26);
  peer.Write(longAnswer);
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from));
  EXPECT_EQ(std::string(xd.data.begin(), xd.data.end()), longAnswer.substr(0, 256));
  Sleep(300);

  // 256 bytes that are no XML ("&1 ", "<", NULs) pass both ways untouched:
  // of an xd frame only its XML part is parsed.
  std::string binary;
  for (int i = 0; binary.size() < 256; ++i) {
    binary += i % 4 == 0 ? std::string("&1 <\0", 5) : std::string(1, static_cast<char>(i * 37));
  }
  binary.resize(256);
  from = srv_->FrameCount();
  ASSERT_EQ(SendXd(*srv_, binary), 0);
  EXPECT_EQ(peer.Read(256, 3000), binary);
  peer.Write(binary);
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from));
  EXPECT_EQ(std::string(xd.data.begin(), xd.data.end()), binary);
  Sleep(300);
  from = srv_->FrameCount();
  ASSERT_EQ(SendXd(*srv_, "again"), 0);
  EXPECT_EQ(peer.Read(5, 3000), "again");
  peer.Write("fresh");
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from));
  EXPECT_EQ(std::string(xd.data.begin(), xd.data.end()), "fresh");

  // Silence: nothing goes back, the port is free for the next request.
  from = srv_->FrameCount();
  ASSERT_EQ(SendXd(*srv_, "quiet"), 0);
  EXPECT_EQ(peer.Read(5, 3000), "quiet");
  Sleep(1500);
  for (size_t i = from; i < srv_->Frames().size(); ++i) EXPECT_NE(srv_->Frames()[i].kind, "xd");

  // A burst of 100 requests: the queue holds 32, the rest is refused (a
  // loaded machine may take some out while the burst still arrives); what
  // is kept goes out in order, one request a pass (100 ms apart), each
  // answered at once.
  from = srv_->FrameCount();
  const int64_t burstAt = vctest::MonoMs();
  for (int i = 0; i < 100; ++i) {
    char req[8];
    snprintf(req, sizeof req, "r%02d;", i);
    ASSERT_EQ(SendXd(*srv_, req), 0);
  }
  // Each request read: when it was in (stamped after the read, so never
  // before it came) and when its answer went out (stamped before the
  // write: the unit's next pass cannot have begun earlier).
  struct Seen {
    int64_t readMs, answerMs;
    std::string text;
  };
  std::vector<Seen> seen;
  for (int64_t quiet = vctest::MonoMs(); vctest::MonoMs() - quiet < 2500;) {
    const std::string r = peer.Read(4, 50);
    if (r.empty()) continue;
    const int64_t readMs = vctest::MonoMs();
    seen.push_back({readMs, 0, r});
    seen.back().answerMs = vctest::MonoMs();
    peer.Write("ok" + r.substr(1, 2));
    quiet = vctest::MonoMs();
  }
  ASSERT_GE(seen.size(), 32u) << OutTail();
  EXPECT_LT(seen.size(), 100u) << "the queue is bounded";
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i < 32) {
      char want[8];
      snprintf(want, sizeof want, "r%02d;", static_cast<int>(i));
      EXPECT_EQ(seen[i].text, want) << "the first 32 are all kept";
    }
    if (i > 0) {
      EXPECT_LT(seen[i - 1].text, seen[i].text) << "in order";
      // Request i - 1 went out after the answer before it (or the burst),
      // request i came before it was read: a reader held back by a loaded
      // machine widens this span, never narrows it below the unit's pass.
      const int64_t earliest = i >= 2 ? seen[i - 2].answerMs : burstAt;
      EXPECT_GE(seen[i].readMs - earliest, 90) << "paced, request " << i;
    }
  }
  size_t answers = 0;
  for (size_t i = from; i < srv_->Frames().size(); ++i) answers += srv_->Frames()[i].kind == "xd" ? 1 : 0;
  EXPECT_EQ(answers, seen.size());
  StopUnit();  // its output is complete once it ended
  const std::string out = vctest::ReadFile(kOut);
  EXPECT_NE(out.find("read 485 data fail"), std::string::npos);
  // Binary bytes are logged by their length and in hexadecimal.
  auto hex = [](const std::string& b) {
    std::string h;
    char x[3];
    for (unsigned char c : b) snprintf(x, sizeof x, "%02x", c), h += x;
    return h;
  };
  EXPECT_NE(out.find("write len 256, " + hex(request) + "\n"), std::string::npos);
  if (judged) {
    EXPECT_NE(out.find("real read len " + std::to_string(answer.size()) + ", " + hex(answer) + "\n"),
              std::string::npos);
  }
  size_t refused = 0;
  for (size_t p = 0; (p = out.find("rs485 queue full", p)) != std::string::npos; ++p) ++refused;
  EXPECT_EQ(refused, 100 - seen.size());
  // Mini-XML complains of what it cannot parse: nothing of the data reached it.
  const size_t complaint = out.find("mxml:");
  EXPECT_EQ(complaint, std::string::npos) << out.substr(complaint == std::string::npos ? 0 : complaint, 300);
  if (!judged && cutAtPiece > 0) FAIL() << "every answer of kept pace came cut after a piece; widest gaps:" << gaps;
  if (!judged) GTEST_SKIP() << "the answer's pieces never came 5 ms apart; widest gaps:" << gaps;
}

// Descriptors the process `pid` holds on `tty` (the pty behind /dev/ttyS2).
int PortFds(pid_t pid, const std::string& tty) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    char target[256];
    const ssize_t len = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == tty) ++n;
  }
  closedir(d);
  return n;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (const int64_t end = vctest::MonoMs() + ms; !done();) {
    if (vctest::MonoMs() >= end) return false;
    Sleep(20);
  }
  return true;
}

// The port follows the session: requests that came while the port could
// not be opened wait (32 of them, the rest refused) and go out once it opens; the session's loss steps
// (those of a failed keepalive; here the reader gives the connection up)
// close the descriptor, and the next registration opens it again.
TEST_F(E2eIo, Rs485PortWaitsForTheOpenAndFollowsTheSession) {
  char tty[PATH_MAX];
  ASSERT_NE(realpath("/dev/ttyS2", tty), nullptr);
  SerialPeer peer;
  ASSERT_TRUE(peer.ok());
  // No port to open: the device node is away while the unit registers.
  ASSERT_EQ(rename("/dev/ttyS2", "/dev/ttyS2-away"), 0);
  struct Back {
    ~Back() { rename("/dev/ttyS2-away", "/dev/ttyS2"); }
  } back;
  StartUnit("serialRate=9600\n");
  EXPECT_EQ(PortFds(pid_, tty), 0);
  size_t from = srv_->FrameCount();
  // A burst of 100 while nothing can be taken out: the queue keeps the
  // first 32 and refuses the rest. The reply to a command sent behind the
  // burst shows that the receiver has handled all of it.
  for (int i = 0; i < 100; ++i) {
    char req[8];
    snprintf(req, sizeof req, "h%02d;", i);
    ASSERT_EQ(SendXd(*srv_, req), 0);
  }
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_idr\" ch=\"0\" strm=\"0\"/>"), 0);
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_idr_ret"); }, 15000, nullptr, from))
      << OutTail();
  EXPECT_EQ(peer.Read(4, 1200), "") << "no port, the requests wait";
  ASSERT_EQ(rename("/dev/ttyS2-away", "/dev/ttyS2"), 0);
  std::vector<std::string> served;
  for (int64_t quiet = vctest::MonoMs(); vctest::MonoMs() - quiet < 1500;) {
    const std::string r = peer.Read(4, 50);
    if (r.empty()) continue;
    if (served.empty()) {
      EXPECT_EQ(PortFds(pid_, tty), 1);
    }
    served.push_back(r);
    peer.Write("ok" + r.substr(1, 2));
    quiet = vctest::MonoMs();
  }
  ASSERT_EQ(served.size(), 32u) << OutTail();
  for (size_t i = 0; i < served.size(); ++i) {
    char want[8];
    snprintf(want, sizeof want, "h%02d;", static_cast<int>(i));
    EXPECT_EQ(served[i], want);
  }
  accsim::Frame xd;
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from)) << OutTail();
  EXPECT_EQ(std::string(xd.data.begin(), xd.data.end()), "ok00");
  size_t answers = 0;
  for (size_t i = from; i < srv_->Frames().size(); ++i) answers += srv_->Frames()[i].kind == "xd" ? 1 : 0;
  EXPECT_EQ(answers, 32u);

  // A length word no frame has: the session is lost at once, the port closed.
  const int accepted = srv_->Accepted();
  from = srv_->FrameCount();
  ASSERT_EQ(srv_->Send(accsim::EncodeRaw(0xFFFFFFFFu, accsim::Bytes())), 0);
  EXPECT_TRUE(WaitUntil([&] { return PortFds(pid_, tty) == 0; }, 3000)) << OutTail();
  // Registration again some 12 to 20 rounds later, on a new connection,
  // with the port open again.
  std::string why;
  ASSERT_TRUE(product::WaitRegistered(*srv_, from, 30000, &why)) << why << "\n" << OutTail();
  EXPECT_GT(srv_->Accepted(), accepted);
  EXPECT_TRUE(WaitUntil([&] { return PortFds(pid_, tty) == 1; }, 1500)) << OutTail();
  from = srv_->FrameCount();
  ASSERT_EQ(SendXd(*srv_, "again"), 0);
  EXPECT_EQ(peer.Read(5, 3000), "again") << OutTail();
  peer.Write("ok-2");
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return f.kind == "xd"; }, 3000, &xd, from)) << OutTail();
  EXPECT_EQ(std::string(xd.data.begin(), xd.data.end()), "ok-2");
  StopUnit();  // its output is complete once it ended
  const std::string out = vctest::ReadFile(kOut);
  EXPECT_NE(out.find("open /dev/ttyS2 device failed"), std::string::npos);
  EXPECT_NE(out.find("keepalive return <0!"), std::string::npos);
  size_t refused = 0;
  for (size_t p = 0; (p = out.find("rs485 queue full", p)) != std::string::npos; ++p) ++refused;
  EXPECT_EQ(refused, 68u);
}

}  // namespace
