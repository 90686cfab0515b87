/*
 * Keeps the index file in step with the configured nodelists and loads the tree from it. Load asks
 * CompileNeed first: if the stored records match, the tree is already parsed; otherwise Compile
 * has WriteIndex fill a temporary file, renames it into place, and Load reads it back. Records are
 * compared by position, so a changed order also forces a rebuild. Both paths check ages, and the
 * first nodelist found too old sets a global flag that ends further age checks.
 */
#include "nodelist/nodelists.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/coding.h"
#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "nodelist/nodelist_compiler.h"

bool g_nodelist_checks_off = false;
NodeLists g_nodelists;

namespace {

constexpr size_t kHeaderSize = 8;

// Serves both as the header's length for n nodelists and as the offset of record n: with 520-byte
// records, record 1 starts at 528 and the tree of two nodelists at 1048.
size_t IndexHeaderSize(size_t n) { return kHeaderSize + kNodelistInfoSize * n; }

// The whole file; 1, or 0 on a read error. Bounded by what the file holds.
int ReadAll(File* f, std::string* bytes) {
  char buf[65536];
  for (;;) {
    long n = f->Read(buf, sizeof buf, nullptr);
    if (n == 0) return 1;
    if (n < 0) return 0;
    bytes->append(buf, static_cast<size_t>(n));
  }
}

void LogInfo(const char* name, int32_t time, uint32_t zone) {
  g_log.Level(kLogTrace) << "NName : " << name << '\n';
  g_log.Level(kLogTrace) << "NTime : " << static_cast<long>(time) << '\n';
  g_log.Level(kLogTrace) << "Zone  : " << static_cast<unsigned long>(zone) << '\n';
}

}  // namespace

// Leaves g_nodelist_checks_off as it is, so checks that were turned off stay off.
void NodeLists::Clear() {
  infos_.clear();
  index_file_ = kDefaultIndexFileName;
  tree_.Clear();
}

void NodeLists::AgeCheck(const NodelistInfo& info, bool full) const {
  if (g_cfg.max_nodelist_age == -1 || g_nodelist_checks_off) return;
  int64_t now = Os().Now();
  int64_t time = NodelistTimeNear(info.time, now);
  int64_t age = now - time;
  // The limit itself is still accepted: with a maximum of 100, an age of 100 passes and 101 does
  // not. A time ahead of the clock gives a negative age, which passes too.
  if (age <= g_cfg.max_nodelist_age) return;
  g_log.Level(kLogAction) << "Nodelist '" << info.Name() << "' too old.\n";
  g_log.Level(kLogAction) << "Checking existance in nodelists turned off.\n";
  g_nodelist_checks_off = true;
  if (full) {
    g_log.Level(kLogTrace) << "Time  : " << static_cast<long long>(now) << '\n';
    g_log.Level(kLogTrace) << "NTime : " << static_cast<long long>(time) << '\n';
  }
  g_log.Level(kLogTrace) << "Age   : " << static_cast<long long>(age) << '\n';
  g_log.Level(kLogTrace) << "MaxAge: " << static_cast<long long>(g_cfg.max_nodelist_age)
                         << '\n';
}

int NodeLists::Load() {
  tree_.Clear();
  if (infos_.empty()) return 1;
  if (!CompileNeed()) return 1;  // the index matched: its tree is loaded
  if (!Compile()) return 0;
  // Compile leaves tree_ empty, so the tree has to come from the file just written.
  std::unique_ptr<File> f;
  int err = 0;
  if (!Os().Open(index_file_, OpenMode::kRead, &f, &err)) {
    g_log.Level(kLogError) << "Unable to open index file" << ErrorSuffix(err) << ".\n";
    return 0;
  }
  std::string bytes;
  size_t header = IndexHeaderSize(infos_.size());
  // The size test must come before the subtraction, which would wrap round to a huge length for a
  // file shorter than the header.
  if (!ReadAll(f.get(), &bytes) || bytes.size() < header ||
      !tree_.Parse(bytes.data() + header, bytes.size() - header)) {
    g_log.Level(kLogError) << "Unable to load index file.\n";
    return 0;
  }
  return 1;
}

// Every problem with the existing file answers 1 instead of failing, so a missing or damaged index
// is simply rebuilt. The tree is parsed last, once signature, count and all records agree.
int NodeLists::CompileNeed() {
  tree_.Clear();
  FileStat st;
  if (!Os().Stat(index_file_, &st, nullptr)) {
    g_log.Level(kLogAction) << "Index file not found. Create new index file.\n";
    return 1;
  }
  std::unique_ptr<File> f;
  int err = 0;
  // Asks for write access although it only reads, so an index that can be opened only for reading
  // also answers 1.
  if (!Os().Open(index_file_, OpenMode::kReadWrite, &f, &err)) {
    g_log.Level(kLogError) << "Unable to open index file" << ErrorSuffix(err) << ".\n";
    return 1;
  }
  std::string bytes;
  bool read_ok = ReadAll(f.get(), &bytes) != 0;
  f.reset();
  // A read error makes this true whatever the size, so a partly read file is rejected at the first
  // call.
  auto short_read = [&](size_t need) {
    if (read_ok && bytes.size() >= need) return false;
    g_log.Level(kLogError) << "Error reading index file.\n";
    return true;
  };
  if (short_read(4)) return 1;
  if (DecodeFixed32(bytes.data()) != kIndexSignature) {
    g_log.Level(kLogError) << "Index file from old version of Sulvex. Recompile need.\n";
    return 1;
  }
  if (short_read(8)) return 1;
  if (DecodeFixed32(bytes.data() + 4) != infos_.size()) {
    g_log.Level(kLogAction) << "Some nodelists is changed. Recompile need.\n";
    return 1;
  }
  for (size_t i = 0; i < infos_.size(); ++i) {
    // Checked one record at a time: with two nodelists, a file of 600 bytes still has its first
    // record compared before the second is found short.
    if (short_read(IndexHeaderSize(i + 1))) return 1;
    const char* stored = bytes.data() + IndexHeaderSize(i);
    // The age is that of the configured file, which is the stored one when nothing changed.
    AgeCheck(infos_[i], true);
    // Not initialised here, so the comparison relies on Encode setting every byte of the record.
    char wanted[kNodelistInfoSize];
    infos_[i].Encode(wanted);
    if (std::memcmp(stored, wanted, kNodelistInfoSize) != 0) {
      NodelistInfo old = NodelistInfo::Decode(stored);
      g_log.Level(kLogTrace) << "NodeLists::CompileNeed. memcmp failed. Nodelist changed.\n";
      g_log.Level(kLogTrace) << "--Information should be:\n";
      LogInfo(infos_[i].Name().c_str(), infos_[i].time, infos_[i].zone);
      g_log.Level(kLogTrace) << "--Information in index file:\n";
      LogInfo(old.Name().c_str(), old.time, old.zone);
      g_log.Level(kLogAction) << "Some nodelists is changed. Recompile need.\n";
      return 1;
    }
  }
  // At least header bytes are present by now, even with no nodelists, where the header is the 8
  // bytes checked above.
  size_t header = IndexHeaderSize(infos_.size());
  if (!tree_.Parse(bytes.data() + header, bytes.size() - header)) {
    g_log.Level(kLogError) << "Index file is damaged. Recompile need.\n";
    return 1;
  }
  return 0;
}

int NodeLists::Compile() {
  static unsigned serial = 0;
  std::string tmp;
  int err = 0;
  std::unique_ptr<File> f;
  for (int tries = 0;; ++tries) {
    // Time and serial number together keep names apart within a run; a clash with another process
    // shows up as EEXIST and gets a new serial.
    tmp = index_file_ + ".~" + std::to_string(Os().Now()) + "-" + std::to_string(serial++);
    if (Os().CreateExclusive(tmp, &f, &err)) break;
    // Only a name already taken is worth another try, and the 101st such failure gives up.
    if (err != EEXIST || tries >= 100) {
      g_log.Level(kLogError) << "Unable to create index file" << ErrorSuffix(err) << ".\n";
      return 0;
    }
  }
  int ok = WriteIndex(f.get());
  // Close is checked before the rename because a delayed write error may surface only here, and
  // the old index must not be replaced by an incomplete one.
  if (ok && !f->Close(&err)) {
    g_log.Level(kLogError) << "Unable to write Nodelist information to index file"
                           << ErrorSuffix(err) << ".\n";
    ok = 0;
  }
  // Lets go of the file before it is renamed or removed, also when WriteIndex failed and Close was
  // not called.
  f.reset();
  if (ok && !Os().Rename(tmp, index_file_, &err)) {
    g_log.Level(kLogError) << "Unable to rename '" << tmp << "' to index file '" << index_file_
                           << "'. Errno: " << err << '\n';
    ok = 0;
  }
  if (!ok) Os().Remove(tmp, nullptr);
  return ok;
}

// Writes zeros in place of the header, then the tree, and fills in the header last. Until then the
// signature reads 0, so an unfinished file does not pass for an index.
int NodeLists::WriteIndex(File* f) {
  const size_t header = IndexHeaderSize(infos_.size());
  int err = 0;
  if (!f->Write(std::string(header, '\0').data(), header, &err)) {
    g_log.Level(kLogError) << "Unable to write temporary header to index file" << ErrorSuffix(err)
                           << ".\n";
    return 0;
  }
  std::string tree;
  {
    // The inner scope frees the compiler's memory before the tree is written; only the serialised
    // bytes are kept.
    NodelistCompiler compiler;
    for (const NodelistInfo& info : infos_) {
      if (!compiler.CompileFile(info)) return 0;
    }
    compiler.Serialise(&tree);
  }
  if (!f->Write(tree.data(), tree.size(), &err)) {
    g_log.Level(kLogError) << "Unable to write Elems" << ErrorSuffix(err) << "\n";
    return 0;
  }
  if (!f->Seek(0, Whence::kSet, &err)) {
    g_log.Level(kLogError) << "Unable to set pointer to begin of index file" << ErrorSuffix(err)
                           << ".\n";
    return 0;
  }
  char word[4];
  EncodeFixed32(word, kIndexSignature);
  if (!f->Write(word, 4, &err)) {
    g_log.Level(kLogError) << "Unable to write signature to index file" << ErrorSuffix(err)
                           << ".\n";
    return 0;
  }
  EncodeFixed32(word, static_cast<uint32_t>(infos_.size()));
  if (!f->Write(word, 4, &err)) {
    g_log.Level(kLogError) << "Unable to write Nodelist counter to index file" << ErrorSuffix(err)
                           << ".\n";
    return 0;
  }
  // The two words above leave the position at 8, so the records must fill exactly the rest of the
  // reserved header, up to the first byte of the tree.
  std::string records(header - kHeaderSize, '\0');
  for (size_t i = 0; i < infos_.size(); ++i) {
    // CompileNeed stops at the first difference, so the nodelists behind it may get their first
    // age check here.
    AgeCheck(infos_[i], false);
    infos_[i].Encode(&records[i * kNodelistInfoSize]);
  }
  if (!f->Write(records.data(), records.size(), &err)) {
    g_log.Level(kLogError) << "Unable to write Nodelist information to index file"
                           << ErrorSuffix(err) << ".\n";
    return 0;
  }
  return 1;
}

// For "lists/net.1" and "local" the result is "net.1, local"; without nodelists it is empty.
std::string* NodeLists::Names(std::string* out) const {
  out->clear();
  for (const NodelistInfo& info : infos_) {
    if (!out->empty()) *out += ", ";
    std::string name = info.Name();
    size_t slash = name.rfind('/');
    *out += slash == std::string::npos ? name : name.substr(slash + 1);
  }
  return out;
}
