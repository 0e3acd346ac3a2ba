#include "record_writers.h"

#include <cstdio>
#include <cstring>

namespace recsim {

namespace {

void Le16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Tag(Bytes& b, size_t at, const char* four) { std::memcpy(&b[at], four, 4); }
void Name(Bytes& b, size_t at, const std::string& s, size_t field) {
  std::memcpy(&b[at], s.data(), s.size() < field ? s.size() : field);
}
void Append32(Bytes& b, uint32_t v) {
  size_t at = b.size();
  b.resize(at + 4);
  Le32(b, at, v);
}

// QflVideoInfo (308 bytes) and QflAudioInfo (48) at `at`.
void PutStreamInfo(Bytes& b, size_t at, const QflOptions& o) {
  Name(b, at, o.video_codec, 32);
  Le32(b, at + 32, o.width);
  Le32(b, at + 36, o.height);
  Le32(b, at + 40, o.frame_rate);
  Le32(b, at + 44, o.bit_rate);
  if (!o.config.empty()) std::memcpy(&b[at + 48], o.config.data(), o.config.size() < 256 ? o.config.size() : 256);
  Le32(b, at + 304, o.config_length != 0xFFFFFFFF ? o.config_length : static_cast<uint32_t>(o.config.size()));
  Name(b, at + 308, o.audio_codec, 32);
  Le32(b, at + 340, o.sample_rate);
  Le32(b, at + 344, o.bits);
  Le32(b, at + 348, o.channels);
  Le32(b, at + 352, o.audio_bit_rate);
}

}  // namespace

QflFile WriteQfl(const QflOptions& o, const std::vector<MediaFrame>& frames) {
  QflFile out;
  Bytes& b = out.bytes;
  b.assign(o.first_frame_offset > 404 ? o.first_frame_offset : 404, 0);
  Le16(b, 4, o.first_frame_offset);
  Le16(b, 6, o.stream_flags);
  PutStreamInfo(b, 8, o);
  Le32(b, 372, static_cast<uint32_t>(o.inversion_switch));
  Le32(b, 376, static_cast<uint32_t>(o.inversion_stride));
  Le32(b, 380, static_cast<uint32_t>(o.inversion_start));

  std::vector<uint32_t> idx(1803, 0);
  const bool has_video = (o.stream_flags & 1) != 0;
  uint32_t videos = 0, audios = 0, keys = 0, last_rel = 0;
  int last_second = -1;
  for (size_t n = 0; n < frames.size(); ++n) {
    const MediaFrame& f = frames[n];
    const uint32_t at = static_cast<uint32_t>(b.size());
    out.frame_offsets.push_back(at);
    b.resize(at + 24 + f.data.size(), 0);
    Le32(b, at, 0xDCFEAB02u);
    Le32(b, at + 4, f.time_ms);
    Le32(b, at + 12, static_cast<uint32_t>(f.data.size()));
    Le16(b, at + 16, f.key ? 1 : 0);
    Le16(b, at + 18, f.video ? 0 : 1);
    if (!f.data.empty()) std::memcpy(&b[at + 24], f.data.data(), f.data.size());
    if (f.video && o.inversion_switch > 0 && o.inversion_stride > 0) {
      for (uint64_t p = uint64_t(o.inversion_stride) * uint64_t(o.inversion_start); p < f.data.size();
           p += uint64_t(o.inversion_stride))
        b[at + 24 + p] = static_cast<uint8_t>(~b[at + 24 + p]);
    }
    if (f.video) {
      ++videos;
      if (f.key) ++keys;
    } else {
      ++audios;
    }
    last_rel = f.time_ms - frames[0].time_ms;
    bool indexed = has_video ? (f.video && f.key) : !f.video;
    int s = static_cast<int>(last_rel / 1000);
    if (indexed && s < 1800 && s != last_second) {
      if (s > last_second) {
        for (int g = last_second + 1; g < s; ++g) idx[3 + g] = last_second >= 0 ? idx[3 + last_second] : 0;
        idx[3 + s] = at;
        idx[1] = static_cast<uint32_t>(s);
        last_second = s;
      }
    }
  }
  out.index = idx;
  if (o.tail) {
    out.index_offset = static_cast<uint32_t>(b.size());
    for (uint32_t w : idx) Append32(b, w);
    size_t t = b.size();
    b.resize(t + 416, 0);
    Le32(b, t, 0xDCFEAB03u);
    Le32(b, t + 4, last_rel);
    Le32(b, t + 8, out.index_offset);
    Le32(b, t + 12, videos);
    Le32(b, t + 16, audios);
    Le32(b, t + 20, keys);
    PutStreamInfo(b, t + 24, o);
  }
  return out;
}

AviFile WriteAvi(const AviOptions& o, const std::vector<MediaFrame>& frames) {
  AviFile out;
  const bool two = o.audio;
  const size_t header = two ? 9896 : 5672;
  out.movi = static_cast<uint32_t>(header - 4);
  Bytes& b = out.bytes;
  b.assign(header, 0);
  uint32_t video_count = 0, max_chunk = 0;
  for (const MediaFrame& f : frames) {
    if (f.video) ++video_count;
    if (f.data.size() > max_chunk) max_chunk = static_cast<uint32_t>(f.data.size());
  }
  const uint32_t audio_strl = 4336;             // second 'strl' list (two streams)
  const uint32_t hdrl_end = two ? 8584 : 4336;  // then a JUNK chunk up to the 'movi' list

  Tag(b, 0, "RIFF");
  Tag(b, 8, "AVI ");
  Tag(b, 12, "LIST");
  Le32(b, 16, hdrl_end - 20);
  Tag(b, 20, "hdrl");
  Tag(b, 24, "avih");
  Le32(b, 28, 56);
  Le32(b, 32, 1000000 / o.frame_rate);
  Le32(b, 36, o.max_bytes_per_sec);
  Le32(b, 44, 0x10);  // has index
  Le32(b, 48, video_count);
  Le32(b, 56, two ? 2 : 1);
  Le32(b, 60, max_chunk);
  Le32(b, 64, o.width);
  Le32(b, 68, o.height);
  // Video stream list: strh, strf, JUNK to its fixed end.
  Tag(b, 88, "LIST");
  Le32(b, 92, audio_strl - 96);
  Tag(b, 96, "strl");
  Tag(b, 100, "strh");
  Le32(b, 104, 56);
  Tag(b, 108, "vids");
  Name(b, 112, o.handler, 4);
  Le32(b, 128, 1);
  Le32(b, 132, o.frame_rate);
  Le32(b, 140, video_count);
  Le32(b, 144, max_chunk);
  Le32(b, 148, 0xFFFFFFFF);
  Le16(b, 160, o.width);
  Le16(b, 162, o.height);
  Tag(b, 164, "strf");
  Le32(b, 168, 40);
  Le32(b, 172, 40);
  Le32(b, 176, o.width);
  Le32(b, 180, o.height);
  Le16(b, 184, 1);
  Le16(b, 186, 24);
  Name(b, 188, o.handler == "XVID" ? "XVID" : "H264", 4);
  Le32(b, 192, o.width * o.height * 3);
  Tag(b, 212, "JUNK");
  Le32(b, 216, audio_strl - 220);
  if (two) {
    Tag(b, audio_strl, "LIST");
    Le32(b, audio_strl + 4, hdrl_end - audio_strl - 8);
    Tag(b, audio_strl + 8, "strl");
    Tag(b, 4348, "strh");
    Le32(b, 4352, 56);
    Tag(b, 4356, "auds");
    Le32(b, 4360, o.audio_word);
    Le32(b, 4368 + 0, 0);
    Le32(b, 4376, 1);                 // scale
    Le32(b, 4380, o.sample_rate);     // rate: one byte a sample
    Le32(b, 4392, 0);
    Le32(b, 4396, 0xFFFFFFFF);
    Le32(b, 4400, 1);                 // sample size
    Tag(b, 4412, "strf");
    Le32(b, 4416, 18);
    Le16(b, 4420, o.audio_format);
    Le16(b, 4422, o.channels);
    Le32(b, 4424, o.sample_rate);
    Le32(b, 4428, o.sample_rate * o.channels);
    Le16(b, 4432, o.channels);
    Le16(b, 4434, 8);
    Le16(b, 4436, 0);
    Tag(b, 4438 + 2, "JUNK");
    Le32(b, 4444, hdrl_end - 4448);
  }
  Tag(b, hdrl_end, "JUNK");
  Le32(b, hdrl_end + 4, static_cast<uint32_t>(header - 12 - hdrl_end - 8));
  Tag(b, header - 12, "LIST");
  Tag(b, header - 4, "movi");

  Bytes idx;
  for (const MediaFrame& f : frames) {
    const uint32_t at = static_cast<uint32_t>(b.size());
    out.chunk_offsets.push_back(at);
    b.resize(at + 8 + f.data.size(), 0);
    Tag(b, at, f.video ? "00dc" : "01wb");
    Le32(b, at + 4, static_cast<uint32_t>(f.data.size()));
    if (!f.data.empty()) std::memcpy(&b[at + 8], f.data.data(), f.data.size());
    if (o.pad_odd && (f.data.size() & 1)) b.push_back(0);
    size_t e = idx.size();
    idx.resize(e + 16);
    Tag(idx, e, f.video ? "00dc" : "01wb");
    Le32(idx, e + 4, f.video ? (f.key ? 16 : 0) : 16);
    Le32(idx, e + 8, at - out.movi);
    Le32(idx, e + 12, static_cast<uint32_t>(f.data.size()));
  }
  Le32(b, header - 8, static_cast<uint32_t>(b.size() - out.movi));
  out.idx1 = static_cast<uint32_t>(b.size());
  b.resize(out.idx1 + 8);
  Tag(b, out.idx1, "idx1");
  Le32(b, out.idx1 + 4, static_cast<uint32_t>(idx.size()));
  b.insert(b.end(), idx.begin(), idx.end());
  Le32(b, 4, static_cast<uint32_t>(b.size() - 8));
  return out;
}

bool SaveFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace recsim
