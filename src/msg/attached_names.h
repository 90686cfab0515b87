#ifndef SULVEX_MSG_ATTACHED_NAMES_H_
#define SULVEX_MSG_ATTACHED_NAMES_H_

// The files a message names in its subject (attribute Att), the paths they stand for, and the
// current FileInbound directory against which bare names are resolved.

#include <cstdint>
#include <string>
#include <vector>

class cMSG;

// The names listed in the subject: the 72-byte field (up to its first NUL) split at blanks
// (code 32 only); leading, trailing and repeated blanks give no names.
std::vector<std::string> AttachedNames(const cMSG& msg);

// The part of a name after its last '/', or the whole name.
std::string AttachBaseName(const std::string& listed);

// The directory bare names are resolved against, with its trailing '/': the override in
// force (ScopedFileInbound), else the global FileInbound:; "" when there is none.
const std::string& CurrentFileInbound();

// Makes *dir the current FileInbound directory until destruction, then restores the previous
// one. A null dir keeps the current one. *dir is borrowed and must outlive the object.
class ScopedFileInbound {
 public:
  explicit ScopedFileInbound(const std::string* dir);
  ~ScopedFileInbound();
  ScopedFileInbound(const ScopedFileInbound&) = delete;
  ScopedFileInbound& operator=(const ScopedFileInbound&) = delete;

 private:
  const std::string* previous_;
};

// Turns a listed name into the path of the file it stands for. Every attached-file operation
// goes through here. A message with Loc (written here) uses a name containing '/' as written
// and prefixes any other name with the current FileInbound. For other messages the subject is
// outside input: a name containing '/' is used (with "." and ".." resolved) only when it lies
// inside the current FileInbound directory or a MoveAttach or ChangePath target directory
// (g_cfg.attach_dirs); otherwise only its base name counts, resolved
// against the current FileInbound. False when the name stands for no file (a base name of "",
// "." or ".."); *full is then cleared.
bool AttachFullPath(const cMSG& msg, const std::string& listed, std::string* full);

// The full paths (AttachFullPath) of the names the subject lists, names that stand for no file
// left out; empty without Att. What routing puts into flow files and unpacking takes out.
std::vector<std::string> AttachFullPaths(const cMSG& msg);

// 1 when the subject lists at least one name and every one is an existing regular file (with
// SkipHiddenFiles a hidden file, a dot-file, counts as missing); else 0.
int AttachAllExist(const cMSG& msg);

// Total size in bytes of the listed files; missing files count 0. -1 when there are no names
// or a size could not be read (after the level-100 line).
int64_t AttachTotalSize(const cMSG& msg);

#endif  // SULVEX_MSG_ATTACHED_NAMES_H_
