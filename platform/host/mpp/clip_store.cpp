// Coded camera clips in the start cache (format in clip_store.h). Entered by
// the clip-coding threads (several at once, different keys) and tests.
// Never trusts a body: every length is checked against what is left before
// it is used; a body its reader refuses is removed, never patched.
#include "platform/host/mpp/clip_store.h"

#include <cstring>

#include "platform/cache.h"

namespace {

using namespace mppv;

// Turns a coded clip into one flat byte body for the cache and back. The body is a plain run of
// access units, each a ClipFileAu record, its ClipFileNal table and the data; there is no count in
// front, so the end of the body ends the clip. Saving serializes and hands the bytes to the cache,
// while loading parses them through a bounded Reader and discards the entry if a check fails.
constexpr uint32_t kNalTypeMax = 31;
constexpr uint32_t kStartCodeMin = 3;  // 00 00 01

// Bounded reader over a body: every take checks what is left.
struct Reader {
  const uint8_t *p;
  size_t n, pos = 0;
  // Since pos never passes n, n - pos cannot wrap, while pos + len could for a huge len. A refused
  // take leaves pos unchanged.
  bool Take(void *out, size_t len) {
    if (len > n - pos) return false;
    std::memcpy(out, p + pos, len);
    pos += len;
    return true;
  }
  // Returns a pointer into the body without copying, valid only as long as the body itself.
  const uint8_t *Skip(size_t len) {
    if (len > n - pos) return nullptr;
    const uint8_t *at = p + pos;
    pos += len;
    return at;
  }
};

void Put(std::vector<uint8_t> *out, const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  out->insert(out->end(), b, b + n);
}

int Fail(std::string *why, const char *text) {
  if (why) *why = text;
  return 0;
}

// One access unit: its NAL table must tile the data in order, each unit a
// start code and a payload.
int ParseAu(Reader &r, EncAu *au, std::string *why) {
  ClipFileAu a{};
  if (!r.Take(&a, sizeof a)) return Fail(why, "access unit record cut");
  if (a.data_len == 0 || a.data_len > CLIP_MAX_AU_BYTES) return Fail(why, "access unit length out of range");
  if (a.nal_count == 0 || a.nal_count > CLIP_MAX_NALS) return Fail(why, "NAL count out of range");
  au->nals.resize(a.nal_count);
  uint32_t next = 0;
  for (EncNal &nal : au->nals) {
    ClipFileNal f{};
    if (!r.Take(&f, sizeof f)) return Fail(why, "NAL table cut");
    // The offset is tested first: next never exceeds data_len, so the subtraction after it cannot
    // wrap. A length above 3 also makes the four bytes read by the start code test below
    // available.
    if (f.off != next || f.len <= kStartCodeMin || f.len > a.data_len - f.off || f.type > kNalTypeMax)
      return Fail(why, "NAL unit outside its access unit");
    nal = EncNal{f.off, f.len, f.type};
    next = f.off + f.len;
  }
  // For data_len 100, units at 0 with length 30 and at 30 with length 70 end at 100 and pass; a
  // gap at the end does not.
  if (next != a.data_len) return Fail(why, "NAL units do not cover the access unit");
  const uint8_t *data = r.Skip(a.data_len);
  if (!data) return Fail(why, "access unit data cut");
  au->data.assign(data, data + a.data_len);
  for (const EncNal &nal : au->nals) {
    const uint8_t *s = au->data.data() + nal.off;
    const bool three = s[0] == 0 && s[1] == 0 && s[2] == 1;
    const bool four = s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 1;
    if (!three && !four) return Fail(why, "NAL unit without a start code");
    const uint32_t sc = three ? 3 : 4;
    if (nal.len <= sc) return Fail(why, "NAL unit without a header");
    // The low five bits of the H.264 header byte hold the type: 0x65 gives 5, an IDR slice.
    if ((s[sc] & 0x1F) != nal.type) return Fail(why, "NAL type differs from its header");
  }
  // ParseAu sets no idr flag itself, so the IDR tests in ClipStore_Parse rest on this call.
  H264_DescribeAu(au);
  return 1;
}

}  // namespace

namespace mppv {

std::vector<uint8_t> ClipStore_Serialize(const EncClip &clip) {
  std::vector<uint8_t> out;
  // The 64 bytes per access unit are only an estimate for records and tables; the vector grows if
  // it falls short.
  out.reserve(clip.bytes + clip.aus.size() * 64);
  for (const EncAuPtr &au : clip.aus) {
    ClipFileAu a{(uint32_t)au->data.size(), (uint32_t)au->nals.size()};
    // Records are stored as their raw memory bytes, so changing the layout of ClipFileAu or
    // ClipFileNal changes the body format.
    Put(&out, &a, sizeof a);
    for (const EncNal &nal : au->nals) {
      ClipFileNal f{nal.off, nal.len, nal.type};
      Put(&out, &f, sizeof f);
    }
    Put(&out, au->data.data(), au->data.size());
  }
  return out;
}

// Builds a local clip and moves it to out at the end, so out is untouched on failure.
int ClipStore_Parse(const uint8_t *p, size_t n, EncClip *out, std::string *why) {
  Reader r{p, n};
  EncClip clip;
  while (r.pos < n) {
    if (clip.aus.size() >= CLIP_MAX_AUS) return Fail(why, "more access units than a clip holds");
    auto au = std::make_shared<EncAu>();
    if (!ParseAu(r, au.get(), why)) return 0;
    if (clip.aus.empty() && !au->idr) return Fail(why, "clip does not open with an IDR picture");
    // Taken before the push, so it is this unit's own index: IDR pictures at 0 and 25 give {0,
    // 25}.
    if (au->idr) clip.gop_starts.push_back((uint32_t)clip.aus.size());
    clip.bytes += au->data.size();
    clip.aus.push_back(std::move(au));
  }
  if (clip.aus.empty()) return Fail(why, "no access unit");
  out->aus = std::move(clip.aus);
  out->gop_starts = std::move(clip.gop_starts);
  out->bytes = clip.bytes;
  return 1;
}

// Returns 0 for both a cache miss and a refused body.
int ClipStore_Load(const std::string &key_text, EncClip *out) {
  std::vector<uint8_t> body;
  if (Cache_Load(CLIP_CACHE_KIND, key_text, &body) != CACHE_LOADED) return 0;
  std::string why;
  if (ClipStore_Parse(body.data(), body.size(), out, &why)) return 1;
  Cache_Discard(CLIP_CACHE_KIND, key_text, why.c_str());
  return 0;
}

int ClipStore_Save(const std::string &key_text, const EncClip &clip) {
  // An empty clip would give an empty body, which ClipStore_Parse refuses.
  if (clip.aus.empty()) return 0;
  const std::vector<uint8_t> body = ClipStore_Serialize(clip);
  return Cache_Save(CLIP_CACHE_KIND, key_text, body.data(), body.size());
}

}  // namespace mppv
