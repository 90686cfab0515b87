#ifndef SULVEX_CORE_FILE_UTIL_H_
#define SULVEX_CORE_FILE_UTIL_H_

// File helpers over Os(): directory test, copy, move, create with missing directories.

#include <memory>
#include <string>

#include "core/platform.h"

// True when path (one trailing '/' removed, unless the path is one character long) names a
// directory. Otherwise false, after one trace line at level 105:
// "DirExists: stat return -1. Errno: N" or "DirExists: dd.st_mode:M" (M the mode, decimal).
bool DirExists(const std::string& path);

// Copies from to to (created or truncated) in pieces of 4096 bytes. Returns 1, or 0 with
// *err_no; a target that was begun is deleted. Writes no log line.
int CopyFile(const std::string& from, const std::string& to, int* err_no = nullptr);

// Copies, then deletes the source. Returns 1, or 0 when either step failed (the copy stays
// when only the delete failed). Writes no log line.
int MoveFile(const std::string& from, const std::string& to, int* err_no = nullptr);

// Makes every directory on the path of file (each prefix before a '/', failures ignored),
// then opens the file with mode. Returns the result of the open.
int CreateFileWithDirs(const std::string& path, std::unique_ptr<File>* file, int* err_no,
                       OpenMode mode = OpenMode::kWrite);

#endif  // SULVEX_CORE_FILE_UTIL_H_
