// The fixture of the whole-program scenarios on the unit's IO and files:
// fwsim's log, main control (with the snapshot writer), media, stream and
// aux services in this process, accsim on the network side, and the
// Vigilcore program started per test with its own settings lines.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accsim.h"
#include "e2e_product.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "gpio_watch.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"
#include "stream_service.h"

namespace e2e {

constexpr int kPort = product::kAccessPort;  // accsim listens on kPort + 5
inline const char kDevid[] = "{E2E00000-0000-0000-0000-000000000014}";
inline const char* const kOut = product::ModePath(VC_E2E_OUT);
inline const char kSnapSource[] = "/tmp/e2e-snap.jpeg";
inline const char kAuxControl[] = "/tmp/e2e-aux.control";
inline const char kMainControl[] = "/tmp/e2e-main.control";  // fwsim main's faults, read per request
inline const char kSources[] = "/tmp/e2e-sources";
// fwsim's fixtures, copied so that a case can change a part (main/650.xml).
inline const char kFixtures[] = "/tmp/e2e-fixtures";

// The "VT620M2" unit with the "_KV" customisation: inputs 1-4 and outputs 1-6.
constexpr int kInputPad[] = {62, 64, 70, 69};
constexpr int kOutput3Pad = 19;

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string OutTail() { return product::Tail(kOut); }

inline std::string Attr(const accsim::Frame& f, const char* name) {
  std::string v;
  accsim::XmlAttr(f.kind == "xm" ? f.Text() : f.xml, name, &v);
  return v;
}

inline bool IsOrd(const accsim::Frame& f, const std::string& ord) {
  return (f.kind == "xm" || f.kind == "xd") && Attr(f, "ord") == ord;
}

// A key: pressed pulls the pad low.
inline void Key(int input, bool pressed) { ASSERT_TRUE(vctest::SetGpio(kInputPad[input - 1], pressed ? 0 : 1)); }

class E2eUnit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    mkdir("/tmp/oem", 0755);
    mkdir("/tmp/oem/app", 0755);
    mkdir("/tmp/oem/mp3", 0755);
    std::ofstream("/tmp/product_type.txt") << "VT620M2";
    std::ofstream("/etc/flag.customize") << "_KV\n";
    for (int pad : kInputPad) ASSERT_TRUE(vctest::SetGpio(pad, 1));
    // The picture the encoder "takes".
    ASSERT_EQ(system("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 "
                     "/tmp/e2e-snap.jpeg"),
              0);
    ASSERT_EQ(system(("rm -rf " + std::string(kFixtures) + " && cp -r " + fwtest::FixturesDir() + " " + kFixtures)
                         .c_str()),
              0);
    // The stream service too: the device library waits for its queue.
    std::string err;
    ASSERT_EQ(fwsim::MakeStreamSources(kSources, 1, false, &err), 0) << err;
    ASSERT_EQ(product::StartServices(
                  &sims_,
                  [](fwsim::Options& o) {
                    if (o.service == fwsim::Service::kMain) {
                      o.snapJpeg = kSnapSource;
                      o.auxControl = kAuxControl;
                      o.control = kMainControl;
                    }
                    if (o.service == fwsim::Service::kAux) o.control = kAuxControl;
                    o.sources = kSources;
                    o.fixtures = kFixtures;
                  },
                  &err),
              0)
        << err;
    RestartServer();
  }
  static void TearDownTestSuite() {
    if (srv_) srv_->Stop();
    for (auto& s : sims_) s->Stop();
    sims_.clear();
    fwtest::ClearBus();
  }
  void TearDown() override { StopUnit(); }

  static fwsim::Sim& Main() { return *sims_[1]; }
  static fwsim::Sim& Media() { return *sims_[2]; }

  // Starts the program with these extra settings lines and waits until it
  // is registered and reads its inputs.
  void StartUnit(const std::string& extra) {
    const size_t from = srv_->FrameCount();
    SpawnUnit(extra);
    ASSERT_GT(pid_, 0);
    // The login reply is taken and the IO thread's first passes have run.
    std::string why;
    ASSERT_TRUE(product::WaitRegistered(*srv_, from, 20000, &why)) << why << "\n" << vctest::ReadFile(kOut);
  }
  // Writes the settings and starts the program; waits for nothing.
  void SpawnUnit(const std::string& extra) {
    product::WriteSettings(kDevid, extra, kPort);
    std::string why;
    pid_ = product::Start(VIGILCORE_PATH, kOut, &why);
    EXPECT_GT(pid_, 0) << why;
  }
  static fwsim::Sim& Aux() { return *sims_[4]; }
  // A fresh access server on the network side (after a test stopped it).
  static void RestartServer() {
    if (srv_) srv_->Stop();
    std::string why;
    srv_ = product::StartServer(kDevid, &why, kPort);
    ASSERT_TRUE(srv_) << why;
  }
  void StopUnit() {
    if (pid_ <= 0) return;
    product::Stop(&pid_);
    srv_->WaitDisconnected(3000);
  }

  // The first alarm_event at or after `from` with these attributes.
  static bool WaitEvent(size_t from, const std::vector<std::pair<const char*, std::string>>& attrs, int ms,
                        accsim::Frame* out = nullptr) {
    return srv_->WaitFrame(
        [&](const accsim::Frame& f) {
          if (!IsOrd(f, "alarm_event")) return false;
          for (const auto& a : attrs)
            if (Attr(f, a.first) != a.second) return false;
          return true;
        },
        ms, out, from);
  }
  static std::vector<accsim::Frame> Events(size_t from) {
    std::vector<accsim::Frame> out;
    const std::vector<accsim::Frame> all = srv_->Frames();
    for (size_t i = from; i < all.size(); ++i)
      if (IsOrd(all[i], "alarm_event")) out.push_back(all[i]);
    return out;
  }
  // A journal line after line `from` holding every one of `parts`.
  static bool WaitLine(const fwsim::Sim& sim, size_t from, const std::vector<std::string>& parts, int ms,
                       std::string* line = nullptr) {
    return sim.journal().WaitFor(
        [&, n = size_t(0)](const std::string& l) mutable { return n++ >= from && fwtest::Has(l, parts); }, ms,
        line);
  }
  static size_t Count(const fwsim::Sim& sim, size_t from, const std::vector<std::string>& parts) {
    const std::vector<std::string> lines = sim.journal().Lines();
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i) n += fwtest::Has(lines[i], parts) ? 1 : 0;
    return n;
  }
  static void Push(const std::string& items) {
    ASSERT_TRUE(fwsim::AppendControl(kAuxControl, "alarm " + items + "\n")) << kAuxControl;
  }

  inline static std::vector<std::unique_ptr<fwsim::Sim>> sims_;
  inline static std::unique_ptr<accsim::AccServer> srv_;
  pid_t pid_ = -1;
};

}  // namespace e2e
