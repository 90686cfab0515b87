#include "nodelist/nodelist_set.h"

#include <cctype>
#include <memory>

#include "core/platform.h"
#include "core/settings.h"

std::vector<NodelistInfo>& NodelistSet() {
  static std::vector<NodelistInfo> set;
  return set;
}

void ClearNodelistSet() { NodelistSet().clear(); }

namespace {

// Wildcard match ignoring ASCII case: "*" any run, "?" any one character.
bool MatchNoCase(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    unsigned char pc = static_cast<unsigned char>(*pattern);
    unsigned char tc = static_cast<unsigned char>(*text);
    if (pc == '*') {
      star = pattern++;
      resume = text;
    } else if (pc != '\0' && (pc == '?' || std::toupper(pc) == std::toupper(tc))) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// The numeric value of the text after the last dot: -1 when the name has no dot or that text
// is not all digits; an empty text counts as 0. Large values are capped.
long long NumericExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return -1;
  long long value = 0;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    char c = name[i];
    if (c < '0' || c > '9') return -1;
    if (value < 1000000000000LL) value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int ResolveNodelistName(Parser& p, const std::string& name, std::string* resolved) {
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (g_cfg.has_nodelist_path && (dir.empty() || dir[0] != '/')) dir = g_cfg.nodelist_path + dir;

  std::string result;
  if (file.find_first_of("*?") == std::string::npos) {
    result = dir + file;
  } else {
    std::vector<DirEntry> entries;
    if (!Os().ListDir(dir.empty() ? "." : dir, &entries, nullptr)) {
      return p.Error("Nodelist not found.");
    }
    long long best = -1;
    for (const DirEntry& e : entries) {
      if (e.is_dir || !MatchNoCase(file.c_str(), e.name.c_str())) continue;
      long long n = NumericExtension(e.name);
      if (n > best) {
        best = n;
        result = dir + e.name;
      }
    }
  }
  if (result.empty()) return p.Error("Nodelist not found.");
  std::unique_ptr<File> f;
  if (!Os().Open(result, OpenMode::kRead, &f, nullptr)) return p.Error("Unable to open Nodelist.");
  f.reset();
  *resolved = result;
  return kStmtOk;
}
