#include "pkt/pkt_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/coding.h"
#include "core/fido_date.h"
#include "core/platform.h"
#include "msg/cmsg.h"

namespace {

// Copies the NUL-terminated field at data[*pos, len) into dst (size max; a full field keeps
// no NUL). False when no NUL comes before the end of the data.
bool TakeField(const char* data, size_t len, size_t* pos, char* dst, size_t max,
               PktLongField rule) {
  std::memset(dst, 0, max);
  const size_t room = len - *pos;
  const char* start = data + *pos;
  const void* nul = std::memchr(start, '\0', room);
  const size_t text = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : room;
  if (text < max || rule == PktLongField::kSkipRest) {
    if (!nul) return false;
    std::memcpy(dst, start, text < max ? text : max);
    *pos += text + 1;
    return true;
  }
  // Longer than the field, read on after the characters taken.
  std::memcpy(dst, start, max);
  *pos += max;
  return true;
}

}  // namespace

PktRead ReadPackedMessage(const char* data, size_t len, size_t* pos, cMSG* msg,
                          PktLongField rule, PktPart* failed) {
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
  char date[pkt::kMsgDateSize];
  std::memcpy(date, h + pkt::kMsgDate, sizeof date);
  date[sizeof date - 1] = '\0';
  msg->written = ParseFidoDate(date);
  p += pkt::kMsgHeaderSize;
  if (!TakeField(data, len, &p, msg->toName, sizeof msg->toName, rule)) {
    *failed = PktPart::kToName;
    return PktRead::kDamaged;
  }
  if (!TakeField(data, len, &p, msg->fromName, sizeof msg->fromName, rule)) {
    *failed = PktPart::kFromName;
    return PktRead::kDamaged;
  }
  if (!TakeField(data, len, &p, msg->subject, sizeof msg->subject, rule)) {
    *failed = PktPart::kSubject;
    return PktRead::kDamaged;
  }
  const void* nul = std::memchr(data + p, '\0', len - p);
  if (!nul) {
    *failed = PktPart::kText;
    return PktRead::kDamaged;
  }
  const size_t text_len = static_cast<size_t>(static_cast<const char*>(nul) - (data + p));
  msg->ParseTextWithoutNul(data + p, text_len);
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
  bytes->clear();
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kRead, &f, err_no)) return 0;
  // Read straight into the string, which keeps its room from packet to packet.
  size_t used = 0;
  for (;;) {
    if (bytes->size() - used < 65536) bytes->resize(used + std::max<size_t>(65536, used));
    long n = f->Read(&(*bytes)[used], bytes->size() - used, err_no);
    if (n < 0) {
      bytes->clear();
      return 0;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes->resize(used);
  return 1;
}
