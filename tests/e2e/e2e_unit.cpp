#include "e2e_unit.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_product.h"
#include "fw_test_util.h"
#include "sandbox_guard.h"

namespace e2e {

const char kDevid[] = "{E2E00000-0000-0000-0000-000000000013}";
const char kSources[] = "/tmp/e2e-sources";

int Unit::Start(const UnitOptions& o, std::string* why) {
  fwtest::ClearBus();
  product::WriteSettings(kDevid);
  // The product marker that lets the sub stream be H.265.
  mkdir("/opt/ch", 0755);
  std::ofstream("/opt/ch/h264-h265.flag") << "";
  if (fwsim::MakeStreamSources(kSources, 4, o.aac, why) != 0) return -1;
  const int rc = product::StartServices(
      &sims_,
      [&](fwsim::Options& so) {
        so.sources = kSources;
        so.aac = o.aac;
        if (so.service == fwsim::Service::kStream) so.streamFaults = o.streamFaults;
        if (so.service == fwsim::Service::kAux) {
          so.faults = o.auxFaults;
          so.control = o.auxControl;
        }
      },
      why);
  kinds_.assign(product::kServices, product::kServices + sims_.size());
  if (rc != 0) return -1;
  srv_ = product::StartServer(kDevid, why);
  if (!srv_) return -1;
  // In the test's build folder, which outlives the sandbox.
  out_ = product::OutPath(VC_E2E_OUT_DIR, "vigilcore");
  pid_ = product::Start(VIGILCORE_PATH, out_, why);
  if (pid_ <= 0) return -1;
  if (!product::WaitRegistered(*srv_, 0, 20000, why)) {
    *why += ": " + OutTail();
    return -1;
  }
  return 0;
}

void Unit::Stop() {
  product::Stop(&pid_);
  if (srv_) srv_->Stop();
  srv_.reset();
  for (auto& s : sims_) s->Stop();
  sims_.clear();
  kinds_.clear();
  fwtest::ClearBus();
}

int Unit::Interrupt(int ms, long long* tookMs) {
  const auto t0 = std::chrono::steady_clock::now();
  kill(pid_, SIGINT);
  const int status = fwtest::WaitChild(pid_, ms);
  *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  if (status != -1) pid_ = -1;
  return status;
}

bool Unit::Alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

fwsim::Sim& Unit::sim(fwsim::Service s) {
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i] == s) return *sims_[i];
  return *sims_.front();
}

accsim::Frame Unit::Command(const std::string& xml, const std::string& replyOrd) {
  const size_t from = srv_->FrameCount();
  accsim::Frame reply;
  if (srv_->SendXml(xml) != 0) return reply;
  srv_->WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, replyOrd); }, 5000, &reply, from);
  return reply;
}

std::string Unit::StartAv(int strm, const std::string& tp, const std::string& audEnc) {
  return Ret(Command("<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"" + std::to_string(strm) + "\" tp=\"" + tp +
                         "\" tsk_guid=\"t" + std::to_string(strm) + "\" vid_enc=\"h264\" aud_enc=\"" + audEnc + "\"/>",
                     "start_av_ret"));
}

std::string Unit::StopAv(int strm, const std::string& tp) {
  return Ret(Command("<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"" + std::to_string(strm) + "\" tp=\"" + tp +
                         "\"/>",
                     "stop_av_ret"));
}

std::vector<accsim::Frame> Unit::MediaSince(size_t from, const char* kind, int stream) const {
  std::vector<accsim::Frame> out;
  const std::vector<accsim::Frame> all = srv_->Frames();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].kind == kind && all[i].Stream() == stream) out.push_back(all[i]);
  return out;
}

bool Unit::WaitMedia(size_t from, const char* kind, int stream, size_t n, int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (MediaSince(from, kind, stream).size() < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string Unit::OutTail() const { return product::Tail(out_); }

bool IsOrd(const accsim::Frame& f, const std::string& ord) {
  std::string v;
  return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == ord;
}

std::string Attr(const accsim::Frame& f, const char* name) {
  std::string v;
  accsim::XmlAttr(f.Text(), name, &v);
  return v;
}

std::string Ret(const accsim::Frame& f) { return Attr(f, "ret"); }

std::string Concat(const std::vector<accsim::Frame>& frames) {
  std::string s;
  for (const accsim::Frame& f : frames) s.append(f.body.begin(), f.body.end());
  return s;
}

std::string VideoRunsFromKeyFrames(const std::vector<accsim::Frame>& frames, const std::string& file, bool wholeOnly) {
  std::vector<fwsim::SourcePacket> packets;
  std::string err;
  if (fwsim::ProbePackets(std::string(kSources) + "/" + file, &packets, &err) != 0) return err;
  const std::string src = vctest::ReadFile(std::string(kSources) + "/" + file);
  auto packetOf = [&](const accsim::Frame& f) -> long {
    for (size_t i = 0; i < packets.size(); ++i)
      if (packets[i].size == f.body.size() &&
          src.compare(packets[i].pos, f.body.size(), reinterpret_cast<const char*>(f.body.data()), f.body.size()) == 0)
        return static_cast<long>(i);
    return -1;
  };
  long prev = -2;
  for (size_t i = 0; i < frames.size(); ++i) {
    const long p = packetOf(frames[i]);
    if (p < 0) return "frame " + std::to_string(i) + " is none of the source's";
    const bool next = prev >= 0 && static_cast<size_t>(p) == (static_cast<size_t>(prev) + 1) % packets.size();
    if (!next && !packets[p].key && !wholeOnly)
      return "frame " + std::to_string(i) + " (packet " + std::to_string(p) + ") follows packet " +
             std::to_string(prev) + " and is no key frame";
    if (packets[p].key != (frames[i].FrameType() == 1)) return "frame " + std::to_string(i) + ": key bits wrong";
    prev = p;
  }
  return "";
}

std::string DecodeErrors(const std::string& bytes, const std::string& format) {
  const std::string path = "/tmp/e2e-decode." + format;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return Sh("ffmpeg -nostdin -v error -f " + format + " -i " + path + " -f null - 2>&1");
}

std::vector<std::string> JournalHas(const fwsim::Sim& s, const std::vector<std::string>& parts, size_t from) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = s.journal().Lines();
  for (size_t i = from; i < lines.size(); ++i)
    if (fwtest::Has(lines[i], parts)) out.push_back(lines[i]);
  return out;
}

}  // namespace e2e
