#include "outbound/flow_file.h"

#include <cerrno>
#include <memory>
#include <unordered_set>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "outbound/busy_flag.h"
#include "outbound/outbound_name.h"

namespace {

struct FlowList {
  bool held = false;
  int err_no = 0;
  std::vector<std::string> lines;
  std::unordered_set<std::string> keys;  // the lines, for Add
};

FlowList& List() {
  static FlowList list;
  return list;
}

// Changes only the part after the last slash, since directories must be named as they are:
// /Out/0001000A.FLO becomes /Out/0001000a.flo.
std::string WithLastComponent(const std::string& path, bool upper) {
  std::string out = path;
  size_t slash = out.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i) {
    char& c = out[i];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsFile(const std::string& path) {
  FileStat st;
  return Os().Stat(path, &st, nullptr) && !st.is_dir;
}

void AddLine(std::string line) {
  FlowList& l = List();
  // Paths are compared as they are written: on this system a.zip and A.ZIP are two files,
  // and taking the second for the first would leave it unsent.
  if (!l.keys.insert(line).second) return;
  l.lines.push_back(std::move(line));
}

}  // namespace

std::string LoList::FileFor(const std::string& name) {
  const std::string flow = FlowNameFor(name);
  if (IsFile(flow)) return flow;
  const std::string lower = WithLastComponent(flow, false);
  if (lower != flow && IsFile(lower)) return lower;
  const std::string upper = WithLastComponent(flow, true);
  if (upper != flow && IsFile(upper)) return upper;
  return lower;
}

void LoList::Drop() {
  // err_no is left alone, so that Read and Write can drop the list and still report an error.
  FlowList& l = List();
  l.held = false;
  l.lines.clear();
  l.keys.clear();
}

bool LoList::Held() { return List().held; }
int LoList::LastErrNo() { return List().err_no; }
const std::vector<std::string>& LoList::Lines() { return List().lines; }

int LoList::Read(const std::string& name) {
  Drop();
  List().err_no = 0;
  const std::string path = FileFor(name);
  std::unique_ptr<File> f;
  int e = 0;
  if (!Os().Open(path, OpenMode::kRead, &f, &e)) {
    if (e == ENOENT) {
      List().held = true;
      return 1;
    }
    List().err_no = e;
    return 0;
  }
  // Holds the part of a line that the last read cut off. The CR is looked for after joining, so
  // one that ends a buffer while its LF starts the next is removed too.
  std::string pending;
  char buf[16384];
  for (;;) {
    long n = f->Read(buf, sizeof buf, &e);
    if (n < 0) {
      // Half a list must not stay: writing it back would lose the lines not yet read.
      Drop();
      List().err_no = e;
      return 0;
    }
    if (n == 0) break;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (buf[i] != '\n') continue;
      pending.append(buf + start, i - start);
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      if (!pending.empty()) AddLine(pending);
      pending.clear();
      start = i + 1;
    }
    pending.append(buf + start, static_cast<size_t>(n) - start);
  }
  if (!pending.empty() && pending.back() == '\r') pending.pop_back();
  if (!pending.empty()) AddLine(pending);
  List().held = true;
  return 1;
}

int LoList::Write(const std::string& name) {
  FlowList& l = List();
  l.err_no = 0;
  if (l.lines.empty()) {
    Drop();
    return 1;
  }
  std::string content;
  for (const std::string& line : l.lines) {
    if (line[0] == '~') continue;
    content += line;
    content += '\n';
  }
  // The content is complete by now, so the list can go before the file work, and no exit below
  // leaves it held.
  Drop();
  const std::string path = FileFor(name);
  if (content.empty()) {
    int e = 0;
    if (Os().Remove(path, &e) || e == ENOENT) return 1;
    l.err_no = e;
    return 0;
  }
  const std::string tmp = path + ".tmp";
  std::unique_ptr<File> f;
  int e = 0;
  if (!OpenWithDirs(tmp, OpenMode::kWrite, &f, &e)) {
    l.err_no = e;
    return 0;
  }
  bool ok = f->Write(content.data(), content.size(), &e) && f->Sync(&e);
  // Close stands first so that it runs even after a failed write. The rename then needs write,
  // sync and close to have succeeded.
  ok = f->Close(&e) && ok;
  f.reset();
  if (ok && Os().Rename(tmp, path, &e)) return 1;
  l.err_no = e;
  Os().Remove(tmp, nullptr);
  return 0;
}

int LoList::ReadFor(const FtnAddr& addr, int flavour) {
  return Read(OutboundBaseName(addr) + FlowExtension(flavour));
}

int LoList::WriteFor(const FtnAddr& addr, int flavour) {
  return Write(OutboundBaseName(addr) + FlowExtension(flavour));
}

int LoList::Add(const std::string& line) {
  if (!line.empty()) AddLine(line);
  List().held = true;
  return 1;
}

int LoList::Delete(const std::string& path) {
  const bool trace = g_cfg.log_level >= 5;
  if (trace) g_log.Level(kLogTrace) << "Delete " << path << " from ?lo" << '\n';
  FlowList& l = List();
  for (std::string& line : l.lines) {
    const size_t skip = (line[0] == '^' || line[0] == '#') ? 1 : 0;
    if (line.compare(skip, std::string::npos, path) == 0) {
      l.keys.erase(line);
      line[0] = '~';
      l.keys.insert(line);
    }
  }
  if (trace) g_log.Level(kLogTrace) << "Done" << '\n';
  return 1;
}
