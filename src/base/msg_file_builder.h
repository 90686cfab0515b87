#ifndef SULVEX_BASE_MSG_FILE_BUILDER_H_
#define SULVEX_BASE_MSG_FILE_BUILDER_H_

// Tests: stored *.MSG files made field by field, as another program would write them (built
// into the test binary only).

#include <cstdint>
#include <string>

// Stored message attributes.
inline constexpr uint16_t kAttrPvt = 0x0001;
inline constexpr uint16_t kAttrCrash = 0x0002;
inline constexpr uint16_t kAttrAtt = 0x0010;
inline constexpr uint16_t kAttrKs = 0x0080;
inline constexpr uint16_t kAttrLoc = 0x0100;

// One stored message (190-byte header and text) with every field settable. The defaults: a
// local message from 2:5020/1 to 2:5020/1000. A name, subject or date as long as its field is
// written without a NUL; a longer one is cut.
struct MsgSpec {
  std::string path;  // where the test puts the file (MsgBytes does not use it)
  std::string subject = "Hello";
  std::string body = "Hello\r";  // the stored text (without the final NUL)
  uint16_t attr = kAttrLoc;
  std::string from = "Joe Sender";
  std::string to = "Sysop";
  std::string date = "01 Jan 24  10:00:00";
  // The sender and the addressee; zones and points go into the header's zone/point block
  // (destination zone, origin zone, destination point, origin point).
  uint16_t from_zone = 2, from_net = 5020, from_node = 1;
  uint16_t to_zone = 2, to_net = 5020, to_node = 1000;
  uint16_t from_point = 0, to_point = 0;
  uint16_t times_read = 0, cost = 0, reply_to = 0, next_reply = 0;
  bool nul = true;  // the text ends with a NUL
};

// The file's bytes.
std::string MsgBytes(const MsgSpec& m);

#endif  // SULVEX_BASE_MSG_FILE_BUILDER_H_
