#include "msg/cmsg.h"

#include <cstring>
#include <string>

#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "msg/kludge_names.h"

namespace {

// Bits 0 and 2..26 of flags: what Reset clears.
constexpr uint32_t kResetMask = 0x07FFFFFDu;

struct AttrBit {
  uint32_t flag;
  const char* text;
  int stored_bit;  // bit of the 16-bit stored attribute word; -1: not stored
};

// In increasing flag order (bits 3..20, 22..26): the order of the attribute text.
constexpr AttrBit kAttrBits[] = {
    {kMsgPvt, "Pvt", 0},   {kMsgCra, "Cra", 1},   {kMsgRcv, "Rcv", 2},
    {kMsgSnt, "Snt", 3},   {kMsgAtt, "Att", 4},   {kMsgTrn, "Trn", 5},
    {kMsgOrp, "Orp", 6},   {kMsgKs, "K/S", 7},    {kMsgLoc, "Loc", 8},
    {kMsgHld, "Hld", 9},   {kMsgFrq, "FRQ", 11},  {kMsgRrq, "RRQ", 12},
    {kMsgIrr, "IRR", 13},  {kMsgArq, "ARQ", 14},  {kMsgFurq, "FURQ", 15},
    {kMsgDir, "Dir", -1},  {kMsgImm, "Imm", -1},  {kMsgCfm, "Cfm", -1},
    {kMsgTfs, "TFS", -1},  {kMsgKfs, "KFS", -1},  {kMsgScn, "Scn", -1},
    {kMsgLok, "Lok", -1},  {kMsgAs, "A/S", -1},
};

// The flag of each bit of the stored attribute word (0: none), from kAttrBits: reading a
// stored message then looks only at the bits that are set, not at every attribute.
struct StoredBitFlags {
  uint32_t flag[16] = {};
  constexpr StoredBitFlags() {
    for (const AttrBit& a : kAttrBits) {
      if (a.stored_bit >= 0) flag[a.stored_bit] = a.flag;
    }
  }
};
constexpr StoredBitFlags kStoredBitFlags;

// The stored bit of each flag bit (-1: none) and the flags that have one, from kAttrBits:
// writing a stored message then looks only at the flags that are set.
struct FlagStoredBits {
  int8_t bit[32] = {};
  uint32_t mask = 0;
  constexpr FlagStoredBits() {
    for (int8_t& b : bit) b = -1;
    for (const AttrBit& a : kAttrBits) {
      if (a.stored_bit < 0) continue;
      int i = 0;
      while (((a.flag >> i) & 1u) == 0) ++i;
      bit[i] = static_cast<int8_t>(a.stored_bit);
      mask |= a.flag;
    }
  }
};
constexpr FlagStoredBits kFlagStoredBits;

// Sets a field to NUL bytes in pieces of 64: the compiler clears each with a few wide stores,
// where one clear of 128 bytes becomes a string instruction that costs more to start than the
// whole field (Reset runs for every message read).
template <size_t kSize>
void ClearField(char (&field)[kSize]) {
  static_assert(kSize % 64 == 0, "a field of whole pieces");
  for (size_t i = 0; i < kSize; i += 64) std::memset(field + i, 0, 64);
}

const char kRule[] = "------------------------------------------------------";  // 54

// A NUL-padded field that may fill all of its size without a NUL.
std::string FieldText(const char* field, size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  return std::string(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                                : size);
}

unsigned CountViaLines(const Kludges& list, const char* text) {
  unsigned n = 0;
  for (const Kludge& k : list) {
    if (k.has_name && k.has_value && NameIs(k.name, kNameVia) &&
        k.value.find(text) != std::string::npos) {
      ++n;
    }
  }
  return n;
}

}  // namespace

cMSG::cMSG() {
  std::memset(subject, 0, sizeof(subject));
  std::memset(fromName, 0, sizeof(fromName));
  std::memset(toName, 0, sizeof(toName));
  std::memset(zonePointBlock, 0, sizeof(zonePointBlock));
  std::memset(areaName, 0, sizeof(areaName));
  std::memset(routedVia, 0, sizeof(routedVia));
  Reset();
}

void cMSG::Reset() {
  body.clear();
  std::memset(subject, 0, sizeof(subject));
  std::memset(fromName, 0, sizeof(fromName));
  std::memset(toName, 0, sizeof(toName));
  std::memset(zonePointBlock, 0, sizeof(zonePointBlock));
  ClearField(routedVia);
  ClearField(areaName);
  fromAddr.Clear();
  toAddr.Clear();
  cost = timesRead = replyTo = nextReply = 0;
  flags = (flags & ~kResetMask) | kMsgEmpty;
  vias.Clear();
  kludges.Clear();
  settle_ = nullptr;
}

void cMSG::SetBody(const char* text, size_t len) {
  // The body is empty (a reset record): appending needs none of assign's care for a text
  // that lies within the string itself.
  body.clear();
  body.Own().append(text, len);
  flags &= ~kMsgEmpty;
}

void cMSG::ShowBody(const char* text, size_t len) {
  body.Show(text, len);
  flags &= ~kMsgEmpty;
}

unsigned cMSG::Lines() const {
  if (body.empty()) return 0;
  unsigned n = 0;
  const char* p = body.data();
  const char* end = p + body.size();
  while ((p = static_cast<const char*>(std::memchr(p, kCr, static_cast<size_t>(end - p))))) {
    ++n;
    ++p;
  }
  if (body.back() != kCr) ++n;
  return n;
}

void cMSG::Recode(const unsigned char table[256]) {
  for (char& c : body.Own()) {
    if (c == '\0') break;
    c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  }
  auto map = [table](char* field, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      field[i] = static_cast<char>(table[static_cast<unsigned char>(field[i])]);
    }
  };
  map(subject, sizeof(subject));
  map(fromName, sizeof(fromName));
  map(toName, sizeof(toName));
}

unsigned cMSG::CountLoops(const char* text) const {
  if (text == nullptr) return 0;
  return CountViaLines(vias, text) + CountViaLines(kludges, text);
}

std::string cMSG::AttrText() const {
  std::string text;
  for (const AttrBit& a : kAttrBits) {
    if (flags & a.flag) {
      text += a.text;
      text += ' ';
    }
  }
  if (!text.empty()) text.pop_back();
  return text;
}

uint16_t cMSG::StoredAttr() const {
  unsigned attr = 0;
  for (uint32_t m = flags & kFlagStoredBits.mask; m != 0; m &= m - 1) {
    attr |= 1u << kFlagStoredBits.bit[__builtin_ctz(m)];
  }
  return static_cast<uint16_t>(attr);
}

void cMSG::SetStoredAttr(uint16_t attr) {
  for (unsigned bit = 0; attr != 0; ++bit, attr = static_cast<uint16_t>(attr >> 1)) {
    if (attr & 1u) flags |= kStoredBitFlags.flag[bit];
  }
}

void cMSG::Print() const {
  g_log.Level(kLogTrace) << kRule << '\n';
  g_log.Level(kLogTrace) << "Message is " << ((flags & kMsgEmpty) ? "Empty" : "not Empty")
                         << '\n';
  g_log.Level(kLogTrace) << "Message is " << ((flags & kMsgEcho) ? "Echomail" : "Netmail")
                         << '\n';
  if (flags & kMsgEcho) {
    g_log.Level(kLogTrace) << "Area: " << FieldText(areaName, sizeof(areaName)) << '\n';
  }
  g_log.Level(kLogTrace) << "Kludges:" << '\n';
  kludges.Print();
  g_log.Level(kLogTrace) << "Vias:" << '\n';
  vias.Print();
  g_log.Level(kLogTrace) << kRule << '\n';
  g_log.Level(kLogTrace) << "From : " << FieldText(fromName, sizeof(fromName)) << " ("
                         << fromAddr << ")" << '\n';
  g_log.Level(kLogTrace) << "To   : " << FieldText(toName, sizeof(toName)) << " (" << toAddr
                         << ")" << '\n';
  g_log.Level(kLogTrace) << "Attr : " << AttrText() << '\n';
  g_log.Level(kLogTrace) << "Subj : " << FieldText(subject, sizeof(subject)) << '\n';
  g_log.Level(kLogTrace) << "Time : " << FidoDateText(written) << '\n';
  // Whole days rounded down; 0 for no date or a date in the future.
  int64_t age = 0;
  int64_t now = Os().Now();
  if (written != 0 && written <= now) age = (now - written) / 86400;
  g_log.Level(kLogTrace) << "Age  : " << static_cast<long long>(age) << '\n';
  g_log.Level(kLogTrace) << "Bytes: " << static_cast<unsigned long long>(Size()) << '\n';
  g_log.Level(kLogTrace) << "Lines: " << Lines() << '\n';
  g_log.Level(kLogTrace) << kRule << '\n';
}

int MessageAgeDays(const cMSG& msg) {
  const int64_t now = Os().Now();
  if (msg.written == 0 || msg.written > now) return 0;
  return static_cast<int>((now - msg.written) / 86400);
}
