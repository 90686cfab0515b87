#ifndef SULVEX_TESTS_E2E_MSG_FILES_H_
#define SULVEX_TESTS_E2E_MSG_FILES_H_

// Helpers of the end-to-end tests: stored *.MSG files made field by field (MsgSpec, MsgBytes),
// "$D" expansion and checks on the program's screen output.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/msg_file_builder.h"

// The first lines of a crashmail configuration in dir: sysop, log, dupes, zone 2, and the
// in, out, tmp and pkt directories and the statistics file below dir.
std::string CrashmailPrefsHead(const std::string& dir);

// Writes the stored messages dir/net/1.msg to dir/net/<count>.msg: each the default MsgSpec
// that fill(i, &m) completes (its path is set already). False when one cannot be written.
bool WriteNetMsgs(const std::string& dir, int count,
                  const std::function<void(int, MsgSpec*)>& fill);

// text with every "$D" replaced by dir.
std::string ExpandDir(std::string text, const std::string& dir);

// Empty when every line of want appears as a whole line of out, in this order; otherwise a
// text naming the first line missing, with out.
std::string MissingLines(const std::string& out, const std::vector<std::string>& want);

// The names in dir, sorted, blank-separated ("" for an empty or missing directory).
std::string DirListing(const std::string& dir);

#endif  // SULVEX_TESTS_E2E_MSG_FILES_H_
