// The device controls against fwsim: what each call leaves in the main
// service's configuration or on the media and aux queues.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "fw_test_util.h"
#include "ipc/media_client.h"

namespace {

const char kMain[] = "/tmp/main.journal";
const char kMedia[] = "/tmp/media.journal";

class SdkControlsFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    main_ = fwtest::StartFwsim({"--service", "main", "--fixtures", fwtest::FixturesDir()}, kMain, "idle");
    media_ = fwtest::StartFwsim({"--service", "media"}, kMedia, "start");
    ASSERT_GT(main_, 0);
    ASSERT_GT(media_, 0);
    ASSERT_EQ(dev_sdk_init(2), 0);
    // The stream interface's start opens the media client; until it has
    // landed the test opens it.
    ASSERT_EQ(MediaMsgInit(11), 0);
  }
  static void TearDownTestSuite() {
    MediaMsgExit();
    dev_sdk_release();
    fwtest::StopChild(media_);
    fwtest::StopChild(main_);
    int q = msgget(ftok("/opt/ch", 6), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    fwtest::ClearBus();
  }
  static pid_t main_, media_;
};
pid_t SdkControlsFw::main_ = -1;
pid_t SdkControlsFw::media_ = -1;

TEST_F(SdkControlsFw, VolumesAreClampedAndStored) {
  struct Row {
    int in, out, volume, play;
  } rows[] = {{60, 70, 60, 70}, {-5, 250, 0, 100}, {100, 0, 100, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    ASSERT_EQ(dev_sdk_set_audio_volumn(r.in, r.out), 0);
    AudioCapture cap;
    ASSERT_EQ(dev_sdk_get_AudioCaptureConfig(&cap), 0);
    EXPECT_EQ(cap.Volume, r.volume);
    EXPECT_EQ(cap.VolumePlay, r.play);
    EXPECT_EQ(cap.amplify, 1);  // the rest of the part is kept
  }
}

TEST_F(SdkControlsFw, AlarmSettingsAreStored) {
  ASSERT_EQ(dev_sdk_set_motion_detect(0), 0);
  MotionDetectAlarm* md = new MotionDetectAlarm();
  ASSERT_EQ(dev_sdk_get_MotionDetectAlarm(md), 0);
  EXPECT_EQ(md->Enable, 0);
  EXPECT_EQ(md->Sensitivity, 5);
  ASSERT_EQ(dev_sdk_set_motion_detect(3), 0);
  ASSERT_EQ(dev_sdk_get_MotionDetectAlarm(md), 0);
  EXPECT_EQ(md->Enable, 1);
  delete md;

  // Channel 7 means channel 1.
  AudioPlayAction play = {1, 3, 0, "/tmp/oem/mp3/gate.mp3"};
  ASSERT_EQ(dev_sdk_set_input_alarm_audio_action(7, play), 0);
  InputAlarm* in = new InputAlarm();
  ASSERT_EQ(dev_sdk_get_InputAlarm(in), 0);
  EXPECT_EQ(in->Channels[0].Play.Enable, 1);
  EXPECT_EQ(in->Channels[0].Play.Times, 3);
  EXPECT_STREQ(in->Channels[0].Play.FileName, "/tmp/oem/mp3/gate.mp3");
  EXPECT_STREQ(in->Channels[1].Play.FileName, "");
  play.Times = 2;
  ASSERT_EQ(dev_sdk_set_input_alarm_audio_action(2, play), 0);
  ASSERT_EQ(dev_sdk_get_InputAlarm(in), 0);
  EXPECT_EQ(in->Channels[1].Play.Times, 2);
  delete in;

  AudioAlarm sound;
  ASSERT_EQ(dev_sdk_get_AudioAlarm(&sound), 0);
  sound.sensity_lsd = 33;
  ASSERT_EQ(dev_sdk_set_AudioAlarmAlarm(&sound), 0);
  AudioAlarm back;
  ASSERT_EQ(dev_sdk_get_AudioAlarm(&back), 0);
  EXPECT_EQ(back.sensity_lsd, 33);

  Audio audio;
  ASSERT_EQ(dev_sdk_get_AudioConfig(&audio), 0);
  strcpy(audio.Encode.EncodeType, "AAC");
  ASSERT_EQ(dev_sdk_set_AudioConfig(&audio), 0);
  Audio again;
  ASSERT_EQ(dev_sdk_get_AudioConfig(&again), 0);
  EXPECT_STREQ(again.Encode.EncodeType, "AAC");
}

TEST_F(SdkControlsFw, ClockGoesToTheMainService) {
  size_t from = fwtest::JournalLines(kMain).size();
  DevSdkTimeBlock t = {{30, 20, 10, 15, 11, 126, 2, 348, 0, 0, 0}, 8};
  ASSERT_EQ(dev_sdk_set_time(t), 0);
  EXPECT_FALSE(fwtest::WaitLine(kMain, {"\"event\":\"req\"", "\"cmd\":1078"}, 3000, from).empty());
}

TEST_F(SdkControlsFw, MediaAndAuxRequests) {
  size_t from = fwtest::JournalLines(kMedia).size();
  EXPECT_EQ(dev_sdk_request_idr(0, 1), 0);
  std::string idr = fwtest::WaitLine(kMedia, {"\"event\":\"req\"", "\"cmd\":294"}, 3000, from);
  EXPECT_TRUE(fwtest::Has(idr, {"\"src\":0", "\"flag\":1", "\"length\":240", "\"segment\":\"dd000000000000000100"}))
      << idr;

  from = fwtest::JournalLines(kMedia).size();
  EXPECT_EQ(dev_sdk_play_audio_file("/tmp/oem/mp3/offline.mp3", 5, 0), 0);
  std::string play = fwtest::WaitLine(kMedia, {"\"event\":\"req\"", "\"cmd\":305"}, 3000, from);
  ASSERT_FALSE(play.empty());
  size_t at = play.find("\"data\":\"") + 8;
  EXPECT_EQ(play.substr(at, 16), "0500000000000000");      // 5 times, value 0
  EXPECT_EQ(play.substr(at + 2 * 136, 8), "03000000");     // the wrapper's 3
  EXPECT_EQ(dev_sdk_play_audio_file(nullptr, 1, 0), -1);
  EXPECT_EQ(dev_sdk_stop_audio_file(), 0);
  EXPECT_FALSE(fwtest::WaitLine(kMedia, {"\"event\":\"req\"", "\"cmd\":306"}, 3000, from).empty());

  // PTZ data: the length cut to 18 bytes on queue 6.
  int qid = msgget(ftok("/opt/ch", 6), 0);
  ASSERT_GE(qid, 0);
  DevSdkPtzTransData d;
  memset(&d, 0, sizeof d);
  d.length = 40;
  memcpy(d.data, "front-door-of-building", 20);
  EXPECT_EQ(dev_sdk_ptz_trans_data(0, &d), 0);
  struct {
    long mtype;
    unsigned char body[336];
  } m;
  ASSERT_EQ(msgrcv(qid, &m, sizeof m.body, 6, IPC_NOWAIT), 336);
  EXPECT_EQ(m.body[4], 121);
  EXPECT_EQ(m.body[16], 18);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.body + 20), 18), "front-door-of-buil");
  EXPECT_EQ(m.body[38], 0);
}

TEST_F(SdkControlsFw, AudioPlayStatus) {
  struct Row {
    const char* name;
    bool write;
    int value;
    int status;
  } rows[] = {{"playing", true, 2, 2}, {"one", true, 1, 1}, {"out of range", true, 3, 0}, {"negative", true, -1, 0},
              {"missing", false, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove("/tmp/audio.status");
    if (r.write) {
      FILE* f = fopen("/tmp/audio.status", "wb");
      ASSERT_NE(f, nullptr);
      fwrite(&r.value, sizeof r.value, 1, f);
      fclose(f);
    }
    EXPECT_EQ(dev_sdk_get_audio_play_status(), r.status);
  }
}

}  // namespace
