#include "pkt/pkt_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/coding.h"
#include "core/fido_date.h"
#include "core/platform.h"
#include "msg/cmsg.h"
#include "pkt/pkt_file_bytes.h"

namespace {

// Bytes to AND with: kKeep[k] is 0xFF for k < 80, else 0. The kMax bytes at kKeep + 80 - n
// keep the first n bytes of a field and clear the rest.
constexpr size_t kKeepBytes = 80;
struct KeepMask {
  unsigned char bytes[2 * kKeepBytes] = {};
  constexpr KeepMask() {
    for (size_t i = 0; i < kKeepBytes; ++i) bytes[i] = 0xFF;
  }
};
constexpr KeepMask kKeep;

// Sixteen bytes at a time, kept in registers (a vector type of the compiler, GCC and Clang):
// copies through local arrays went by the stack, whose stores the loads then waited for.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const void* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store16(void* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// dst[0, n) from src, the rest of dst NUL (n <= kMax); src holds at least kMax readable bytes.
// Pieces of 16 bytes ANDed with the mask (the last piece overlaps the one before when the
// size is no multiple of 16, and writes the same bytes again), where a copy and a fill of
// variable lengths cost a call or a slow string instruction each (three fields a message).
template <size_t kMax>
void CopyPadded(char (&dst)[kMax], const char* src, size_t n) {
  static_assert(kMax >= 16 && kMax <= kKeepBytes, "fields of 16 bytes up to the mask");
  const unsigned char* keep = kKeep.bytes + kKeepBytes - n;
  size_t at = 0;
  for (; at + 16 <= kMax; at += 16) Store16(dst + at, Load16(src + at) & Load16(keep + at));
  if (at < kMax) {
    at = kMax - 16;
    Store16(dst + at, Load16(src + at) & Load16(keep + at));
  }
}

// The offset of the first NUL in s[0, kMax), or kMax when there is none; s holds at least kMax
// readable bytes. Eight bytes at a step, each word tested for a zero byte at once: the lowest
// flagged byte of (w - 0x01..) & ~w & 0x80.. is the first zero (a borrow only flags bytes above
// a zero). Names are short: a call of memchr cost more than the search.
template <size_t kMax>
size_t FirstNul(const char* s) {
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= kMax; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    if (zero != 0) return i + (static_cast<size_t>(__builtin_ctzll(zero)) >> 3);
  }
#endif
  for (; i < kMax; ++i) {
    if (s[i] == '\0') return i;
  }
  return kMax;
}

// TakeField for the rare fields: longer than their size, or nearer the end of the data than
// their size. Kept out of TakeField, so that the usual case is small enough to be inlined.
template <size_t kMax>
bool TakeUnusualField(const char* data, size_t len, size_t* pos, char (&dst)[kMax],
                      PktLongField rule) {
  const size_t room = len - *pos;
  const char* start = data + *pos;
  if (room >= kMax) {  // no NUL within the field's size
    CopyPadded(dst, start, kMax);
    if (rule == PktLongField::kReadOn) {  // read on after the characters taken
      *pos += kMax;
      return true;
    }
    const void* end = std::memchr(start + kMax, '\0', room - kMax);
    if (!end) return false;
    *pos = static_cast<size_t>(static_cast<const char*>(end) - data) + 1;
    return true;
  }
  // Fewer bytes left than the field holds: the field must end before the data does.
  std::memset(dst, 0, kMax);
  const void* nul = std::memchr(start, '\0', room);
  if (!nul) return false;
  const size_t text = static_cast<size_t>(static_cast<const char*>(nul) - start);
  std::memcpy(dst, start, text);
  *pos += text + 1;
  return true;
}

// Copies the NUL-terminated field at data[*pos, len) into dst (a full field keeps no NUL).
// False when no NUL comes before the end of the data. The field's NUL is looked for within
// its size first; only a field longer than that read by kSkipRest is searched to its end.
template <size_t kMax>
inline bool TakeField(const char* data, size_t len, size_t* pos, char (&dst)[kMax],
                      PktLongField rule) {
  const char* start = data + *pos;
  if (len - *pos >= kMax) {
    const size_t text = FirstNul<kMax>(start);
    if (text < kMax) {
      CopyPadded(dst, start, text);
      *pos += text + 1;
      return true;
    }
  }
  return TakeUnusualField(data, len, pos, dst, rule);
}

}  // namespace

PktRead ReadPackedMessage(const char* data, size_t len, size_t* pos, cMSG* msg,
                          PktLongField rule, PktPart* failed, TextBytes bytes,
                          PktTextParse parse, size_t* text_begin) {
  PktPart ignored;
  if (!failed) failed = &ignored;
  *failed = PktPart::kNone;
  size_t p = *pos;
  if (p >= len) return PktRead::kEnd;
  if (len - p < 2) {
    *failed = PktPart::kHeader;
    return PktRead::kDamaged;
  }
  const uint16_t type = DecodeFixed16(data + p);
  if (type == pkt::kMsgTypeEnd) return PktRead::kEnd;
  if (type != pkt::kMsgType2) {
    *failed = PktPart::kType;
    return PktRead::kDamaged;
  }
  if (len - p < pkt::kMsgHeaderSize) {
    *failed = PktPart::kHeader;
    return PktRead::kDamaged;
  }
  const char* h = data + p;
  msg->Reset();
  msg->fromAddr.node = DecodeFixed16(h + pkt::kMsgOrigNode);
  msg->toAddr.node = DecodeFixed16(h + pkt::kMsgDestNode);
  msg->fromAddr.net = DecodeFixed16(h + pkt::kMsgOrigNet);
  msg->toAddr.net = DecodeFixed16(h + pkt::kMsgDestNet);
  msg->SetStoredAttr(DecodeFixed16(h + pkt::kMsgAttr));
  msg->cost = DecodeFixed16(h + pkt::kMsgCost);
  static_assert(pkt::kMsgDateSize == kFidoDateFieldSize, "the date field of FTS-0001");
  if (parse == PktTextParse::kNow) msg->written = ParseFidoDateField(h + pkt::kMsgDate);
  p += pkt::kMsgHeaderSize;
  if (!TakeField(data, len, &p, msg->toName, rule)) {
    *failed = PktPart::kToName;
    return PktRead::kDamaged;
  }
  if (!TakeField(data, len, &p, msg->fromName, rule)) {
    *failed = PktPart::kFromName;
    return PktRead::kDamaged;
  }
  if (!TakeField(data, len, &p, msg->subject, rule)) {
    *failed = PktPart::kSubject;
    return PktRead::kDamaged;
  }
  const void* nul = std::memchr(data + p, '\0', len - p);
  if (!nul) {
    *failed = PktPart::kText;
    return PktRead::kDamaged;
  }
  const size_t text_len = static_cast<size_t>(static_cast<const char*>(nul) - (data + p));
  if (parse == PktTextParse::kLeft) {
    *text_begin = p;
  } else {
    msg->ParseTextWithoutNul(data + p, text_len, bytes);
  }
  *pos = p + text_len + 1;
  return PktRead::kMessage;
}

size_t PktEnd(const char* data, size_t len) {
  if (len < pkt::kMinPacketSize) return 0;
  PktHeader h;
  DecodePktHeader(data, &h);
  if (!PktHeaderValid(h)) return 0;
  size_t pos = pkt::kHeaderSize;
  for (;;) {
    if (len - pos < 2) return 0;
    const uint16_t type = DecodeFixed16(data + pos);
    if (type == pkt::kMsgTypeEnd) return pos + 2;
    if (type != pkt::kMsgType2 || len - pos < pkt::kMsgHeaderSize) return 0;
    pos += pkt::kMsgHeaderSize;
    for (int field = 0; field < 4; ++field) {  // to-name, from-name, subject, text
      const void* nul = std::memchr(data + pos, '\0', len - pos);
      if (!nul) return 0;
      pos = static_cast<size_t>(static_cast<const char*>(nul) - data) + 1;
    }
  }
}

PktReader::PktReader(std::string bytes) : bytes_(std::move(bytes)) {
  if (HasHeader()) DecodePktHeader(bytes_.data(), &header_);
}

PktRead PktReader::Next(cMSG* msg, PktLongField rule) {
  if (pos_ >= bytes_.size()) return PktRead::kEnd;
  return ReadPackedMessage(bytes_.data(), bytes_.size(), &pos_, msg, rule);
}

int ReadPacketFile(const std::string& path, std::string* bytes, int* err_no) {
  PktFileBytes file;
  if (!file.Read(path, err_no)) {
    bytes->clear();
    return 0;
  }
  bytes->assign(file.data(), file.size());
  return 1;
}
