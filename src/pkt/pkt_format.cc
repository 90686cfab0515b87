/*
 * Turns a packet header into its 58 bytes and back, and answers questions about a decoded one.
 * Both directions go field by field through the offsets in namespace pkt, so the struct's padding
 * and the machine's byte order don't matter. Decoding refuses nothing: a reader calls
 * PktHeaderValid on the result before it relies on the sender or the password.
 */
#include "pkt/pkt_format.h"

#include <cstring>

#include "core/coding.h"

namespace {

// Written out instead of toupper so that the locale has no say: bytes from 0x80 up stay as they
// are.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The fields cover all 58 bytes without a gap, so out needs no clearing first.
void EncodePktHeader(const PktHeader& h, char* out) {
  using namespace pkt;
  EncodeFixed16(out + kOrigNode, h.orig_node);
  EncodeFixed16(out + kDestNode, h.dest_node);
  EncodeFixed16(out + kYear, h.year);
  EncodeFixed16(out + kMonth, h.month);
  EncodeFixed16(out + kDay, h.day);
  EncodeFixed16(out + kHour, h.hour);
  EncodeFixed16(out + kMinute, h.minute);
  EncodeFixed16(out + kSecond, h.second);
  EncodeFixed16(out + kBaud, h.baud);
  EncodeFixed16(out + kPacketType, h.packet_type);
  EncodeFixed16(out + kOrigNet, h.orig_net);
  EncodeFixed16(out + kDestNet, h.dest_net);
  out[kProductLow] = static_cast<char>(h.product_low);
  out[kRevMajor] = static_cast<char>(h.rev_major);
  // All 8 bytes are copied, padding included, because a password of full length has no NUL to stop
  // at.
  std::memcpy(out + kPassword, h.password, kPasswordSize);
  EncodeFixed16(out + kOrigZone, h.orig_zone);
  EncodeFixed16(out + kDestZone, h.dest_zone);
  EncodeFixed16(out + kAuxNet, h.aux_net);
  EncodeFixed16(out + kCapWordCopy, h.cap_word_copy);
  out[kProductHigh] = static_cast<char>(h.product_high);
  out[kRevMinor] = static_cast<char>(h.rev_minor);
  EncodeFixed16(out + kCapWord, h.cap_word);
  EncodeFixed16(out + kOrigZone2, h.orig_zone2);
  EncodeFixed16(out + kDestZone2, h.dest_zone2);
  EncodeFixed16(out + kOrigPoint, h.orig_point);
  EncodeFixed16(out + kDestPoint, h.dest_point);
  EncodeFixed32(out + kProductData, h.product_data);
}

void DecodePktHeader(const char* in, PktHeader* h) {
  using namespace pkt;
  h->orig_node = DecodeFixed16(in + kOrigNode);
  h->dest_node = DecodeFixed16(in + kDestNode);
  h->year = DecodeFixed16(in + kYear);
  h->month = DecodeFixed16(in + kMonth);
  h->day = DecodeFixed16(in + kDay);
  h->hour = DecodeFixed16(in + kHour);
  h->minute = DecodeFixed16(in + kMinute);
  h->second = DecodeFixed16(in + kSecond);
  h->baud = DecodeFixed16(in + kBaud);
  h->packet_type = DecodeFixed16(in + kPacketType);
  h->orig_net = DecodeFixed16(in + kOrigNet);
  h->dest_net = DecodeFixed16(in + kDestNet);
  h->product_low = static_cast<uint8_t>(in[kProductLow]);
  h->rev_major = static_cast<uint8_t>(in[kRevMajor]);
  std::memcpy(h->password, in + kPassword, kPasswordSize);
  h->orig_zone = DecodeFixed16(in + kOrigZone);
  h->dest_zone = DecodeFixed16(in + kDestZone);
  h->aux_net = DecodeFixed16(in + kAuxNet);
  h->cap_word_copy = DecodeFixed16(in + kCapWordCopy);
  h->product_high = static_cast<uint8_t>(in[kProductHigh]);
  h->rev_minor = static_cast<uint8_t>(in[kRevMinor]);
  h->cap_word = DecodeFixed16(in + kCapWord);
  h->orig_zone2 = DecodeFixed16(in + kOrigZone2);
  h->dest_zone2 = DecodeFixed16(in + kDestZone2);
  h->orig_point = DecodeFixed16(in + kOrigPoint);
  h->dest_point = DecodeFixed16(in + kDestPoint);
  h->product_data = DecodeFixed32(in + kProductData);
}

bool PktHeaderValid(const PktHeader& h) {
  if (h.packet_type != pkt::kType2) return false;
  // The word and its copy are tested separately, not against each other. A word of 3 passes with a
  // copy of 0 but not with 0x0300, while a word of 1 passes with either.
  return h.cap_word == 0 || h.cap_word_copy == 0 || h.cap_word == pkt::kCapWordValue ||
         h.cap_word_copy == pkt::kCapWordCopyValue;
}

FtnAddr PktSender(const PktHeader& h) {
  // With an origin net of 0xFFFF and an auxiliary net of 5020, the sender's net is 5020.
  const uint16_t net = h.orig_net == pkt::kNetFromAux ? h.aux_net : h.orig_net;
  return FtnAddr(h.orig_zone, net, h.orig_node, h.orig_point);
}

std::string PktPassword(const PktHeader& h) {
  return GetFixedText(h.password, pkt::kPasswordSize);
}

bool PktPasswordMatches(const PktHeader& h, const std::string& expected) {
  const std::string got = PktPassword(h);
  // Equal lengths let the loop index both texts, and keep "ABCDEFG" from matching "ABCDEFGH". An
  // expected password of more than 8 characters can't match.
  if (got.size() != expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (AsciiUpper(got[i]) != AsciiUpper(expected[i])) return false;
  }
  return true;
}
