#ifndef SULVEX_MSGAPI_JAM_FORMAT_H_
#define SULVEX_MSGAPI_JAM_FORMAT_H_

// The byte layouts of a JAM area: the 1024-byte base header and the message headers of .jhr,
// their subfields, and the 8-byte .jdx records. All fields little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/coding.h"

namespace jam {

inline constexpr size_t kBaseHeaderSize = 1024;
inline constexpr size_t kMsgHeaderSize = 76;
inline constexpr size_t kIndexRecordSize = 8;
inline constexpr size_t kSubfieldHeaderSize = 8;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;  // "no CRC", "no password", "no header"
// Subfield data at or above this length is refused: readers of the format stop there.
inline constexpr uint32_t kMaxSubfieldData = 0xFFFEu;

// Offsets of the base header fields that change with every modification.
inline constexpr size_t kModCounterOffset = 8;
inline constexpr size_t kActiveMsgsOffset = 12;
// Offsets inside a message header rewritten in place when a message is deleted.
inline constexpr size_t kAttributeOffset = 52;
inline constexpr size_t kTxtLenOffset = 64;

// Attribute bits.
inline constexpr uint32_t MSG_LOCAL = 0x00000001, MSG_INTRANSIT = 0x00000002,
                          MSG_PRIVATE = 0x00000004, MSG_READ = 0x00000008,
                          MSG_SENT = 0x00000010, MSG_KILLSENT = 0x00000020,
                          MSG_HOLD = 0x00000080, MSG_CRASH = 0x00000100,
                          MSG_IMMEDIATE = 0x00000200, MSG_DIRECT = 0x00000400,
                          MSG_FILEREQUEST = 0x00001000, MSG_FILEATTACH = 0x00002000,
                          MSG_RECEIPTREQ = 0x00010000, MSG_CONFIRMREQ = 0x00020000,
                          MSG_ORPHAN = 0x00040000, MSG_TYPEECHO = 0x01000000,
                          MSG_TYPENET = 0x02000000, MSG_LOCKED = 0x40000000,
                          MSG_DELETED = 0x80000000;
// Attribute2 bit that carries MSGREADTMR.
inline constexpr uint32_t MSG2_READTMR = 0x00000800;

// Subfield types (LoID).
enum SubfieldId : uint16_t {
  OADDRESS = 0, DADDRESS = 1, SENDERNAME = 2, RECEIVERNAME = 3, MSGID = 4, REPLYID = 5,
  SUBJECT = 6, PID = 7, TRACE = 8, ENCLOSEDFILE = 9, ENCLOSEDFILEWALIAS = 10,
  ENCLOSEDFREQ = 11, ENCLOSEDFILEWCARD = 12, ENCLOSEDINDIRECTFILE = 13, EMBINDAT = 1000,
  FTSKLUDGE = 2000, SEENBY2D = 2001, PATH2D = 2002, FLAGS = 2003, TZUTCINFO = 2004,
};

struct BaseHeader {
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t password_crc = kNone;
  uint32_t base_msg_num = 1;
  uint32_t highwater = 0;
};

struct MsgHeader {
  uint16_t revision = 1;
  uint32_t subfield_len = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = kNone;
  uint32_t reply_crc = kNone;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t txt_offset = 0;
  uint32_t txt_len = 0;
  uint32_t password_crc = kNone;
  uint32_t cost = 0;
};

// One subfield; data points into the bytes it was decoded from.
struct Subfield {
  uint16_t id = 0;
  std::string_view data;
};

struct IndexRecord {
  uint32_t user_crc = kNone;
  uint32_t hdr_offset = kNone;
};

// The JAM CRC-32 of the bytes with A-Z lower-cased: the complement of zlib's crc32.
uint32_t Crc(const char* s, size_t n);
inline uint32_t Crc(const std::string& s) { return Crc(s.data(), s.size()); }

// out receives exactly kBaseHeaderSize bytes (signature, fields, zeros).
void EncodeBaseHeader(const BaseHeader& h, char* out);
// 1 when the signature is right; in holds kBaseHeaderSize bytes.
int DecodeBaseHeader(const char* in, BaseHeader* h);

// out receives exactly kMsgHeaderSize bytes.
void EncodeMsgHeader(const MsgHeader& h, char* out);
// 1 when the signature is right; in holds kMsgHeaderSize bytes.
int DecodeMsgHeader(const char* in, MsgHeader* h);

void AppendSubfield(std::string* out, uint16_t id, const char* data, size_t n);
inline void AppendSubfield(std::string* out, uint16_t id, std::string_view data) {
  AppendSubfield(out, id, data.data(), data.size());
}
// Calls visit(Subfield) for each of the len bytes of subfields in turn. 0 when one runs past
// the end (those before were visited).
template <typename Visit>
int ForEachSubfield(const char* in, size_t len, Visit visit) {
  size_t pos = 0;
  while (pos < len) {
    if (len - pos < kSubfieldHeaderSize) return 0;
    const uint16_t id = DecodeFixed16(in + pos);
    const uint32_t n = DecodeFixed32(in + pos + 4);
    pos += kSubfieldHeaderSize;
    if (n > len - pos) return 0;
    visit(Subfield{id, std::string_view(in + pos, n)});
    pos += n;
  }
  return 1;
}
// Splits len bytes of subfields (which must outlive *out). 0 when one runs past the end (out
// then holds those before).
int DecodeSubfields(const char* in, size_t len, std::vector<Subfield>* out);

void EncodeIndexRecord(const IndexRecord& r, char* out);
IndexRecord DecodeIndexRecord(const char* in);

}  // namespace jam

#endif  // SULVEX_MSGAPI_JAM_FORMAT_H_
