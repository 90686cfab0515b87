#include "config/char_map.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/platform.h"

namespace {

constexpr size_t kMaxLine = 511;  // characters of one line read; a longer one is read in pieces
constexpr int kMaxPairs = 256;

// A field as a number: decimal, octal with a leading 0, hexadecimal with 0x. Trailing
// garbage makes it 0.
long FieldValue(const std::string& field) {
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 0);
  return *end == '\0' ? v : 0;
}

// The first two fields of a line, split at blanks, tabs, line feeds and "#".
int FirstTwoFields(const std::string& line, std::string* a, std::string* b) {
  std::string* out[2] = {a, b};
  int n = 0;
  size_t i = 0;
  while (n < 2) {
    i = line.find_first_not_of(" \t\n#", i);
    if (i == std::string::npos) break;
    const size_t e = line.find_first_of(" \t\n#", i);
    *out[n++] = line.substr(i, e == std::string::npos ? std::string::npos : e - i);
    if (e == std::string::npos) break;
    i = e;
  }
  return n;
}

// The whole file, or 0 when it cannot be opened or read.
int ReadWhole(const std::string& file_name, std::string* bytes) {
  std::unique_ptr<File> f;
  if (!Os().Open(file_name, OpenMode::kRead, &f, nullptr)) return 0;
  char buf[4096];
  for (;;) {
    const long n = f->Read(buf, sizeof(buf), nullptr);
    if (n < 0) return 0;
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  f->Close(nullptr);
  return 1;
}

}  // namespace

int ReadCharMap(const std::string& file_name, std::string* table, std::string* error) {
  table->clear();
  std::string bytes;
  if (!ReadWhole(file_name, &bytes)) {
    *error = "Unable to open file";
    return 0;
  }
  std::string map(256, '\0');
  for (int i = 0; i < 256; ++i) map[i] = static_cast<char>(i);
  int line_no = 0;
  int pairs = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // One read of at most kMaxLine characters, ending after a line feed.
    size_t len = 0;
    while (len < kMaxLine && pos + len < bytes.size()) {
      if (bytes[pos + len++] == '\n') break;
    }
    std::string line = bytes.substr(pos, len);
    pos += len;
    // A CR before the line feed belongs to the line end (maps saved with CR LF ends).
    if (line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] == '\r') {
      line.erase(line.size() - 2, 1);
    }
    ++line_no;
    // A NUL ends the text of a line, as it would for a C string.
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    std::string from_text, to_text;
    if (FirstTwoFields(line, &from_text, &to_text) < 2) continue;
    const long from = FieldValue(from_text);
    const long to = FieldValue(to_text);
    if (from < 0 || from > 255) {
      *error = file_name + ": Error in line " + std::to_string(line_no) + ".";
      return 0;
    }
    // A pair with 0 on either side is skipped, and so is one whose second value has only zeros
    // in its low 8 bits (256, 0x200): no byte is ever made a NUL, which would end the subject,
    // the names and the stored text at that byte and lose the rest of them.
    if (from == 0 || (to & 0xFF) == 0) continue;
    if (++pairs > kMaxPairs) {
      *error = "Char map table \"" + file_name + "\" is big";
      return 0;
    }
    map[static_cast<size_t>(from)] = static_cast<char>(to & 0xFF);
  }
  *table = map;
  return 1;
}
