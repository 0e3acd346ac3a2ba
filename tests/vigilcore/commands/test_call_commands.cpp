// Call, talk and device commands through the real dispatcher: one table of
// command texts with their exact replies and what reached the device.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dispatch_fixture.h"

namespace {

const char kGuid[] = "{11111111-2222-3333-4444-555555555555}";
const char kOther[] = "{99999999-2222-3333-4444-555555555555}";

std::string Tk(const char* status, const char* guid, const char* tp = "ad", const char* ord = "tk_tsk_status") {
  return std::string("<root ord=\"") + ord + "\" sess=\"7\" ret=\"ok\" tsk_guid=\"" + guid +
         "\" callee_guid=\"c\" ch=\"0\" strm=\"0\" proto=\"tcp\" tp=\"" + tp + "\" wnd=\"0\" status=\"" + status +
         "\"/>";
}

struct Case {
  const char* what;
  std::string text;
  std::function<void(CAccessLib&, ServiceContext&)> before;
  int rc;
  std::string reply1;
  std::vector<std::string> device;  // the double's journal, in order
  std::function<void(CAccessLib&, ServiceContext&)> check;
};

void InCall(CAccessLib& lib, ServiceContext&) {
  lib.SetTaskGuid(kGuid);
  lib.m_bCallReport = 1;
  lib.m_bCallReported = 1;
  lib.m_bCallCancel = 1;
  lib.m_nAlarmState = 1;
  lib.m_nAlarmTimeout = 30;
}

void Cleared(CAccessLib& lib, ServiceContext&) {
  EXPECT_EQ(lib.TaskGuid(), "");
  EXPECT_EQ(lib.m_bCallReport.load(), 0);
  EXPECT_EQ(lib.m_bCallReported.load(), 0);
  EXPECT_EQ(lib.m_bCallCancel.load(), 0);
  EXPECT_EQ(lib.m_nAlarmState.load(), 0);
  EXPECT_EQ(lib.m_nAlarmTimeout.load(), -1);
}

void Untouched(CAccessLib& lib, ServiceContext&) {
  EXPECT_EQ(lib.TaskGuid(), kGuid);
  EXPECT_EQ(lib.m_bCallReport.load(), 1);
  EXPECT_EQ(lib.m_nAlarmState.load(), 1);
  EXPECT_EQ(lib.m_nAlarmTimeout.load(), 30);
}

void Volumes(CAccessLib&, ServiceContext& ctx) {
  ctx.normalCapVol = 40;
  ctx.talkCapVol = 60;
  ctx.normalPlayVol = 70;
}

void Outputs(int out1, int out2, int out3, int fx2, int fx3, CAccessLib&, ServiceContext& ctx) {
  ctx.io_out1 = out1;
  ctx.io_out2 = out2;
  ctx.io_out3 = out3;
  ctx.IO2FxEna = fx2;
  ctx.IO3FxEna = fx3;
}

std::string IoReply(int ch, int val) {
  return Reply("<root ord=\"ctrl_io_out_ret\" ch=\"" + std::to_string(ch) + "\" val=\"" + std::to_string(val) +
               "\" ret=\"" + std::to_string(val) + "\"/>");
}

std::string IoText(int ch, int val) {
  return "<root ord=\"ctrl_io_out\" ch=\"" + std::to_string(ch) + "\" val=\"" + std::to_string(val) + "\"/>";
}

std::string Out(int ch, int v) {
  return "dev_sdk_control_io_output(" + std::to_string(ch) + "," + std::to_string(v) + ")";
}

const std::string kStop = "dev_sdk_stop_audio_file";

std::vector<Case> Cases() {
  using namespace std::placeholders;
  std::vector<Case> c;
  // Task replies.
  c.push_back({"alarm_event_ret tsk_stop of the call", std::string("<root ord=\"alarm_event_ret\" sess=\"7\" tp=\"1\" ch=\"0\" tsk_guid=\"") + kGuid + "\" stp=\"x\" ret=\"tsk_stop\"><usrs><usr usr_guid=\"u\"/></usrs></root>", InCall, 1, "", {kStop}, Cleared});
  c.push_back({"alarm_event_ret tsk_stop of another task", std::string("<root ord=\"alarm_event_ret\" sess=\"7\" tp=\"1\" ch=\"0\" tsk_guid=\"") + kOther + "\" stp=\"x\" ret=\"tsk_stop\"/>", InCall, 1, "", {}, Untouched});
  c.push_back({"alarm_event_ret tsk_start_ok", std::string("<root ord=\"alarm_event_ret\" sess=\"7\" tp=\"1\" ch=\"0\" tsk_guid=\"") + kOther + "\" stp=\"x\" ret=\"tsk_start_ok\"/>", InCall, 1, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.TaskGuid(), kOther); }});
  c.push_back({"alarm_event_ret without stp", "<root ord=\"alarm_event_ret\" sess=\"7\" tp=\"1\" ch=\"0\" tsk_guid=\"g\" ret=\"tsk_stop\"/>", InCall, -1, "", {}, Untouched});
  c.push_back({"usr_call_req_ret", "<root ord=\"usr_call_req_ret\" tsk_guid=\"g\" callee_guid=\"c\" status=\"1\"/>", nullptr, 1, "", {}, nullptr});
  c.push_back({"usr_call_req_cancel", std::string("<root ord=\"usr_call_req_cancel\" sess=\"7\" ret=\"ok\" tsk_guid=\"g\" caller_guid=\"c\" caller_name=\"n\"/>"), InCall, 0, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.TaskGuid(), ""); EXPECT_EQ(l.m_nAlarmState.load(), 1); }});
  // tk_tsk_status by status, with the call's guid and another.
  c.push_back({"tk_tsk_status 0 of the call", Tk("0", kGuid), InCall, 1, "", {kStop}, Cleared});
  c.push_back({"tk_tsk_status 0 of another", Tk("0", kOther), InCall, 1, "", {}, Untouched});
  c.push_back({"tk_tsk_status 2", Tk("2", kOther), nullptr, 1, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 1); EXPECT_EQ(l.TaskGuid(), kOther); }});
  c.push_back({"tk_tsk_status 4 ad of the call", Tk("4", kGuid, "ad"), InCall, 1, "", {kStop, "dev_sdk_control_led(100,1)"}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 3); EXPECT_EQ(l.m_bCallReport.load(), 0); EXPECT_EQ(l.m_bCallCancel.load(), 0); EXPECT_EQ(l.m_bCallReported.load(), 1); EXPECT_EQ(l.m_nAlarmTimeout.load(), -1); EXPECT_EQ(l.TaskGuid(), kGuid); }});
  c.push_back({"tk_tsk_status 4 vd of another", Tk("4", kOther, "vd"), InCall, 1, "", {kStop}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 4); EXPECT_EQ(l.TaskGuid(), kOther); EXPECT_EQ(l.m_nAlarmTimeout.load(), 30); }});
  c.push_back({"tk_tsk_status 4 other tp", Tk("4", kOther, "xx"), nullptr, 1, "", {kStop}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 2); }});
  c.push_back({"tk_tsk_status 5 of the call", Tk("5", kGuid), InCall, 1, "", {kStop}, Cleared});
  c.push_back({"tk_tsk_status 5 keeps a talking state", Tk("5", kGuid), [](CAccessLib& l, ServiceContext& x) { InCall(l, x); l.m_nAlarmState = 3; }, 1, "", {kStop}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 3); EXPECT_EQ(l.TaskGuid(), ""); }});
  c.push_back({"tk_tsk_status 5 of another", Tk("5", kOther), InCall, 1, "", {}, Untouched});
  c.push_back({"tk_tsk_status 7", Tk("7", kGuid), InCall, 1, "", {}, Untouched});
  c.push_back({"card_vid_tsk_status 0", Tk("0", kGuid, "vd", "card_vid_tsk_status"), InCall, 1, "", {kStop}, Cleared});
  c.push_back({"card_vid_tsk_status 2", Tk("2", kOther, "vd", "card_vid_tsk_status"), nullptr, 1, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_nAlarmState.load(), 3); EXPECT_EQ(l.TaskGuid(), kOther); }});
  c.push_back({"usr_call_req", "<root ord=\"usr_call_req\" tsk_guid=\"t1\" caller_guid=\"c\" caller_name=\"\xC3\xF7\" ch=\"0\" strm=\"0\" tp=\"ad\" proto=\"tcp\"/>", nullptr, 0, Reply("<root ord=\"usr_call_req_ret\" tsk_guid=\"t1\" status=\"2\"/>"), {}, nullptr});
  c.push_back({"usr_call_req without proto", "<root ord=\"usr_call_req\" tsk_guid=\"t1\" caller_guid=\"c\" caller_name=\"n\" ch=\"0\" strm=\"0\" tp=\"ad\"/>", nullptr, -1, "", {}, nullptr});
  c.push_back({"usr_call_req_ret_fb", "<root ord=\"usr_call_req_ret_fb\" tsk_guid=\"t\" caller_guid=\"c\" ret=\"ok\"/>", nullptr, 0, "", {}, nullptr});
  c.push_back({"start_monitor_ret", "<root ord=\"start_monitor_ret\" callee_guid=\"c\" status=\"1\"/>", nullptr, 1, "", {}, nullptr});
  c.push_back({"stop_task_ret", "<root ord=\"stop_task_ret\" tsk_guid=\"t\" status=\"1\"/>", nullptr, 1, "", {}, nullptr});
  c.push_back({"update_rel_rtsp ok", "<root ord=\"update_rel_rtsp\" sess=\"7\" ret=\"ok\"/>", nullptr, 1, "", {}, nullptr});
  c.push_back({"update_rel_rtsp failed", "<root ord=\"update_rel_rtsp\" sess=\"7\" ret=\"no\"/>", nullptr, -1, "", {}, nullptr});
  // usr_status: only for this unit's name and id.
  auto unit = [](CAccessLib&, ServiceContext& x) {
    strcpy(x.devname, "door1");
    strcpy(x.devid, "{ID}");
  };
  c.push_back({"usr_status", "<root ord=\"usr_status\" sess=\"7\" ret=\"ok\" name=\"door1\" status=\"0\" usr_guid=\"{ID}\"/>", unit, 0, Reply("<root ord=\"usr_status_ret\" name=\"door1\" status=\"1\" ret=\"ok\"/>"), {}, nullptr});
  c.push_back({"usr_status other name", "<root ord=\"usr_status\" sess=\"7\" ret=\"ok\" name=\"door2\" status=\"0\" usr_guid=\"{ID}\"/>", unit, -1, "", {}, nullptr});
  c.push_back({"usr_status other id", "<root ord=\"usr_status\" sess=\"7\" ret=\"ok\" name=\"door1\" status=\"0\" usr_guid=\"{IX}\"/>", unit, -1, "", {}, nullptr});
  c.push_back({"usr_status empty name", "<root ord=\"usr_status\" sess=\"7\" ret=\"ok\" name=\"\" status=\"0\" usr_guid=\"{ID}\"/>", [](CAccessLib&, ServiceContext& x) { x.devname[0] = 0; strcpy(x.devid, "{ID}"); }, -1, "", {}, nullptr});
  c.push_back({"usr_status failed", "<root ord=\"usr_status\" sess=\"7\" ret=\"no\" name=\"door1\" status=\"0\" usr_guid=\"{ID}\"/>", unit, -1, "", {}, nullptr});
  // Volumes and prompts.
  c.push_back({"set_ai_normal", "<root ord=\"set_ai_normal\"/>", Volumes, 0, Reply("<root ord=\"set_ai_normal\" sess=\"7\" ret=\"ok\" val=\"40\"/>"), {"dev_sdk_set_audio_volumn(40,70)"}, nullptr});
  c.push_back({"set_ai_talk", "<root ord=\"set_ai_talk\"/>", Volumes, 0, Reply("<root ord=\"set_ai_talk\" sess=\"7\" ret=\"ok\" val=\"60\"/>"), {"dev_sdk_set_audio_volumn(60,70)"}, nullptr});
  c.push_back({"set_ai_vol", "<root ord=\"set_ai_vol\" val=\"55\"/>", Volumes, 0, Reply("<root ord=\"set_ai_vol_ret\" sess=\"7\" ret=\"ok\"/>"), {"dev_sdk_set_audio_volumn(55,70)"}, [](CAccessLib&, ServiceContext& x) { EXPECT_EQ(x.normalCapVol.load(), 55); }});
  c.push_back({"set_talk_ai_vol outside a call: stored, not set", "<root ord=\"set_talk_ai_vol\" val=\"66\"/>", Volumes, 0, Reply("<root ord=\"set_talk_ai_vol_ret\" sess=\"7\" ret=\"ok\"/>"), {}, [](CAccessLib&, ServiceContext& x) { EXPECT_EQ(x.talkCapVol.load(), 66); }});
  c.push_back({"set_ao_vol", "<root ord=\"set_ao_vol\" val=\"20\"/>", Volumes, 0, Reply("<root ord=\"set_ao_vol_ret\" sess=\"7\" ret=\"ok\"/>"), {"dev_sdk_set_audio_volumn(40,20)"}, [](CAccessLib&, ServiceContext& x) { EXPECT_EQ(x.normalPlayVol.load(), 20); }});
  c.push_back({"set_ao_vol without val", "<root ord=\"set_ao_vol\"/>", Volumes, -1, "", {}, nullptr});
  c.push_back({"cannot_talk_dev", "<root ord=\"cannot_talk_dev\"/>", InCall, 0, "", {kStop, "dev_sdk_play_audio_file(/tmp/oem/mp3/cannot_talk.mp3,1,0)", kStop}, Cleared});
  c.push_back({"play_mp3_file", "<root ord=\"play_mp3_file\" val=\"/tmp/oem/mp3/a.mp3\" io_idx=\"1\"/>", nullptr, 0, Reply("<root ord=\"play_mp3_file_ret\" ret=\"ok\"/>"), {kStop, "dev_sdk_play_audio_file(/tmp/oem/mp3/a.mp3,1,0)"}, nullptr});
  c.push_back({"play_mp3_file with a path longer than the media record", "<root ord=\"play_mp3_file\" val=\"/" + std::string(127, 'a') + "\" io_idx=\"1\"/>", nullptr, 0, Reply("<root ord=\"play_mp3_file_ret\" ret=\"failed\"/>"), {kStop}, nullptr});
  c.push_back({"play_mp3_file of 127 characters", "<root ord=\"play_mp3_file\" val=\"/" + std::string(126, 'a') + "\" io_idx=\"1\"/>", nullptr, 0, Reply("<root ord=\"play_mp3_file_ret\" ret=\"ok\"/>"), {kStop, "dev_sdk_play_audio_file(/" + std::string(126, 'a') + ",1,0)"}, nullptr});
  // IO outputs: active levels by the stored idle levels and the Fx words.
  struct Io {
    int ch, val, out1, out2, out3, fx2, fx3, level;
  };
  const Io ios[] = {
      {1, 1, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0},
      {2, 1, 0, 0, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 1, 0, 1, 0, 0},
      {3, 1, 0, 0, 0, 0, 0, 1}, {3, 1, 0, 0, 1, 0, 1, 1}, {3, 0, 0, 0, 1, 0, 1, 0},
      {4, 1, 0, 0, 0, 0, 0, 0}, {5, 1, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0, 1}, {6, 0, 1, 1, 1, 1, 1, 1},
  };
  for (const Io& io : ios) {
    c.push_back({"ctrl_io_out", IoText(io.ch, io.val), std::bind(Outputs, io.out1, io.out2, io.out3, io.fx2, io.fx3, _1, _2), 0, IoReply(io.ch, io.val), {Out(io.ch, io.level)}, nullptr});
  }
  c.push_back({"ctrl_io_out ch 3 while the IO3 timer runs", IoText(3, 1), [](CAccessLib& l, ServiceContext&) { l.m_nIOTimeout = 5; }, 0, IoReply(3, 1), {}, nullptr});
  c.push_back({"ctrl_io_out ch 7", IoText(7, 1), nullptr, 0, IoReply(7, 1), {}, nullptr});
  c.push_back({"ctrl_io_out val 2", IoText(1, 2), nullptr, 0, IoReply(1, 2), {}, nullptr});
  c.push_back({"set_io_in_off", "<root ord=\"set_io_in_off\" val=\"1\"/>", nullptr, 0, "", {}, nullptr});
  c.push_back({"io_in_cancel", "<root ord=\"io_in_cancel\"/>", nullptr, 0, "", {}, nullptr});
  c.push_back({"req_cap_pic", "<root ord=\"req_cap_pic\" sess=\"7\" fetch_id=\"12\"/>", nullptr, 0, Reply("<root ord=\"req_cap_pic_ret\" sess=\"7\" fetch_id=\"12\" ret=\"busy\"/>"), {}, nullptr});
  c.push_back({"req_exe_sh", "<root ord=\"req_exe_sh\" val=\"touch /tmp/x\"/>", nullptr, 0, "", {"sh_with_timeout(touch /tmp/x,10000)"}, nullptr});
  c.push_back({"req_exe_sh of 63 characters", "<root ord=\"req_exe_sh\" val=\"" + std::string(63, 'a') + "\"/>", nullptr, 0, "", {"sh_with_timeout(" + std::string(63, 'a') + ",10000)"}, nullptr});
  c.push_back({"req_exe_sh of 64 characters: refused, nothing run", "<root ord=\"req_exe_sh\" val=\"" + std::string(64, 'a') + "\"/>", nullptr, -1, "", {}, nullptr});
  c.push_back({"set_title", "<root ord=\"set_title\" val=\"Gate 1\"/>", nullptr, 0, Reply("<root ord=\"set_title_ret\" ret=\"ok\"/>"), {"dev_sdk_dynamic_overlay_set_title(Gate 1,0)"}, nullptr});
  c.push_back({"set_title refused by the store", "<root ord=\"set_title\" val=\"Gate 1\"/>", [](CAccessLib&, ServiceContext&) { g_double.titleResult = -1; }, 0, Reply("<root ord=\"set_title_ret\" ret=\"failed\"/>"), {"dev_sdk_dynamic_overlay_set_title(Gate 1,0)"}, [](CAccessLib&, ServiceContext&) { g_double.titleResult = 0; }});
  c.push_back({"set_title without val", "<root ord=\"set_title\"/>", nullptr, -1, "", {}, nullptr});
  c.push_back({"req_reboot dev", "<root ord=\"req_reboot\" tp=\"dev\"/>", nullptr, 0, "", {"reset_io_output_state", "dev_sdk_system_reboot"}, nullptr});
  c.push_back({"req_reboot other tp", "<root ord=\"req_reboot\" tp=\"all\"/>", nullptr, 0, "", {}, nullptr});
  c.push_back({"req_reboot without tp", "<root ord=\"req_reboot\"/>", nullptr, -1, "", {}, nullptr});
  c.push_back({"sync_frm_ret", "<root ord=\"sync_frm_ret\" usr_guid=\"u\" ch=\"0\" strm=\"0\" tp=\"ad\"/>", nullptr, 0, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_bSyncTalk.load(), 1); }});
  c.push_back({"sync_frm_ret without tp", "<root ord=\"sync_frm_ret\" usr_guid=\"u\" ch=\"0\" strm=\"0\"/>", nullptr, -1, "", {}, [](CAccessLib& l, ServiceContext&) { EXPECT_EQ(l.m_bSyncTalk.load(), 0); }});
  return c;
}

class CallCommandsTest : public DispatchTest {};

// Mini-XML's line breaks and " />" are its own; the table compares the
// attributes and their order.
std::string Norm(std::string s) {
  for (char& ch : s)
    if (ch == '\n') ch = ' ';
  for (size_t p; (p = s.find(" />")) != std::string::npos;) s.replace(p, 3, "/>");
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(CallCommandsTest, TableOfCommands) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    lib = std::make_unique<CAccessLib>();
    lib->m_pContext = &ctx;
    ctx.accessLib = lib.get();
    lib->m_nSessionId = 7;
    Outputs(0, 0, 0, 0, 0, *lib, ctx);
    if (c.before) c.before(*lib, ctx);
    g_journal.Clear();
    const DispatchResult r = Run(c.text);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(Norm(r.reply1), c.reply1);
    EXPECT_EQ(r.reply2, "");
    EXPECT_EQ(g_journal.Lines(), c.device);
    if (c.check) c.check(*lib, ctx);
  }
}

TEST_F(CallCommandsTest, VolumesAreStoredInPlatformConf) {
  ASSERT_EQ(Run("<root ord=\"set_ai_vol\" val=\"55\"/>").rc, 0);
  ASSERT_EQ(Run("<root ord=\"set_talk_ai_vol\" val=\"66\"/>").rc, 0);
  ASSERT_EQ(Run("<root ord=\"set_ao_vol\" val=\"77\"/>").rc, 0);
  const std::string conf = ReadConf();
  EXPECT_NE(conf.find("normalCapVol=55\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("talkCapVol=66\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("normalPlayVol=77\n"), std::string::npos) << conf;
}

// The value of `key` in platform.conf ("" when absent).
std::string ConfValue(const std::string& conf, const std::string& key) {
  const std::string at = "\n" + key + "=";
  const size_t p = ("\n" + conf).find(at);
  if (p == std::string::npos) return "";
  const size_t from = p + at.size() - 1;
  return conf.substr(from, conf.find('\n', from) - from);
}

// A volume text that is no decimal number is answered "failed" and changes
// neither the file nor the device; a number is held to 0..100, and the file
// holds what the device was given.
TEST_F(CallCommandsTest, VolumeTextsAreCheckedAndStoredAsApplied) {
  struct Command {
    const char* ord;
    const char* key;
    const char* before;  // the key's value before the command
    std::atomic<int> ServiceContext::*live;
    // The pair the device gets for a volume v ("" none: stored only).
    std::function<std::string(const std::string&)> device;
  } commands[] = {
      {"set_ai_vol", "normalCapVol", "40", &ServiceContext::normalCapVol, [](const std::string& v) { return "dev_sdk_set_audio_volumn(" + v + ",70)"; }},
      {"set_talk_ai_vol", "talkCapVol", "60", &ServiceContext::talkCapVol, [](const std::string&) { return std::string(); }},
      {"set_ao_vol", "normalPlayVol", "70", &ServiceContext::normalPlayVol, [](const std::string& v) { return "dev_sdk_set_audio_volumn(40," + v + ")"; }},
  };
  struct Value {
    const char* text;    // as the command carries it
    const char* stored;  // null: refused
  } values[] = {{"abc", nullptr}, {"", nullptr},     {"12abc", nullptr}, {"5&#10;0", nullptr},
                {"50&#10;", nullptr}, {"999", "100"}, {"-5", "0"},        {"50", "50"},
                {"100", "100"}, {"0", "0"}, {"99999999999999999999", "100"}};
  for (const Command& c : commands) {
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(c.ord) + " val=" + v.text);
      WriteConf(std::string(kBaseConf) + "normalCapVol=40\ntalkCapVol=60\nnormalPlayVol=70\n");
      Volumes(*lib, ctx);
      g_journal.Clear();
      const DispatchResult r = Run(std::string("<root ord=\"") + c.ord + "\" val=\"" + v.text + "\"/>");
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(Norm(r.reply1), Reply(std::string("<root ord=\"") + c.ord + "_ret\" sess=\"7\" ret=\"" +
                                      (v.stored != nullptr ? "ok" : "failed") + "\"/>"));
      const std::string conf = ReadConf();
      EXPECT_EQ(ConfValue(conf, c.key), v.stored != nullptr ? v.stored : c.before) << conf;
      const std::string device = v.stored != nullptr ? c.device(v.stored) : "";
      EXPECT_EQ(g_journal.Lines(), device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device});
      EXPECT_EQ((ctx.*c.live).load(), std::stoi(v.stored != nullptr ? v.stored : c.before));
    }
  }
}

// A store that fails answers "failed" and leaves the volume as it was.
TEST_F(CallCommandsTest, VolumeNotStoredIsNotApplied) {
  for (const char* ord : {"set_ai_vol", "set_talk_ai_vol", "set_ao_vol"}) {
    SCOPED_TRACE(ord);
    remove(PLATFORM_CONF_PATH);  // nothing to rewrite
    Volumes(*lib, ctx);
    g_journal.Clear();
    const DispatchResult r = Run(std::string("<root ord=\"") + ord + "\" val=\"30\"/>");
    EXPECT_EQ(Norm(r.reply1), Reply(std::string("<root ord=\"") + ord + "_ret\" sess=\"7\" ret=\"failed\"/>"));
    EXPECT_TRUE(g_journal.Lines().empty());
    EXPECT_EQ(ctx.normalCapVol.load(), 40);
    EXPECT_EQ(ctx.talkCapVol.load(), 60);
    EXPECT_EQ(ctx.normalPlayVol.load(), 70);
  }
}

// Without the device library nothing reaches the device; the replies stay.
TEST_F(CallCommandsTest, NoDeviceLibraryNoDeviceCalls) {
  ctx.deviceLib = nullptr;
  const DispatchResult r = Run("<root ord=\"set_ai_vol\" val=\"55\"/>");
  EXPECT_EQ(Norm(r.reply1), Reply("<root ord=\"set_ai_vol_ret\" sess=\"7\" ret=\"ok\"/>"));
  EXPECT_EQ(Norm(Run(IoText(1, 1)).reply1), IoReply(1, 1));
  EXPECT_TRUE(g_journal.Lines().empty());
}

TEST_F(CallCommandsTest, SimulatedKeyTwiceWithinTwoSeconds) {
  lib->m_timeSnap = lib->SessionNow() - 10;
  EXPECT_EQ(Run("<root ord=\"simulate_event\" tp=\"2\" ch=\"0\" val=\"1\"/>").rc, 0);
  EXPECT_EQ(lib->m_nSimulateKey.load(), 1);
  lib->m_nSimulateKey = 0;
  EXPECT_EQ(Run("<root ord=\"simulate_event\" tp=\"2\" ch=\"0\" val=\"1\"/>").rc, 0);
  EXPECT_EQ(lib->m_nSimulateKey.load(), 0) << "busy";
  EXPECT_EQ(Run("<root ord=\"simulate_event\" tp=\"1\" ch=\"0\" val=\"1\"/>").rc, 0);
  EXPECT_EQ(lib->m_nSimulateKey.load(), 0);
  EXPECT_EQ(Run("<root ord=\"simulate_event\" tp=\"2\" ch=\"0\"/>").rc, -1);
}

// paramsget: the requested entry only, each field only when set, values
// escaped so that the reply stays well formed.
TEST_F(CallCommandsTest, ParamsGetText) {
  EncodeConfig& sub = g_double.videoEncode.EncodeConfig[1];
  strcpy(sub.Resolution, "1280\"x<720>");
  strcpy(sub.EncodeFormat, "H264");
  sub.FrameRateCopy = 15;
  strcpy(sub.BitRateControl, "CBR&'");
  sub.BitRate = 512;
  sub.Initquant = 0;
  strcpy(g_double.videoEncode.EncodeConfig[0].Resolution, "1920x1080");
  DispatchResult r = Run("<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"1\"/>");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.reply1,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"paramsget_ret\" "
            "resolution=\"1280&quot;x&lt;720&gt;\" vencode=\"H264\" frmrate=\"15\" bitctrl=\"CBR&amp;&apos;\" "
            "bitrate=\"512\" ret=\"ok\" />");
  r = Run("<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"0\"/>");
  EXPECT_EQ(r.reply1,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"paramsget_ret\" resolution=\"1920x1080\" ret=\"ok\" />");
  for (const char* strm : {"2", "-1"}) {
    r = Run(std::string("<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"") + strm + "\"/>");
    EXPECT_EQ(r.rc, -1) << strm;
    EXPECT_EQ(r.reply1, "") << strm;
  }
}

// paramscfg: only the named entry changes, each field only when given;
// a text too long for its field refuses the whole command.
TEST_F(CallCommandsTest, ParamsCfgChangesOneEntry) {
  auto reset = [] {
    memset(&g_double.videoEncode, 0, sizeof g_double.videoEncode);
    for (EncodeConfig& e : g_double.videoEncode.EncodeConfig) {
      strcpy(e.Resolution, "D1");
      strcpy(e.EncodeFormat, "H264");
      strcpy(e.BitRateControl, "CBR");
      e.FrameRate = e.FrameRateCopy = 25;
      e.BitRate = 2048;
      e.Initquant = 50;
    }
  };
  reset();
  const std::string head = "<root ord=\"paramscfg\" usr_guid=\"u\" ch=\"0\" ";
  DispatchResult r = Run(head + "strm=\"1\" resolution=\"640X360\" vencode=\"H265\" frmrate=\"15\" bitrate=\"0\" iframeBtw=\"30\" bitctrl=\"\"/>");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.reply1, "");
  EXPECT_TRUE(g_journal.Has("dev_sdk_set_VideoEncodeConfig"));
  const EncodeConfig& sub = g_double.videoEncode.EncodeConfig[1];
  EXPECT_STREQ(sub.Resolution, "640X360");
  EXPECT_STREQ(sub.EncodeFormat, "H265");
  EXPECT_EQ(sub.FrameRate, 15);
  EXPECT_EQ(sub.FrameRateCopy, 15);
  EXPECT_EQ(sub.BitRate, 2048);
  EXPECT_EQ(sub.Initquant, 30);
  EXPECT_STREQ(sub.BitRateControl, "CBR");
  const EncodeConfig& main = g_double.videoEncode.EncodeConfig[0];
  EXPECT_STREQ(main.Resolution, "D1");
  EXPECT_EQ(main.FrameRate, 25);
  EXPECT_EQ(main.Initquant, 50);

  struct Refused {
    const char* what;
    std::string text;
  } refused[] = {
      {"resolution of 32 characters", head + "strm=\"0\" resolution=\"" + std::string(32, 'r') + "\"/>"},
      {"strm 2", head + "strm=\"2\" frmrate=\"5\"/>"},
      {"strm -1", head + "strm=\"-1\" frmrate=\"5\"/>"},
      {"without strm", "<root ord=\"paramscfg\" usr_guid=\"u\" ch=\"0\"/>"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    reset();
    g_journal.Clear();
    EXPECT_EQ(Run(c.text).rc, -1);
    EXPECT_FALSE(g_journal.Has("dev_sdk_set_VideoEncodeConfig"));
  }
  // 31 characters fit.
  reset();
  EXPECT_EQ(Run(head + "strm=\"0\" resolution=\"" + std::string(31, 'r') + "\"/>").rc, 0);
  EXPECT_EQ(std::string(g_double.videoEncode.EncodeConfig[0].Resolution), std::string(31, 'r'));
}

// req_reboot "svc" puts the outputs at rest and ends the process with 0.
TEST_F(CallCommandsTest, RebootSvcEndsTheProcess) {
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_journal.Clear();
    Run("<root ord=\"req_reboot\" tp=\"svc\"/>");
    _exit(3);  // not reached when the process ends as it should
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
