// MP4 demuxer for the unit's recordings. Every size, count and offset read
// from the file is checked against the file size and against the box that
// holds it before it is used.
#include "record/emp4_demuxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "record/nalu.h"

namespace {

constexpr uint32_t kMaxSamples = 100000;
constexpr uint32_t kMaxSampleSize = 5u * 1024u * 1024u;
constexpr int kMaxBoxesPerLevel = 100;
constexpr uint32_t kHeadRead = 1024;  // bytes read at a sample entry

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

struct Box {
  uint32_t type;
  uint64_t start;
  uint64_t payload;  // first byte after the header
  uint64_t end;      // start + size
};

struct TableBox {
  bool seen = false;
  uint64_t offset = 0;  // first entry
  uint32_t count = 0;
  uint32_t entry_size = 0;
};

enum Handler { kNone = 0, kVideo = 1, kAudio = 2 };

struct Track {
  Handler handler = kNone;
  uint32_t time_scale = 0;
  bool stsd_seen = false;
  int codec = 0;
  uint32_t width = 0, height = 0, channels = 0, sample_rate = 0;
  uint32_t param_len = 0;
  unsigned char params[128] = {};
  TableBox stts, stss, stsz, stsc, stco;
};

// Sample sizes in 16 bits each while every size of the track fits, else in
// 32: with the 8-byte sample records they are most of what an open file holds.
class SampleSizes {
 public:
  void Assign(const std::vector<uint32_t>& v) {
    narrow_.clear();
    wide_.clear();
    if (std::all_of(v.begin(), v.end(), [](uint32_t n) { return n <= UINT16_MAX; }))
      narrow_.assign(v.begin(), v.end());
    else
      wide_ = v;
  }
  uint32_t operator[](size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }

 private:
  std::vector<uint16_t> narrow_;
  std::vector<uint32_t> wide_;
};

// Bytes read ahead per track: samples lie one after another in their chunk,
// so a window serves the small ones (audio, P frames) without a read each.
constexpr uint32_t kReadAhead = 32u * 1024u;

struct TrackData {
  std::vector<Emp4DemuxerSample> samples;
  SampleSizes sizes;
  uint32_t next = 0;
  // The read-ahead window (allocated at the track's first sample read):
  // file bytes [ahead_off, ahead_off + ahead_len).
  std::unique_ptr<unsigned char[]> ahead;
  uint64_t ahead_off = 0;
  uint32_t ahead_len = 0;
};

}  // namespace

struct Emp4Demuxer {
  Emp4TrackInfo video{};
  Emp4TrackInfo audio{};
  int aac_freq_index = 11;
  uint32_t duration = 0;
  uint32_t creation_time = 0;
  uint32_t movie_time_scale = 0;
  uint32_t nal_length_size = 4;
  Emp4File fd{-1, {0}};
  uint64_t file_size = 0;
  unsigned char* buf = nullptr;
  uint32_t frame_len = 0;
  uint64_t mdat_offset_in_file = 0;
  uint32_t v_time_scale = 0, a_time_scale = 0;
  Track vtrak, atrak;
  bool have_video = false, have_audio = false, have_mvhd = false;
  TrackData v, a;
};

namespace {

long ReadAt(Emp4Demuxer* d, void* buf, size_t len, uint64_t off) {
  if (off >= d->file_size) return 0;
  if (len > d->file_size - off) len = static_cast<size_t>(d->file_size - off);
  return Emp4FileReadAt(&d->fd, buf, len, off);
}

// A sample's bytes, as ReadAt gives them: through the track's window when
// the sample fits in one, read from the sample's offset on.
long ReadSample(Emp4Demuxer* d, TrackData* td, unsigned char* buf, uint32_t size, uint64_t off) {
  if (size > kReadAhead / 2) return ReadAt(d, buf, size, off);
  const bool inside = td->ahead && off >= td->ahead_off && off - td->ahead_off <= td->ahead_len &&
                      size <= td->ahead_len - (off - td->ahead_off);
  if (!inside) {
    if (!td->ahead) td->ahead.reset(new (std::nothrow) unsigned char[kReadAhead]);
    if (!td->ahead) return ReadAt(d, buf, size, off);
    const long n = ReadAt(d, td->ahead.get(), kReadAhead, off);
    td->ahead_off = off;
    td->ahead_len = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (td->ahead_len < size) {
      std::memcpy(buf, td->ahead.get(), td->ahead_len);
      return n;
    }
  }
  std::memcpy(buf, td->ahead.get() + (off - td->ahead_off), size);
  return size;
}

// The box at pos inside [pos, end): 1 with *b filled, 0 when the walk ends
// here, EMP4_ERR_BAD_FORMAT for a malformed size. At the top level a box that
// runs past the end of the file (a recording cut short) is taken up to the end.
int NextBox(Emp4Demuxer* d, uint64_t pos, uint64_t end, bool root, Box* b) {
  if (pos >= end || end - pos < 8) return 0;
  unsigned char h[16];
  long n = ReadAt(d, h, sizeof(h), pos);
  if (n < 8) return 0;
  uint64_t size = Emp4GetBe32(h);
  uint64_t hdr = 8;
  if (size == 0) return 0;
  if (size == 1) {
    if (n < 16) return EMP4_ERR_BAD_FORMAT;
    size = Emp4GetBe64(h + 8);
    hdr = 16;
    if (size < 16) return EMP4_ERR_BAD_FORMAT;
  } else if (size < 8) {
    return EMP4_ERR_BAD_FORMAT;
  }
  if (size > end - pos) {
    if (!root) return EMP4_ERR_BAD_FORMAT;
    size = end - pos;
    if (size < hdr) return 0;
  }
  b->type = Emp4GetBe32(h + 4);
  b->start = pos;
  b->payload = pos + hdr;
  b->end = pos + size;
  return 1;
}

// Reads exactly `len` bytes of a fixed-size box's whole body (header included).
bool ReadFixed(Emp4Demuxer* d, const Box& b, unsigned char* out, uint32_t len) {
  if (b.end - b.start != len || b.payload - b.start != 8) return false;
  return ReadAt(d, out, len, b.start) == static_cast<long>(len);
}

// A table box: version/flags, [extra word], count, then count entries.
int ReadTableBox(Emp4Demuxer* d, const Box& b, uint32_t head, uint32_t entry_size, TableBox* t) {
  unsigned char h[12];
  if (b.end - b.payload < head) return EMP4_ERR_BAD_FORMAT;
  if (ReadAt(d, h, head, b.payload) != static_cast<long>(head)) return EMP4_ERR_SHORT_READ;
  uint32_t count = Emp4GetBe32(h + head - 4);
  uint64_t room = b.end - b.payload - head;
  if (static_cast<uint64_t>(count) * entry_size > room) return EMP4_ERR_BAD_FORMAT;
  t->seen = true;
  t->offset = b.payload + head;
  t->count = count;
  t->entry_size = entry_size;
  return 0;
}

int ParseAvcC(Emp4Demuxer* d, const unsigned char* p, uint32_t len, Track* t) {
  // configurationVersion, profile, compat, level, lengthSizeMinusOne, numSPS
  if (len <= 5 || p[0] != 1 || (p[4] & 3) != 3) return EMP4_ERR_BAD_FORMAT;
  d->nal_length_size = 4;
  uint32_t pos = 5;
  uint32_t out = 0;
  int nsps = p[pos++] & 0x1F;
  for (int i = 0; i < nsps; ++i) {
    if (pos + 2 > len) return EMP4_ERR_BAD_FORMAT;
    uint32_t n = Emp4GetBe16(p + pos);
    pos += 2;
    if (n > len - pos) return EMP4_ERR_BAD_FORMAT;
    if (i < 3) {
      if (out + 4 + n > sizeof(t->params)) return EMP4_ERR_BAD_FORMAT;
      static const unsigned char kStart[4] = {0, 0, 0, 1};
      std::memcpy(t->params + out, kStart, 4);
      std::memcpy(t->params + out + 4, p + pos, n);
      out += 4 + n;
    }
    pos += n;
  }
  if (pos + 1 > len) return EMP4_ERR_BAD_FORMAT;
  int npps = p[pos++];
  for (int i = 0; i < npps; ++i) {
    if (pos + 2 > len) return EMP4_ERR_BAD_FORMAT;
    // Each PPS takes its stored length: x264's baseline PPS is 5 bytes.
    uint32_t n = Emp4GetBe16(p + pos);
    pos += 2;
    if (n > len - pos || out + 4 + n > sizeof(t->params)) return EMP4_ERR_BAD_FORMAT;
    static const unsigned char kStart[4] = {0, 0, 0, 1};
    std::memcpy(t->params + out, kStart, 4);
    std::memcpy(t->params + out + 4, p + pos, n);
    out += 4 + n;
    pos += n;
  }
  t->param_len = out;
  return 0;
}

// Descriptor length of an esds: up to 4 bytes of 7 bits.
bool DescLen(const unsigned char* p, uint32_t len, uint32_t* pos, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (*pos >= len) return false;
    unsigned char c = p[(*pos)++];
    v = v << 7 | (c & 0x7F);
    if (!(c & 0x80)) {
      *out = v;
      return true;
    }
  }
  *out = v;
  return true;
}

// The channel configuration of the esds's AudioSpecificConfig (ISO writers
// store 2 in the sample entry's channel count whatever the stream holds);
// 0 when it cannot be read.
uint32_t EsdsChannels(const unsigned char* p, uint32_t len) {
  uint32_t pos = 4, n = 0;  // version and flags
  if (pos >= len || p[pos++] != 0x03 || !DescLen(p, len, &pos, &n)) return 0;
  if (pos + 3 > len) return 0;
  unsigned char flags = p[pos + 2];
  pos += 3;
  if (flags & 0x80) pos += 2;
  if (flags & 0x40) {
    if (pos >= len) return 0;
    pos += 1u + p[pos];
  }
  if (flags & 0x20) pos += 2;
  if (pos >= len || p[pos++] != 0x04 || !DescLen(p, len, &pos, &n)) return 0;
  pos += 13;
  if (pos >= len || p[pos++] != 0x05 || !DescLen(p, len, &pos, &n)) return 0;
  if (n < 2 || pos + 2 > len) return 0;
  return (p[pos + 1] >> 3) & 0x0F;
}

int ParseStsd(Emp4Demuxer* d, const Box& b, Track* t) {
  unsigned char e[kHeadRead];
  // version/flags, entry count, then the first entry.
  if (b.end - b.payload < 8 + 8) return EMP4_ERR_BAD_FORMAT;
  uint64_t entry = b.payload + 8;
  long n = ReadAt(d, e, sizeof(e), entry);
  if (n < 8) return EMP4_ERR_SHORT_READ;
  uint64_t avail = b.end - entry;
  uint32_t esize = Emp4GetBe32(e);
  if (esize < 8 || esize > avail) return EMP4_ERR_BAD_FORMAT;
  uint32_t have = static_cast<uint32_t>(n) < esize ? static_cast<uint32_t>(n) : esize;
  char fourcc[4];
  std::memcpy(fourcc, e + 4, 4);
  t->codec = _emp4GetCodecType(fourcc);
  if (t->handler == kAudio) {
    if (have < 36) return EMP4_ERR_BAD_FORMAT;
    if (t->codec != EMP4_CODEC_AAC && t->codec != EMP4_CODEC_ULAW && t->codec != EMP4_CODEC_ALAW)
      return EMP4_ERR_BAD_FORMAT;
    t->channels = Emp4GetBe16(e + 24);
    t->sample_rate = Emp4GetBe32(e + 32) >> 16;
    // Child boxes of the entry start at 36; an esds among them says the channels.
    for (uint32_t pos = 36; t->codec == EMP4_CODEC_AAC && pos + 8 <= have;) {
      uint32_t csize = Emp4GetBe32(e + pos);
      if (csize < 8 || csize > have - pos) break;
      if (Emp4GetBe32(e + pos + 4) == Fourcc("esds")) {
        uint32_t ch = EsdsChannels(e + pos + 8, csize - 8);
        if (ch) t->channels = ch;
        break;
      }
      pos += csize;
    }
  } else {
    if (have < 86) return EMP4_ERR_BAD_FORMAT;
    if (t->codec != EMP4_CODEC_H264 && t->codec != EMP4_CODEC_H265) return EMP4_ERR_BAD_FORMAT;
    t->width = Emp4GetBe16(e + 32);
    t->height = Emp4GetBe16(e + 34);
    if (t->codec == EMP4_CODEC_H264) {
      if (have < 86 + 8) return EMP4_ERR_BAD_FORMAT;
      uint32_t csize = Emp4GetBe32(e + 86);
      if (Emp4GetBe32(e + 90) != Fourcc("avcC") || csize < 8 || csize > have - 86) return EMP4_ERR_BAD_FORMAT;
      int r = ParseAvcC(d, e + 94, csize - 8, t);
      if (r) return r;
    }
  }
  t->stsd_seen = true;
  return 0;
}

int WalkStbl(Emp4Demuxer* d, const Box& parent, Track* t) {
  uint64_t pos = parent.payload;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, parent.end, false, &b);
    if (r < 0) return r;
    if (r == 0) break;
    int e = 0;
    switch (b.type) {
      case Fourcc("stsd"): e = ParseStsd(d, b, t); break;
      case Fourcc("stts"): e = ReadTableBox(d, b, 8, 8, &t->stts); break;
      case Fourcc("stss"): e = ReadTableBox(d, b, 8, 4, &t->stss); break;
      case Fourcc("stsc"): e = ReadTableBox(d, b, 8, 12, &t->stsc); break;
      case Fourcc("stco"): e = ReadTableBox(d, b, 8, 4, &t->stco); break;
      case Fourcc("stsz"): {
        unsigned char h[8];
        if (b.end - b.payload < 12 || ReadAt(d, h, 8, b.payload) != 8) return EMP4_ERR_BAD_FORMAT;
        if (Emp4GetBe32(h + 4) != 0) return EMP4_ERR_BAD_FORMAT;  // one size for all: not supported
        e = ReadTableBox(d, b, 12, 4, &t->stsz);
        break;
      }
      default: break;
    }
    if (e) return e;
    pos = b.end;
  }
  if (!t->stsd_seen || !t->stts.seen || !t->stsz.seen || !t->stsc.seen || !t->stco.seen) return EMP4_ERR_BAD_FORMAT;
  if (t->handler == kVideo && !t->stss.seen) return EMP4_ERR_BAD_FORMAT;
  return 0;
}

int WalkMinf(Emp4Demuxer* d, const Box& parent, Track* t) {
  uint64_t pos = parent.payload;
  bool stbl = false;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, parent.end, false, &b);
    if (r < 0) return r;
    if (r == 0) break;
    if (b.type == Fourcc("vmhd") && b.end - b.start != 20) return EMP4_ERR_BAD_FORMAT;
    if (b.type == Fourcc("smhd") && b.end - b.start != 16) return EMP4_ERR_BAD_FORMAT;
    if (b.type == Fourcc("stbl")) {
      int e = WalkStbl(d, b, t);
      if (e) return e;
      stbl = true;
    }
    pos = b.end;
  }
  return stbl ? 0 : EMP4_ERR_BAD_FORMAT;
}

int WalkMdia(Emp4Demuxer* d, const Box& parent, Track* t) {
  uint64_t pos = parent.payload;
  bool minf = false;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, parent.end, false, &b);
    if (r < 0) return r;
    if (r == 0) break;
    if (b.type == Fourcc("mdhd")) {
      unsigned char m[32];
      if (!ReadFixed(d, b, m, 32)) return EMP4_ERR_BAD_FORMAT;
      t->time_scale = Emp4GetBe32(m + 20);
      if (t->time_scale == 0) return EMP4_ERR_BAD_FORMAT;
    } else if (b.type == Fourcc("hdlr")) {
      unsigned char h[20];
      if (b.end - b.start < 20 || ReadAt(d, h, 20, b.start) != 20) return EMP4_ERR_BAD_FORMAT;
      uint32_t kind = Emp4GetBe32(h + 16);
      if (kind == Fourcc("vide"))
        t->handler = kVideo;
      else if (kind == Fourcc("soun"))
        t->handler = kAudio;
      else
        return EMP4_ERR_BAD_FORMAT;
    } else if (b.type == Fourcc("minf")) {
      if (t->time_scale == 0 || t->handler == kNone) return EMP4_ERR_BAD_FORMAT;
      int e = WalkMinf(d, b, t);
      if (e) return e;
      minf = true;
    }
    pos = b.end;
  }
  return minf ? 0 : EMP4_ERR_BAD_FORMAT;
}

int WalkTrak(Emp4Demuxer* d, const Box& parent, Track* t) {
  uint64_t pos = parent.payload;
  bool mdia = false;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, parent.end, false, &b);
    if (r < 0) return r;
    if (r == 0) break;
    if (b.type == Fourcc("tkhd")) {
      unsigned char k[92];
      if (!ReadFixed(d, b, k, 92) || d->movie_time_scale == 0) return EMP4_ERR_BAD_FORMAT;
      uint32_t secs = Emp4GetBe32(k + 28) / d->movie_time_scale;
      if (secs > d->duration) d->duration = secs;
    } else if (b.type == Fourcc("mdia")) {
      int e = WalkMdia(d, b, t);
      if (e) return e;
      mdia = true;
    }
    pos = b.end;
  }
  return mdia ? 0 : EMP4_ERR_BAD_FORMAT;
}

int WalkMoov(Emp4Demuxer* d, const Box& parent) {
  uint64_t pos = parent.payload;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, parent.end, false, &b);
    if (r < 0) break;
    if (r == 0) break;
    if (b.type == Fourcc("mvhd")) {
      unsigned char m[108];
      if (!ReadFixed(d, b, m, 108)) return EMP4_ERR_BAD_FORMAT;
      d->creation_time = Emp4GetBe32(m + 12);
      d->movie_time_scale = Emp4GetBe32(m + 20);
      if (d->movie_time_scale == 0) return EMP4_ERR_BAD_FORMAT;
      uint32_t secs = Emp4GetBe32(m + 24) / d->movie_time_scale;
      if (secs > d->duration) d->duration = secs;
      d->have_mvhd = true;
    } else if (b.type == Fourcc("trak")) {
      Track t;
      if (WalkTrak(d, b, &t) != 0) break;
      if (t.handler == kVideo && !d->have_video) {
        d->vtrak = t;
        d->have_video = true;
      } else if (t.handler == kAudio && !d->have_audio) {
        d->atrak = t;
        d->have_audio = true;
      }
    }
    pos = b.end;
  }
  return d->have_mvhd && d->have_video ? 0 : EMP4_ERR_BAD_FORMAT;
}

int DemuxRoot(Emp4Demuxer* d) {
  bool ftyp = false, mdat = false, moov = false;
  uint64_t pos = 0;
  for (int i = 0; i < kMaxBoxesPerLevel; ++i) {
    Box b;
    int r = NextBox(d, pos, d->file_size, true, &b);
    if (r < 0) return r;
    if (r == 0) break;
    if (b.type == Fourcc("ftyp")) {
      ftyp = true;
    } else if (b.type == Fourcc("mdat")) {
      mdat = true;
      d->mdat_offset_in_file = b.start;
    } else if (b.type == Fourcc("moov")) {
      if (WalkMoov(d, b) != 0) return EMP4_ERR_BAD_FORMAT;
      moov = true;
    }
    pos = b.end;
  }
  return ftyp && mdat && moov ? 0 : EMP4_ERR_BAD_FORMAT;
}

bool ReadTable(Emp4Demuxer* d, const TableBox& t, std::vector<unsigned char>* out) {
  size_t len = static_cast<size_t>(t.count) * t.entry_size;
  out->resize(len);
  return len == 0 || ReadAt(d, out->data(), len, t.offset) == static_cast<long>(len);
}

int BuildTrack(Emp4Demuxer* d, const Track& t, bool video, TrackData* td) {
  uint32_t n = t.stsz.count;
  td->samples.assign(n, Emp4DemuxerSample{0, 0});
  std::vector<uint32_t> sizes(n);
  std::vector<unsigned char> raw;
  if (!ReadTable(d, t.stsz, &raw)) return EMP4_ERR_SHORT_READ;
  for (uint32_t i = 0; i < n; ++i) {
    sizes[i] = Emp4GetBe32(raw.data() + 4 * i);
    if (sizes[i] == 0) return EMP4_ERR_BAD_FORMAT;
  }

  // Times from cumulative ticks, so that no rounding piles up.
  if (!ReadTable(d, t.stts, &raw)) return EMP4_ERR_SHORT_READ;
  uint64_t ticks = 0;
  uint32_t s = 0;
  for (uint32_t e = 0; e < t.stts.count && s < n; ++e) {
    uint32_t count = Emp4GetBe32(raw.data() + 8 * e);
    uint32_t delta = Emp4GetBe32(raw.data() + 8 * e + 4);
    for (uint32_t k = 0; k < count && s < n; ++k, ++s) {
      uint64_t ms = ticks * 1000 / t.time_scale;
      td->samples[s].iskey_and_time_off = static_cast<uint32_t>((ms & 0x7FFFFFFFu) << 1);
      ticks += delta;
    }
  }

  if (video) {
    if (!ReadTable(d, t.stss, &raw)) return EMP4_ERR_SHORT_READ;
    for (uint32_t e = 0; e < t.stss.count; ++e) {
      uint32_t num = Emp4GetBe32(raw.data() + 4 * e);
      if (num >= 1 && num <= n) td->samples[num - 1].iskey_and_time_off |= 1u;
    }
  }

  std::vector<unsigned char> stsc, stco;
  if (!ReadTable(d, t.stsc, &stsc) || !ReadTable(d, t.stco, &stco)) return EMP4_ERR_SHORT_READ;
  uint32_t chunks = t.stco.count;
  if (t.stsc.count == 0 || chunks == 0 || Emp4GetBe32(stsc.data()) != 1) return EMP4_ERR_BAD_FORMAT;
  s = 0;
  for (uint32_t r = 0; r < t.stsc.count && s < n; ++r) {
    uint32_t first = Emp4GetBe32(stsc.data() + 12 * r);
    uint32_t per = Emp4GetBe32(stsc.data() + 12 * r + 4);
    if (first == 0 || per == 0) break;
    if (first > chunks) return EMP4_ERR_BAD_FORMAT;
    uint32_t last = chunks;
    if (r + 1 < t.stsc.count) {
      uint32_t next = Emp4GetBe32(stsc.data() + 12 * (r + 1));
      if (next != 0) {
        if (next <= first) return EMP4_ERR_BAD_FORMAT;
        if (next - 1 < last) last = next - 1;
      }
    }
    for (uint32_t c = first; c <= last && s < n; ++c) {
      uint64_t off = Emp4GetBe32(stco.data() + 4 * (c - 1));
      for (uint32_t k = 0; k < per && s < n; ++k, ++s) {
        if (off > UINT32_MAX) return EMP4_ERR_BAD_FORMAT;
        td->samples[s].offset = static_cast<uint32_t>(off);
        off += sizes[s];
      }
    }
  }
  // Samples no chunk holds are not handed out.
  td->samples.resize(s);
  sizes.resize(s);
  td->sizes.Assign(sizes);
  return 0;
}

int ReadInfo(Emp4Demuxer* d) {
  // The frame buffer (128 KiB and up) is made by the first frame read, not by Open.
  int r = DemuxRoot(d);
  if (r) return r;
  if (d->duration == 0 || d->vtrak.stsz.count == 0 || d->vtrak.stsz.count > kMaxSamples) return EMP4_ERR_BAD_FORMAT;
  if (d->have_audio && (d->atrak.stsz.count == 0 || d->atrak.stsz.count > kMaxSamples)) d->have_audio = false;
  r = BuildTrack(d, d->vtrak, true, &d->v);
  if (r) return r;
  if (d->v.samples.empty()) return EMP4_ERR_BAD_FORMAT;
  if (d->have_audio) {
    r = BuildTrack(d, d->atrak, false, &d->a);
    if (r) return r;
    if (d->a.samples.empty()) d->have_audio = false;
  }
  uint32_t vn = static_cast<uint32_t>(d->v.samples.size());
  uint32_t sync = 0;
  for (const Emp4DemuxerSample& s : d->v.samples) sync += s.iskey_and_time_off & 1u;
  Emp4TrackInfo& vi = d->video;
  vi.codec = d->vtrak.codec;
  vi.width = d->vtrak.width;
  vi.height = d->vtrak.height;
  // One more than the mean: 26 for a 25-fps file; never 0.
  vi.frame_rate = vn / d->duration + 1;
  vi.key_frame_distance = sync ? vn / sync : 0;
  vi.param_len = d->vtrak.param_len;
  std::memcpy(vi.params, d->vtrak.params, sizeof(vi.params));
  d->v_time_scale = d->vtrak.time_scale;
  if (d->have_audio) {
    Emp4TrackInfo& ai = d->audio;
    ai.present = 1;
    ai.audio_codec = d->atrak.codec;
    ai.sample_rate = d->atrak.sample_rate;
    ai.channels = d->atrak.channels;
    d->a_time_scale = d->atrak.time_scale;
    d->aac_freq_index = Emp4SampleRateIndex(ai.sample_rate, 11);
  }
  return 0;
}

// Length prefixes to start codes, every NAL of the sample; a length that runs
// past the sample stops the conversion.
void ToStartCodes(unsigned char* p, uint32_t size) {
  if (size <= 4) return;
  uint32_t pos = 0;
  while (size - pos >= 5) {
    uint32_t len = Emp4GetBe32(p + pos);
    if (len > size - pos - 4) return;
    p[pos] = 0;
    p[pos + 1] = 0;
    p[pos + 2] = 0;
    p[pos + 3] = 1;
    pos += 4 + len;
  }
}

uint32_t TimeOf(const Emp4DemuxerSample& s) { return s.iskey_and_time_off >> 1; }

}  // namespace

Emp4Handle Emp4DemuxerOpen(const char* path, Emp4TrackInfo* video, Emp4TrackInfo* audio, uint32_t duration[2]) {
  Emp4Demuxer* d = new (std::nothrow) Emp4Demuxer;
  if (!d) return nullptr;
  struct stat st;
  if (Emp4FileOpenRead(&d->fd, path) != 0 || fstat(d->fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Emp4DemuxerClose(d);
    return nullptr;
  }
  d->file_size = static_cast<uint64_t>(st.st_size);
  if (ReadInfo(d) != 0) {
    Emp4DemuxerClose(d);
    return nullptr;
  }
  if (video) *video = d->video;
  if (audio) *audio = d->audio;
  if (duration) {
    duration[0] = d->duration;
    duration[1] = d->creation_time;
  }
  return d;
}

void Emp4DemuxerClose(Emp4Handle h) {
  if (!h) return;
  Emp4FileClose(&h->fd);
  delete[] h->buf;
  delete h;
}

int Emp4DemuxerReadFrame(Emp4Handle h, unsigned char** data, int* type, int* is_key, uint32_t* time_ms) {
  if (!h) return EMP4_ERR_NULL_HANDLE;
  bool v_left = h->v.next < h->v.samples.size();
  bool a_left = h->have_audio && h->a.next < h->a.samples.size();
  bool take_video;
  if (!v_left && !a_left) return EMP4_ERR_READ_FRAME;
  if (!a_left)
    take_video = true;
  else if (!v_left)
    take_video = false;
  else  // audio first on equal times
    take_video = TimeOf(h->v.samples[h->v.next]) < TimeOf(h->a.samples[h->a.next]);

  TrackData& td = take_video ? h->v : h->a;
  uint32_t i = td.next;
  const Emp4DemuxerSample& s = td.samples[i];
  uint32_t size = td.sizes[i];
  if (size > kMaxSampleSize) return EMP4_ERR_READ_FRAME;
  td.next = i + 1;
  int key = static_cast<int>(s.iskey_and_time_off & 1u);
  uint32_t t = TimeOf(s);
  unsigned char* out = nullptr;
  uint32_t len = 0;
  if (take_video) {
    uint32_t plen = h->video.param_len;
    if (Emp4GrowBuffer(&h->buf, &h->frame_len, size + plen + 4) != 0) return EMP4_ERR_NO_MEMORY;
    if (h->video.codec == EMP4_CODEC_H264 && key && plen > 0) {
      unsigned char* sample = h->buf + plen;
      if (ReadSample(h, &td, sample, size, s.offset) != static_cast<long>(size)) return EMP4_ERR_READ_FRAME;
      ToStartCodes(sample, size);
      uint32_t idr = static_cast<uint32_t>(FindNaluOffset(264, 5, sample, static_cast<int>(size)));
      // The parameter sets go right in front of the IDR; what stood before it is dropped.
      std::memcpy(h->buf + idr, h->video.params, plen);
      out = h->buf + idr;
      len = size + plen - idr;
    } else {
      if (ReadSample(h, &td, h->buf, size, s.offset) != static_cast<long>(size)) return EMP4_ERR_READ_FRAME;
      if (h->video.codec == EMP4_CODEC_H264) ToStartCodes(h->buf, size);
      out = h->buf;
      len = size;
    }
  } else {
    if (Emp4GrowBuffer(&h->buf, &h->frame_len, size + 16) != 0) return EMP4_ERR_NO_MEMORY;
    if (h->audio.audio_codec == EMP4_CODEC_AAC) {
      if (ReadSample(h, &td, h->buf + 7, size, s.offset) != static_cast<long>(size)) return EMP4_ERR_READ_FRAME;
      uint32_t flen = size + 7;
      uint32_t ch = h->audio.channels;
      unsigned char* a = h->buf;
      a[0] = 0xFF;
      a[1] = 0xF1;
      a[2] = static_cast<unsigned char>(0x40 | ((h->aac_freq_index & 0x0F) << 2) | ((ch >> 2) & 1));
      a[3] = static_cast<unsigned char>(((ch & 3) << 6) | ((flen >> 11) & 3));
      a[4] = static_cast<unsigned char>(flen >> 3);
      a[5] = static_cast<unsigned char>(((flen & 7) << 5) | 0x1F);
      a[6] = 0xFC;
      out = a;
      len = flen;
    } else {
      if (ReadSample(h, &td, h->buf, size, s.offset) != static_cast<long>(size)) return EMP4_ERR_READ_FRAME;
      out = h->buf;
      len = size;
    }
  }
  if (data) *data = out;
  if (type) *type = take_video ? EMP4_FRAME_VIDEO : EMP4_FRAME_AUDIO;
  if (is_key) *is_key = key;
  if (time_ms) *time_ms = t;
  return static_cast<int>(len);
}

int Emp4DemuxerSeek(Emp4Handle h, uint32_t time_ms) {
  if (!h) return EMP4_ERR_NULL_HANDLE;
  const std::vector<Emp4DemuxerSample>& vs = h->v.samples;
  uint64_t n = vs.size();
  uint64_t i = static_cast<uint64_t>(time_ms) * n / (static_cast<uint64_t>(h->duration) * 1000u);
  // A time after the last sample has nothing to play: both tracks stay at
  // their end, so every later read says so.
  if (n == 0 || time_ms > TimeOf(vs[n - 1])) {
    h->v.next = static_cast<uint32_t>(h->v.samples.size());
    h->a.next = static_cast<uint32_t>(h->a.samples.size());
    return EMP4_ERR_READ_FRAME;
  }
  // The estimate only says where the walk by time starts: from a duration in
  // whole seconds it reaches the sample count inside the last second.
  if (i >= n) i = n - 1;
  if (time_ms < TimeOf(vs[i])) {
    while (i > 0 && TimeOf(vs[i]) > time_ms) --i;
  } else if (time_ms > TimeOf(vs[i])) {
    while (i < n && TimeOf(vs[i]) < time_ms) ++i;
  }
  while (i > 0 && !(vs[i].iskey_and_time_off & 1u)) --i;
  h->v.next = static_cast<uint32_t>(i);
  if (h->have_audio) h->a.next = static_cast<uint32_t>(i * h->a.samples.size() / n);
  return 0;
}
