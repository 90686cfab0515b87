#include "msg_files.h"

#include <algorithm>
#include <cstring>

#include "core/platform.h"

namespace {

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void PutText(std::string* s, size_t at, size_t size, const std::string& text) {
  std::memcpy(&(*s)[at], text.data(), text.size() < size ? text.size() : size);
}

}  // namespace

std::string MsgBytes(const MsgSpec& m) {
  std::string f(190, '\0');
  PutText(&f, 0, 36, m.from);
  PutText(&f, 36, 36, m.to);
  PutText(&f, 72, 72, m.subject);
  PutText(&f, 144, 20, m.date);
  Put16(&f, 166, m.to_node);
  Put16(&f, 168, m.from_node);
  Put16(&f, 172, m.from_net);
  Put16(&f, 174, m.to_net);
  Put16(&f, 176, m.to_zone);
  Put16(&f, 178, m.from_zone);
  Put16(&f, 186, m.attr);
  return f + m.body + std::string(1, '\0');
}

std::string ExpandDir(std::string text, const std::string& dir) {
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
      const bool starts = at == 0 || out[at - 1] == '\n';
      const bool ends = at + line.size() == out.size() || out[at + line.size()] == '\n';
      if (starts && ends) {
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
