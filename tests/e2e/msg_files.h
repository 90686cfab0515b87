#ifndef SULVEX_TESTS_E2E_MSG_FILES_H_
#define SULVEX_TESTS_E2E_MSG_FILES_H_

// Helpers of the end-to-end tests: stored *.MSG files made field by field, "$D" expansion and
// checks on the program's screen output.

#include <cstdint>
#include <string>
#include <vector>

// One stored message (190-byte header and text) with every field settable.
struct MsgSpec {
  std::string path;  // below the test directory
  std::string subject = "Hello";
  std::string body = "Hello\r";  // the stored text (without the final NUL)
  uint16_t attr = 0x0100;        // Loc
  std::string from = "Joe Sender";
  std::string to = "Sysop";
  std::string date = "01 Jan 24  10:00:00";
  // zone:net/node of the sender and of the addressee (points go into FMPT/TOPT lines).
  uint16_t from_zone = 2, from_net = 5020, from_node = 1;
  uint16_t to_zone = 2, to_net = 5020, to_node = 1000;
};

// Stored message attributes.
inline constexpr uint16_t kAttrPvt = 0x0001;
inline constexpr uint16_t kAttrCrash = 0x0002;
inline constexpr uint16_t kAttrAtt = 0x0010;
inline constexpr uint16_t kAttrKs = 0x0080;
inline constexpr uint16_t kAttrLoc = 0x0100;

std::string MsgBytes(const MsgSpec& m);

// The first lines of a crashmail configuration in dir: sysop, log, dupes, zone 2, and the
// in, out, tmp and pkt directories and the statistics file below dir.
std::string CrashmailPrefsHead(const std::string& dir);

// text with every "$D" replaced by dir.
std::string ExpandDir(std::string text, const std::string& dir);

// Empty when every line of want appears as a whole line of out, in this order; otherwise a
// text naming the first line missing, with out.
std::string MissingLines(const std::string& out, const std::vector<std::string>& want);

// The names in dir, sorted, blank-separated ("" for an empty or missing directory).
std::string DirListing(const std::string& dir);

#endif  // SULVEX_TESTS_E2E_MSG_FILES_H_
