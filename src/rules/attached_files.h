#ifndef SULVEX_RULES_ATTACHED_FILES_H_
#define SULVEX_RULES_ATTACHED_FILES_H_

// Operations on the files a message names in its subject (attribute Att): delete, copy,
// move, new paths, flow list lines. The names, their paths and sizes: msg/attached_names.h.

#include <string>
#include <vector>

#include "msg/attached_names.h"

class cMSG;

// The text with a '/' appended unless it is empty or already ends with one.
std::string AttachTargetDir(const std::string& configured);

// Operations on every listed file, in order; the first failing file stops the walk. Each
// returns 1, or 0 after its level-100 line, and 0 when the subject lists no name. Missing
// files are logged at level 102 and skipped. `dir` is a target directory as configured.
int AttachDeleteAll(const cMSG& msg);
int AttachCopyAll(const cMSG& msg, const std::string& dir);
// Moves every file, then makes the subject the list of new paths (refused beforehand, with
// nothing moved, when that would exceed 71 characters).
int AttachMoveAll(cMSG* msg, const std::string& dir);
// Rewrites the subject only: dir + base name of each file ("" strips the paths).
int AttachChangePath(cMSG* msg, const std::string& dir);

// The flow list (outbound/flow_file.h) held by the caller: adds a line for every listed file,
// its path marked "^" with KFS, else "#" with TFS; or marks every listed file's lines dead.
// 1, or 0 when the subject lists no name.
int AttachAddToFlowList(const cMSG& msg);
int AttachRemoveFromFlowList(const cMSG& msg);

#endif  // SULVEX_RULES_ATTACHED_FILES_H_
