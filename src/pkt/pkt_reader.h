#ifndef SULVEX_PKT_PKT_READER_H_
#define SULVEX_PKT_PKT_READER_H_

// Reading packets held in memory: the header, then packed message after packed message.

#include <cstddef>
#include <string>

#include "msg/msg_body.h"
#include "pkt/pkt_format.h"

class cMSG;

// What to do with a to-name, from-name or subject longer than its field: skip the rest up to
// its NUL (outbound unpacking and the packet directory base), or read the next field on right
// after the characters taken (an old reader's way, which shifts every field after the long one;
// kept for the reader's own tests and benchmarks).
enum class PktLongField { kSkipRest, kReadOn };

enum class PktRead {
  kMessage,  // a message was read; the position is past its text's NUL
  kEnd,      // message type 0: the packet ends here
  kDamaged,  // another message type, or a message that runs past the end of the data
};

// The part of a packed message that runs past the end of the data (kDamaged).
enum class PktPart { kNone, kType, kHeader, kToName, kFromName, kSubject, kText };

// Reads the packed message at data[*pos, len) into msg (reset first): node and net parts of
// fromAddr and toAddr, the attribute word (SetStoredAttr), cost, the date (its 20th byte taken
// as NUL), the names and subject, and the text parsed by cMSG::ParseText (which fills zones
// and points from INTL, FMPT and TOPT). *pos moves only on kMessage. On kDamaged *failed (when
// given) names the part that does not hold together (kType: a message type other than 0 and 2).
// With TextBytes::kKept the body shows data's bytes (the caller keeps them while msg is used).
// With PktTextParse::kLeft the date and the text are not parsed, for the caller to parse: on
// kMessage the text is data[*text_begin, *pos - 1) (its NUL at *pos - 1).
enum class PktTextParse { kNow, kLeft };
PktRead ReadPackedMessage(const char* data, size_t len, size_t* pos, cMSG* msg,
                          PktLongField rule, PktPart* failed = nullptr,
                          TextBytes bytes = TextBytes::kCopy,
                          PktTextParse parse = PktTextParse::kNow, size_t* text_begin = nullptr);

// Where the packet in data[0, len) ends: the offset just after the terminator that follows its
// last message (messages read as outbound unpacking reads them). 0 when the header fails the
// validity test, a message is damaged, or no terminator comes before the end of the data.
size_t PktEnd(const char* data, size_t len);

// A packet's bytes and a read position.
class PktReader {
 public:
  // Takes the bytes of a whole packet file; the position is the first message (offset 58).
  explicit PktReader(std::string bytes);

  // At least a header's worth of bytes.
  bool HasHeader() const { return bytes_.size() >= pkt::kHeaderSize; }
  // The decoded header (all zero without HasHeader).
  const PktHeader& header() const { return header_; }
  // HasHeader and the validity test.
  bool HeaderValid() const { return HasHeader() && PktHeaderValid(header_); }

  // The next message, as ReadPackedMessage; kEnd at the end of the data too.
  PktRead Next(cMSG* msg, PktLongField rule);
  size_t position() const { return pos_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  PktHeader header_;
  size_t pos_ = pkt::kHeaderSize;
};

// Reads a whole file into *bytes. 1, or 0 with *err_no. Writes no log line.
int ReadPacketFile(const std::string& path, std::string* bytes, int* err_no);

#endif  // SULVEX_PKT_PKT_READER_H_
