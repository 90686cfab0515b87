/*
 * Prepares input for the end-to-end tests and condenses results into strings that one EXPECT_EQ
 * can compare. The functions share no state, and only CrashmailPrefsHead builds on another,
 * ExpandDir.
 */
#include "msg_files.h"

#include <algorithm>

#include "core/platform.h"
#include "core/test_util.h"

bool WriteNetMsgs(const std::string& dir, int count,
                  const std::function<void(int, MsgSpec*)>& fill) {
  for (int i = 1; i <= count; ++i) {
    MsgSpec m;
    m.path = "net/" + std::to_string(i) + ".msg";
    fill(i, &m);
    // The path is read after fill has run, so fill may change it; files written before a failure
    // stay.
    if (!WriteFile(dir + "/" + m.path, MsgBytes(m))) return false;
  }
  return true;
}

std::string ExpandDir(std::string text, const std::string& dir) {
  // Searching on behind the inserted dir keeps a "$D" inside dir itself from being expanded again
  // without end.
  for (size_t p = 0; (p = text.find("$D", p)) != std::string::npos; p += dir.size()) {
    text.replace(p, 2, dir);
  }
  return text;
}

std::string MissingLines(const std::string& out, const std::vector<std::string>& want) {
  size_t from = 0;
  for (const std::string& line : want) {
    bool found = false;
    for (size_t at = out.find(line, from); at != std::string::npos; at = out.find(line, at + 1)) {
      // A hit within a longer line is passed over: in "ab\nb" the line "b" fails at 1 and matches
      // at 3.
      const bool starts = at == 0 || out[at - 1] == '\n';
      const bool ends = at + line.size() == out.size() || out[at + line.size()] == '\n';
      if (starts && ends) {
        // A line wanted twice must therefore occur twice in out.
        from = at + line.size();
        found = true;
        break;
      }
    }
    if (!found) return "missing line: " + line + "\nin:\n" + out;
  }
  return "";
}

std::string DirListing(const std::string& dir) {
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir, &entries, nullptr)) return "";
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // Makes the result independent of the order ListDir delivers.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string CrashmailPrefsHead(const std::string& dir) {
  return ExpandDir(
      "SYSOP \"Lab Sysop\"\nLOGFILE \"$D/cm.log\"\nLOGLEVEL 6\n"
      "DUPEFILE \"$D/cm.dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\n"
      "INBOUND \"$D/in\"\nOUTBOUND \"$D/out\"\nTEMPDIR \"$D/tmp\"\n"
      "CREATEPKTDIR \"$D/tmp\"\nPACKETDIR \"$D/pkt\"\nSTATSFILE \"$D/cm.stats\"\n",
      dir);
}
