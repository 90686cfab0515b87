#include "config/nodelist_name.h"

#include <memory>
#include <vector>

#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "nodelist/day_number.h"
#include "nodelist/nodelist_set.h"

namespace {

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
  std::string dir = DirPart(name);
  std::string file = FilePart(name);
  if (g_cfg.has_nodelist_path && (dir.empty() || dir[0] != '/')) dir = g_cfg.nodelist_path + dir;

  std::string result;
  if (file.find_first_of("*?") == std::string::npos) {
    result = dir + file;
  } else {
    std::vector<std::string> names;
    if (!ListDirMatching(dir.empty() ? "." : dir, file, &names)) {
      return p.Error("Nodelist not found.");
    }
    // The files with a numeric extension, in listing order; the newest by day number wins.
    std::vector<std::string> files;
    std::vector<long long> numbers;
    for (const std::string& n : names) {
      long long number = NumericExtension(n);
      if (number < 0) continue;
      FileStat st;
      if (Os().Stat(dir + n, &st, nullptr) && st.is_dir) continue;
      files.push_back(n);
      numbers.push_back(number);
    }
    if (!files.empty()) result = dir + files[NewestNodelist(numbers)];
  }
  if (result.empty()) return p.Error("Nodelist not found.");
  // A directory opens on this system but cannot be read as a nodelist.
  FileStat st;
  if (Os().Stat(result, &st, nullptr) && st.is_dir) return p.Error("Unable to open Nodelist.");
  // The index file keeps the name in a fixed field; a longer one would be stored cut short and
  // name another file.
  if (result.size() >= kNodelistNameSize) return p.Error("Unable to open Nodelist.");
  std::unique_ptr<File> f;
  if (!Os().Open(result, OpenMode::kRead, &f, nullptr)) return p.Error("Unable to open Nodelist.");
  f.reset();
  *resolved = result;
  return kStmtOk;
}
