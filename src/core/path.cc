/*
 * Splits, cleans up and joins '/' separated path texts, and finds directory entries without regard
 * to letter case. The text functions look only at the string, while the lookups go through Os()
 * and so follow the platform installed with SetOs. An empty directory text stands for the current
 * directory: joining leaves the name alone, and listing asks for ".".
 */
#include "core/path.h"

#include <vector>

#include "core/platform.h"
#include "core/str_util.h"
#include "core/wild_match.h"

std::string DirPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RemoveTrailingSlash(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string NormalizePath(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  // With an empty path or a trailing '/', i reaches path.size() and gives one last empty part,
  // which is skipped; i then becomes size + 1 and the loop ends.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." is not popped by the next one: "a/../../b" pushes a, pops it, keeps the second
      // ".." and gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }  // "/.." is "/"
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int FindFileAnyCase(const std::string& dir, const std::string& name, std::string* real_name) {
  *real_name = name;
  // Trying the exact name first keeps listing order from deciding between names that differ only
  // in case.
  if (Os().Stat(JoinPath(dir, name), nullptr, nullptr)) return 1;
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir.empty() ? "." : dir, &entries, nullptr)) return 0;
  for (const DirEntry& e : entries) {
    if (EqualsIgnoreCase(e.name, name)) {
      *real_name = e.name;
      return 1;
    }
  }
  return 0;
}

std::string PathAnyCase(const std::string& dir, const std::string& name) {
  std::string real;
  FindFileAnyCase(dir, name, &real);
  return JoinPath(dir, real);
}

int ListDirMatching(const std::string& dir, const std::string& pattern,
                    std::vector<std::string>* names, int* err_no) {
  // Cleared before the listing, so a failure leaves no names from an earlier call.
  names->clear();
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir.empty() ? "." : dir, &entries, err_no)) return 0;
  const std::string upper_pattern = UpperCopy(pattern);
  for (const DirEntry& e : entries) {
    if (WildMatch(UpperCopy(e.name), upper_pattern)) names->push_back(e.name);
  }
  return 1;
}
