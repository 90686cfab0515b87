#ifndef SULVEX_CORE_HELD_FLAGS_H_
#define SULVEX_CORE_HELD_FLAGS_H_

// Lock files (busy flags) that this run created and so must remove, also when the run stops
// early or crashes: the shutdown routine and the crash handler call RemoveHeldFlags. A flag
// made by another program never enters the list, so it is never removed by this run.

#include <string>

// Creates the flag exclusively and records it, with the requests to stop held back between
// the two, so that a run stopped from outside never leaves a flag it made unrecorded. 1, or 0
// with *err_no (EEXIST: the flag exists).
int CreateHeldFlag(const std::string& path, int* err_no);
// Records a flag this run has just created.
void HoldFlag(const std::string& path);
// Deletes a held flag's file and forgets it. 1 when the file was deleted (or is gone), 0 when
// the delete failed (the flag stays recorded, to be tried again at shutdown).
int ReleaseFlag(const std::string& path);
// Deletes every held flag (errors ignored) and empties the list.
void RemoveHeldFlags();
// How many flags are held (tests).
size_t HeldFlagCount();

#endif  // SULVEX_CORE_HELD_FLAGS_H_
