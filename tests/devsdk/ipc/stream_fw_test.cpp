// The stream readers through the public calls against fwsim's stream
// service (in this process): the main stream's frames arrive byte for byte
// as ffmpeg wrote them, key flags exactly on ffprobe's key packets, the PCM
// stream's blocks too; each wrong answer of the service is dropped without
// reading outside the frame memory, and the frame is still unlocked; what
// an ended process of the same index left on queue 21 keeps no reader from
// its frames.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/wire_le.h"
#include "dev_sdk.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/cmem.h"
#include "ipc/media_read_thread.h"
#include "ipc/sdk_state.h"
#include "ipc/stream_client.h"
#include "ipc/stream_readers.h"

namespace {

const char* kSources = "/tmp/stream-sources";

struct Packet {
  size_t pos, size;
  bool key;
};

// ffprobe's packets ("size,pos,flags" a line), read here, not by fwsim.
std::vector<Packet> Probe(const std::string& path) {
  std::vector<Packet> out;
  std::string cmd = "ffprobe -v error -show_entries packet=size,pos,flags -of csv=p=0 " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    unsigned long size = 0, pos = 0;
    char flags[16] = {};
    if (sscanf(line, "%lu,%lu,%15s", &size, &pos, flags) == 3) out.push_back({pos, size, flags[0] == 'K'});
  }
  pclose(p);
  return out;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Frame {
  std::vector<unsigned char> bytes;
  int type;
};

struct Collector {
  std::mutex mu;
  std::vector<Frame> frames;
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return frames.size();
  }
};

int OnVideo(int, const void* f, int len, int type, double, int, int, void* user) {
  Collector* c = static_cast<Collector*>(user);
  std::lock_guard<std::mutex> l(c->mu);
  const unsigned char* b = static_cast<const unsigned char*>(f);
  c->frames.push_back({std::vector<unsigned char>(b, b + len), type});
  return 0;
}

int OnAudio(const void* d, int len, int, void* user, double) {
  Collector* c = static_cast<Collector*>(user);
  std::lock_guard<std::mutex> l(c->mu);
  const unsigned char* b = static_cast<const unsigned char*>(d);
  c->frames.push_back({std::vector<unsigned char>(b, b + len), 1});
  return 0;
}

bool WaitCount(Collector* c, size_t n, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (c->Count() < n && std::chrono::steady_clock::now() < end) usleep(10 * 1000);
  return c->Count() >= n;
}

void ClearStreamBus() {
  fwtest::ClearBus();
  CMEM_delete_shm();
  int s = shmget(ftok("/opt/ch", CMEM_KEY_ID), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

class StreamFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mkdir("/opt/ch", 0755);
    std::string err;
    ASSERT_EQ(fwsim::MakeStreamSources(kSources, 2, false, &err), 0) << err;
  }
  // 0 when the stream interface is mapped; `before` runs once the service
  // is up, before the client starts.
  int Start(const std::vector<std::string>& faults, const std::function<void()>& before = nullptr) {
    ClearStreamBus();
    fwsim::Options o;
    o.service = fwsim::Service::kStream;
    o.sources = kSources;
    o.keepLines = true;
    o.streamFaults = faults;
    sim_.reset(new fwsim::Sim(o));
    if (sim_->Start() != 0) return -2;
    if (before) before();
    if (StreamMsgInitWait(11) != 0) return -3;
    gSdkData.reader_base = 1606;
    gSdkData.initialised.store(1);
    g_enable_private_data = 1;
    return devsdk::StreamInterfaceMap();
  }
  void TearDown() override {
    for (int s = 0; s < 4; ++s) dev_sdk_stop_video(0, s);
    for (int s = 0; s < 2; ++s) dev_sdk_stop_audiopcm(0, s);
    gSdkData.initialised.store(0);
    StreamInterfaceRelease();
    if (sim_) sim_->Stop();
    sim_.reset();
    ClearStreamBus();
  }
  bool Journaled(const std::vector<std::string>& parts) {
    for (const std::string& l : sim_->journal().Lines())
      if (fwtest::Has(l, parts)) return true;
    return false;
  }
  std::unique_ptr<fwsim::Sim> sim_;
};

// The service's frames seq 0..49 are the source's packets; a wrong row spoils
// seq 5, 15, ...: those are dropped, the rest arrive whole and in order (the
// video from the next key frame on).
TEST_F(StreamFw, MainStreamByteExactUnderEachFault) {
  const std::vector<unsigned char> h264 = ReadFile(std::string(kSources) + "/main.h264");
  const std::vector<unsigned char> pcm = ReadFile(std::string(kSources) + "/pcm.s16le");
  const std::vector<Packet> packets = Probe(std::string(kSources) + "/main.h264");
  ASSERT_EQ(packets.size(), 50u);
  struct Case {
    const char* fault;
    bool spoils;
  } cases[] = {{"", false},           {"overwrite-after-unlock", false}, {"wrong=past-end", true},
               {"wrong=len0", true},  {"wrong=len-neg", true},           {"wrong=split", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> faults;
    if (*c.fault) faults.push_back(c.fault);
    ASSERT_EQ(Start(faults), 0);
    Collector video, audio;
    ASSERT_EQ(dev_sdk_start_video(0, 0, OnVideo, &video), 0);
    ASSERT_EQ(dev_sdk_start_audiopcm(0, 0, OnAudio, &audio), 0);
    // Video after a spoilt frame goes on at the next key frame (25, 50).
    std::vector<size_t> seqs, blocks;
    bool needKey = false;
    for (size_t s = 0; s < packets.size() + 10; ++s) {
      if (c.spoils && s % 10 == 5) {
        needKey = true;
        continue;
      }
      blocks.push_back(s);
      if (needKey && !packets[s % packets.size()].key) continue;
      needKey = false;
      seqs.push_back(s);
    }
    ASSERT_TRUE(WaitCount(&video, seqs.size(), 8000)) << video.Count();
    EXPECT_EQ(dev_sdk_stop_video(0, 0), 0);
    EXPECT_EQ(dev_sdk_stop_audiopcm(0, 0), 0);
    for (size_t i = 0; i < seqs.size(); ++i) {
      const Packet& p = packets[seqs[i] % packets.size()];
      const Frame& f = video.frames[i];
      ASSERT_EQ(f.bytes.size(), p.size) << "frame " << i;
      ASSERT_EQ(0, memcmp(f.bytes.data(), h264.data() + p.pos, p.size)) << "frame " << i;
      EXPECT_EQ(f.type == 1, p.key) << "frame " << i;
    }
    // The PCM blocks: the same seqs are spoilt on every kind.
    ASSERT_GE(audio.Count(), 10u);
    for (size_t i = 0; i < 10; ++i) {
      ASSERT_EQ(audio.frames[i].bytes.size(), 2560u);
      ASSERT_EQ(0, memcmp(audio.frames[i].bytes.data(), pcm.data() + blocks[i] * 2560, 2560)) << "block " << i;
    }
    EXPECT_TRUE(Journaled({"\"register\"", "\"kind\":0", "\"id\":1606"}));
    EXPECT_TRUE(Journaled({"\"register\"", "\"kind\":4", "\"id\":1610"}));
    EXPECT_TRUE(Journaled({"\"unregister\"", "\"kind\":0", "\"id\":1606"}));
    if (c.spoils) {
      EXPECT_TRUE(Journaled({"\"wrong\"", "\"seq\":5"}));
      EXPECT_TRUE(Journaled({"\"unlock\"", "\"kind\":0", "\"seq\":5"}));
    }
    TearDown();
  }
}

TEST_F(StreamFw, AnOffsetOutsideTheSegmentMapsNothing) {
  for (const char* row : {"wrong=offset0", "wrong=offset-past"}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Start({row}), -1);
    StreamReadRecord rec;
    EXPECT_EQ(StreamReaderOp(6, 0, 1606, &rec), -1);
    TearDown();
  }
}

TEST_F(StreamFw, StreamHeaderAndItsWrongLengths) {
  std::ofstream("/tmp/stream.lost.flag") << "";  // a failing header is not waited for
  const std::vector<unsigned char> h264 = ReadFile(std::string(kSources) + "/main.h264");
  struct Case {
    const char* fault;
    int want;
  } cases[] = {{"", 0}, {"wrong=vol300", -1}, {"wrong=vol-neg", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> faults;
    if (*c.fault) faults.push_back(c.fault);
    ASSERT_EQ(Start(faults), 0);
    unsigned char buf[200] = {};
    int len = -1;
    EXPECT_EQ(dev_sdk_get_video_vol(0, buf, sizeof buf, &len), c.want);
    if (c.want == 0) {
      ASSERT_EQ(len, 64);
      EXPECT_EQ(0, memcmp(buf, h264.data(), 64));
    } else {
      EXPECT_EQ(len, 0);
    }
    TearDown();
  }
  unlink("/tmp/stream.lost.flag");
}

TEST_F(StreamFw, KeyRequestSkipsToTheNextKeyFrame) {
  const std::vector<unsigned char> h264 = ReadFile(std::string(kSources) + "/main.h264");
  const std::vector<Packet> packets = Probe(std::string(kSources) + "/main.h264");
  ASSERT_EQ(packets.size(), 50u);
  ASSERT_TRUE(packets[25].key);
  ASSERT_EQ(Start({"key-on-request"}), 0);
  Collector video;
  ASSERT_EQ(dev_sdk_start_video(0, 0, OnVideo, &video), 0);
  ASSERT_TRUE(WaitCount(&video, 3, 3000));
  std::ofstream("/tmp/fwsim-stream-idr.0") << "";
  ASSERT_TRUE(WaitCount(&video, 12, 3000));
  EXPECT_EQ(dev_sdk_stop_video(0, 0), 0);
  EXPECT_TRUE(Journaled({"\"idr\"", "\"kind\":0", "\"packet\":25"}));
  // The frame after the request is packet 25, a key frame; the ones before
  // are the source from its start.
  size_t at = 0;
  for (size_t i = 1; i < video.frames.size() && !at; ++i)
    if (video.frames[i].bytes.size() == packets[25].size &&
        0 == memcmp(video.frames[i].bytes.data(), h264.data() + packets[25].pos, packets[25].size))
      at = i;
  ASSERT_GE(at, 3u);
  EXPECT_LE(at, 8u);
  EXPECT_EQ(video.frames[at].type, 1);
  for (size_t i = 0; i < at; ++i) ASSERT_EQ(video.frames[i].bytes.size(), packets[i].size) << i;
}

// The combined reader: the header first (part 2), then the main stream's
// frames byte for byte from its first key frame (part 0); an audio-only
// stream hands its blocks as part 1; a stream above 6 ends at once; a stop
// joins the thread, which unregisters.
struct MediaParts {
  std::mutex mu;
  std::vector<std::pair<int, std::vector<unsigned char>>> parts;
  size_t Count(int part) {
    std::lock_guard<std::mutex> l(mu);
    size_t n = 0;
    for (const auto& p : parts) n += p.first == part ? 1 : 0;
    return n;
  }
};

int OnMedia(double, int part, const void* data, int len, int, int, int, void* user) {
  MediaParts* m = static_cast<MediaParts*>(user);
  const unsigned char* b = static_cast<const unsigned char*>(data);
  std::lock_guard<std::mutex> l(m->mu);
  m->parts.emplace_back(part, b != nullptr ? std::vector<unsigned char>(b, b + len) : std::vector<unsigned char>());
  return 0;
}

TEST_F(StreamFw, CombinedMediaReader) {
  const std::vector<unsigned char> h264 = ReadFile(std::string(kSources) + "/main.h264");
  const std::vector<unsigned char> pcm = ReadFile(std::string(kSources) + "/pcm.s16le");
  const std::vector<Packet> packets = Probe(std::string(kSources) + "/main.h264");
  ASSERT_EQ(packets.size(), 50u);
  ASSERT_TRUE(packets[0].key);
  ASSERT_EQ(Start({}), 0);

  MediaParts video;
  MediaReadBlock vb;
  vb.stream = 0;
  vb.reader_id = 1700;
  vb.callback = OnMedia;
  vb.user = &video;
  ASSERT_EQ(start_media_read_thread(&vb), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (video.Count(0) < 10 && std::chrono::steady_clock::now() < end) usleep(10 * 1000);
  EXPECT_EQ(stop_media_read_thread(&vb), 0);
  EXPECT_EQ(vb.exited.load(), 1);
  EXPECT_EQ(vb.run.load(), 0);
  ASSERT_GE(video.parts.size(), 11u);
  EXPECT_EQ(video.parts[0].first, 2);
  ASSERT_EQ(video.parts[0].second.size(), 64u);
  EXPECT_EQ(0, memcmp(video.parts[0].second.data(), h264.data(), 64));
  for (size_t i = 0; i < 10; ++i) {
    const auto& f = video.parts[i + 1];
    ASSERT_EQ(f.first, 0);
    ASSERT_EQ(f.second.size(), packets[i].size) << "frame " << i;
    ASSERT_EQ(0, memcmp(f.second.data(), h264.data() + packets[i].pos, packets[i].size)) << "frame " << i;
  }
  EXPECT_TRUE(Journaled({"\"register\"", "\"kind\":0", "\"id\":1700"}));
  EXPECT_TRUE(Journaled({"\"unregister\"", "\"kind\":0", "\"id\":1700"}));

  MediaParts audio;
  MediaReadBlock ab;
  ab.stream = 4;
  ab.reader_id = 1701;
  ab.want_audio = 1;
  ab.callback = OnMedia;
  ab.user = &audio;
  ASSERT_EQ(start_media_read_thread(&ab), 0);
  end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (audio.Count(1) < 5 && std::chrono::steady_clock::now() < end) usleep(10 * 1000);
  EXPECT_EQ(stop_media_read_thread(&ab), 0);
  ASSERT_GE(audio.parts.size(), 5u);
  EXPECT_EQ(audio.Count(0) + audio.Count(2), 0u);  // audio only: no header, no video
  ASSERT_EQ(audio.parts[0].second.size(), 2560u);
  EXPECT_EQ(0, memcmp(audio.parts[0].second.data(), pcm.data(), 2560));

  MediaReadBlock bad;
  bad.stream = 7;
  ASSERT_EQ(start_media_read_thread(&bad), 0);
  end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (bad.exited.load() == 0 && std::chrono::steady_clock::now() < end) usleep(1000);
  EXPECT_EQ(bad.exited.load(), 1);
  EXPECT_EQ(stop_media_read_thread(&bad), 0);
  EXPECT_EQ(stop_media_read_thread(&bad), 0);  // no thread left
  EXPECT_EQ(start_media_read_thread(nullptr), -1);
  EXPECT_EQ(stop_media_read_thread(nullptr), -1);
}

// What a process of our index (every process of the unit's programs has 11)
// left on queue 21 when it ended, played with records typed here.
struct Leftover {
  int qid = msgget(ftok("/opt/ch", 21), 0);
  struct Rec {
    long mtype;
    unsigned char body[260];
  };
  bool Send(int cmd, int kind, int id, long type = 21, int src = 11) {
    Rec m = {};
    m.mtype = type;
    devsdk::PutLeI32(m.body, src);
    devsdk::PutLeI32(m.body + 4, cmd);
    devsdk::PutLeI32(m.body + 20, kind);
    devsdk::PutLeI32(m.body + 24, id);
    return msgsnd(qid, &m, 260, IPC_NOWAIT) == 0;
  }
  // The result of the reply of `cmd` to index 11 (others are dropped), or
  // -99 when none comes within 5 s.
  int Take(int cmd) {
    Rec m;
    for (int i = 0; i < 500; ++i) {
      if (msgrcv(qid, &m, 260, 11, IPC_NOWAIT) == 260) {
        if (devsdk::GetLeI32(m.body + 4) == cmd) return devsdk::GetLeI32(m.body + 8);
        continue;
      }
      usleep(10 * 1000);
    }
    return -99;
  }
  // Fills the queue with read-lock replies typed `type`; how many went in.
  int Fill(long type) {
    int n = 0;
    while (Send(6, 0, 1606, type)) ++n;
    return n;
  }
  int Drain(long type) {
    Rec m;
    int n = 0;
    while (msgrcv(qid, &m, 260, type, IPC_NOWAIT | MSG_NOERROR) >= 0) ++n;
    return n;
  }
};

// A reader started after an earlier process of our index ended gets frames
// whatever that process left: a frame it held locked (the same reader id
// locks and unlocks it again), replies it never took, a queue full of
// replies to our index (before our start or after it: the service has no
// room left to answer, so they are taken off). A queue full of another
// index's records lets nothing through; the readers keep trying and read
// on once there is room again.
TEST_F(StreamFw, ReadersAfterAnEarlierProcessOfOurIndex) {
  enum Shape { kHeldFrame, kRepliesLeft, kFullBefore, kFullAfter, kFullOfOthers };
  struct Case {
    const char* name;
    Shape shape;
  } cases[] = {{"ended holding a frame", kHeldFrame},
               {"ended with replies not taken", kRepliesLeft},
               {"queue full of our replies before the start", kFullBefore},
               {"queue full of our replies after the start", kFullAfter},
               {"queue full of another index's records", kFullOfOthers}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long heldSeq = -1;
    // What the earlier process leaves, once the service is up.
    auto leave = [&] {
      Leftover p;
      ASSERT_GE(p.qid, 0);
      if (c.shape == kHeldFrame || c.shape == kRepliesLeft) {
        ASSERT_TRUE(p.Send(2, 0, 1606));
        ASSERT_EQ(p.Take(2), 0);
        // Until the first frame is written (the kind starts at registration).
        int r = 0;
        for (int i = 0; i < 100 && r == 0; ++i) {
          usleep(20 * 1000);
          ASSERT_TRUE(p.Send(6, 0, 1606));
          r = p.Take(6);
        }
        ASSERT_EQ(r, 1);
        for (const std::string& l : sim_->journal().Lines())
          if (fwtest::Has(l, {"\"lock\"", "\"id\":1606"})) heldSeq = fwtest::JsonInt(l, "seq");
        ASSERT_GE(heldSeq, 0);
      }
      if (c.shape == kRepliesLeft) {
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.Send(6, 0, 1606));
        usleep(200 * 1000);
      }
      if (c.shape == kFullBefore) {
        ASSERT_GT(p.Fill(11), 0);
      }
    };
    ASSERT_EQ(Start({}, leave), 0);
    Leftover p;
    if (c.shape == kFullAfter) {
      ASSERT_GT(p.Fill(11), 0);
    }
    if (c.shape == kFullOfOthers) {
      ASSERT_GT(p.Fill(12), 0);
    }
    Collector video, audio;
    ASSERT_EQ(dev_sdk_start_video(0, 0, OnVideo, &video), 0);
    ASSERT_EQ(dev_sdk_start_audiopcm(0, 0, OnAudio, &audio), 0);
    if (c.shape == kFullOfOthers) {
      // Nothing gets through for 3 s (registrations and their retries).
      usleep(3000 * 1000);
      EXPECT_EQ(video.Count() + audio.Count(), 0u);
      EXPECT_GT(p.Drain(12), 0);
    }
    EXPECT_TRUE(WaitCount(&video, 20, 10000)) << video.Count();
    EXPECT_TRUE(WaitCount(&audio, 20, 10000)) << audio.Count();
    EXPECT_EQ(dev_sdk_stop_video(0, 0), 0);
    EXPECT_EQ(dev_sdk_stop_audiopcm(0, 0), 0);
    if (heldSeq >= 0) {
      EXPECT_TRUE(Journaled({"\"unlock\"", "\"id\":1606", "\"seq\":" + std::to_string(heldSeq) + "}"}));
    }
    TearDown();
  }
}

}  // namespace
