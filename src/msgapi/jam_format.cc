/*
 * Converts the JAM structures to their little-endian bytes and back, in memory only. The
 * fixed-size encoders fill a buffer the caller provides, while AppendSubfield grows a string. The
 * two header decoders accept bytes only behind the four-byte signature, its NUL included; index
 * records carry no signature and decode unconditionally.
 */
#include "msgapi/jam_format.h"

#include <cstring>

#include "core/coding.h"

namespace jam {
namespace {

constexpr char kSignature[4] = {'J', 'A', 'M', '\0'};

struct CrcTable {
  uint32_t v[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The bit shifted out at the low end decides whether the reflected CRC-32 polynomial is
      // folded in; v[1] comes out as 0x77073096.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
};

const CrcTable& Table() {
  static const CrcTable table;
  return table;
}

}  // namespace

uint32_t Crc(const char* s, size_t n) {
  const uint32_t* t = Table().v;
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // Spelled out instead of calling tolower, so the locale cannot change a stored CRC.
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + ('a' - 'A'));
    c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  }
  // Empty input therefore returns the start value 0xFFFFFFFF, which equals kNone.
  return c;  // no final complement
}

void EncodeBaseHeader(const BaseHeader& h, char* out) {
  // The fields end at byte 28; clearing first keeps the buffer's old contents out of the other 996
  // bytes.
  std::memset(out, 0, kBaseHeaderSize);
  std::memcpy(out, kSignature, 4);
  EncodeFixed32(out + 4, h.date_created);
  EncodeFixed32(out + kModCounterOffset, h.mod_counter);
  EncodeFixed32(out + kActiveMsgsOffset, h.active_msgs);
  EncodeFixed32(out + 16, h.password_crc);
  EncodeFixed32(out + 20, h.base_msg_num);
  EncodeFixed32(out + 24, h.highwater);
}

// On a wrong signature *h is left untouched.
int DecodeBaseHeader(const char* in, BaseHeader* h) {
  if (std::memcmp(in, kSignature, 4) != 0) return 0;
  h->date_created = DecodeFixed32(in + 4);
  h->mod_counter = DecodeFixed32(in + kModCounterOffset);
  h->active_msgs = DecodeFixed32(in + kActiveMsgsOffset);
  h->password_crc = DecodeFixed32(in + 16);
  h->base_msg_num = DecodeFixed32(in + 20);
  h->highwater = DecodeFixed32(in + 24);
  return 1;
}

void EncodeMsgHeader(const MsgHeader& h, char* out) {
  std::memcpy(out, kSignature, 4);
  EncodeFixed16(out + 4, h.revision);
  EncodeFixed16(out + 6, 0);
  // The order is the layout: entry i lands at 8 + 4 * i, so attribute (11) goes to 52 and txt_len
  // (14) to 64, as kAttributeOffset and kTxtLenOffset say. DecodeMsgHeader must keep the same
  // order.
  const uint32_t fields[17] = {h.subfield_len,   h.times_read,   h.msgid_crc,    h.reply_crc,
                               h.reply_to,       h.reply_1st,    h.reply_next,   h.date_written,
                               h.date_received,  h.date_processed, h.message_number,
                               h.attribute,      h.attribute2,   h.txt_offset,   h.txt_len,
                               h.password_crc,   h.cost};
  for (int i = 0; i < 17; ++i) EncodeFixed32(out + 8 + 4 * i, fields[i]);
}

int DecodeMsgHeader(const char* in, MsgHeader* h) {
  if (std::memcmp(in, kSignature, 4) != 0) return 0;
  h->revision = DecodeFixed16(in + 4);
  uint32_t* fields[17] = {&h->subfield_len,  &h->times_read,     &h->msgid_crc,
                          &h->reply_crc,     &h->reply_to,       &h->reply_1st,
                          &h->reply_next,    &h->date_written,   &h->date_received,
                          &h->date_processed, &h->message_number, &h->attribute,
                          &h->attribute2,    &h->txt_offset,     &h->txt_len,
                          &h->password_crc,  &h->cost};
  for (int i = 0; i < 17; ++i) *fields[i] = DecodeFixed32(in + 8 + 4 * i);
  return 1;
}

// The zero 16-bit word puts the length at byte 4, where ForEachSubfield reads it.
void AppendSubfield(std::string* out, uint16_t id, const char* data, size_t n) {
  PutFixed16(out, id);
  PutFixed16(out, 0);
  PutFixed32(out, static_cast<uint32_t>(n));
  out->append(data, n);
}

int DecodeSubfields(const char* in, size_t len, std::vector<Subfield>* out) {
  out->clear();
  return ForEachSubfield(in, len, [out](const Subfield& s) { out->push_back(s); });
}

// Store::Load picks hdr_offset out of byte 4 itself, so a layout change here must be made there
// too.
void EncodeIndexRecord(const IndexRecord& r, char* out) {
  EncodeFixed32(out, r.user_crc);
  EncodeFixed32(out + 4, r.hdr_offset);
}

IndexRecord DecodeIndexRecord(const char* in) {
  return IndexRecord{DecodeFixed32(in), DecodeFixed32(in + 4)};
}

}  // namespace jam
