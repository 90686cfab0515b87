#ifndef SULVEX_PKT_PKT_FORMAT_H_
#define SULVEX_PKT_PKT_FORMAT_H_

// The type 2+ packet: a 58-byte header, packed messages one after another, and a two-byte
// terminator (a message type of 0). All numbers little-endian; text 8-bit, untranslated.
// This header is the one description of the layout that the writer and the readers share.

#include <cstddef>
#include <cstdint>
#include <string>

#include "msg/ftn_addr.h"

namespace pkt {

inline constexpr size_t kHeaderSize = 58;
inline constexpr size_t kTerminatorSize = 2;
// The smallest whole packet: header and terminator.
inline constexpr size_t kMinPacketSize = kHeaderSize + kTerminatorSize;

// Header offsets.
inline constexpr size_t kOrigNode = 0;
inline constexpr size_t kDestNode = 2;
inline constexpr size_t kYear = 4;
inline constexpr size_t kMonth = 6;  // 0..11
inline constexpr size_t kDay = 8;
inline constexpr size_t kHour = 10;
inline constexpr size_t kMinute = 12;
inline constexpr size_t kSecond = 14;
inline constexpr size_t kBaud = 16;
inline constexpr size_t kPacketType = 18;
inline constexpr size_t kOrigNet = 20;
inline constexpr size_t kDestNet = 22;
inline constexpr size_t kProductLow = 24;
inline constexpr size_t kRevMajor = 25;
inline constexpr size_t kPassword = 26;
inline constexpr size_t kPasswordSize = 8;
inline constexpr size_t kOrigZone = 34;
inline constexpr size_t kDestZone = 36;
inline constexpr size_t kAuxNet = 38;
inline constexpr size_t kCapWordCopy = 40;  // byte-swapped copy of the capability word
inline constexpr size_t kProductHigh = 42;
inline constexpr size_t kRevMinor = 43;
inline constexpr size_t kCapWord = 44;
inline constexpr size_t kOrigZone2 = 46;
inline constexpr size_t kDestZone2 = 48;
inline constexpr size_t kOrigPoint = 50;
inline constexpr size_t kDestPoint = 52;
inline constexpr size_t kProductData = 54;

// Values this system writes.
inline constexpr uint16_t kType2 = 2;
inline constexpr uint16_t kBaudValue = 2400;
inline constexpr uint8_t kProductLowValue = 0xFF;
inline constexpr uint8_t kProductHighValue = 0x0C;
inline constexpr uint8_t kRevMajorValue = 1;
inline constexpr uint8_t kRevMinorValue = 3;
inline constexpr uint16_t kCapWordValue = 0x0001;
inline constexpr uint16_t kCapWordCopyValue = 0x0100;
inline constexpr uint16_t kNetFromAux = 0xFFFF;  // origin net meaning "see the auxiliary net"

// Packed message: offsets from the start of the message.
inline constexpr size_t kMsgHeaderSize = 34;
inline constexpr size_t kMsgType = 0;
inline constexpr size_t kMsgOrigNode = 2;
inline constexpr size_t kMsgDestNode = 4;
inline constexpr size_t kMsgOrigNet = 6;
inline constexpr size_t kMsgDestNet = 8;
inline constexpr size_t kMsgAttr = 10;
inline constexpr size_t kMsgCost = 12;
inline constexpr size_t kMsgDate = 14;
inline constexpr size_t kMsgDateSize = 20;
inline constexpr uint16_t kMsgTypeEnd = 0;
inline constexpr uint16_t kMsgType2 = 2;

// Longest names and subject written into a packed message (then a NUL byte): the fields of
// FTS-0001 hold 36, 36 and 72 bytes with their NUL. Tossers refuse the whole packet for one
// longer field (crashmail: "Header strings too long"), so a full 36-byte name of the message
// record is cut to 35 characters here. Readers take up to 36, 36 and 72.
inline constexpr size_t kToNameMax = 35;
inline constexpr size_t kFromNameMax = 35;
inline constexpr size_t kSubjectMax = 71;

}  // namespace pkt

// The fields of a packet header, decoded.
struct PktHeader {
  uint16_t orig_node = 0, dest_node = 0;
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint16_t baud = 0, packet_type = 0;
  uint16_t orig_net = 0, dest_net = 0;
  uint8_t product_low = 0, rev_major = 0;
  char password[pkt::kPasswordSize] = {};  // NUL-padded; 8 characters carry no NUL
  uint16_t orig_zone = 0, dest_zone = 0, aux_net = 0, cap_word_copy = 0;
  uint8_t product_high = 0, rev_minor = 0;
  uint16_t cap_word = 0, orig_zone2 = 0, dest_zone2 = 0, orig_point = 0, dest_point = 0;
  uint32_t product_data = 0;
};

// The 58 header bytes of h into out[0, 58).
void EncodePktHeader(const PktHeader& h, char* out);
// h from the 58 bytes at in.
void DecodePktHeader(const char* in, PktHeader* h);

// The validity test: type 2, and at least one of: capability word 0, its copy 0, the word
// exactly 1, the copy exactly 0x0100. Anything else is destroyed or of an unknown format.
bool PktHeaderValid(const PktHeader& h);

// The sender: zone, net (the auxiliary net when the origin net is 0xFFFF), node and point.
FtnAddr PktSender(const PktHeader& h);

// The password field as a text: up to its first NUL, at most 8 characters.
std::string PktPassword(const PktHeader& h);

// True when the packet's password equals expected (the sender's configured password, "" for
// none), ignoring the case of the letters A to Z.
bool PktPasswordMatches(const PktHeader& h, const std::string& expected);

#endif  // SULVEX_PKT_PKT_FORMAT_H_
