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

// Creates a new empty file beside path (in its directory), under a hidden name of its own
// that no other file has. Returns 1 with *tmp and *file, or 0 with *err_no.
int CreateTempBeside(const std::string& path, std::string* tmp, std::unique_ptr<File>* file,
                     int* err_no);

// Copies from to to in pieces of 4096 bytes. The copy is written under a temporary name beside
// to, made durable and renamed into place, so that to is either its old self or the whole,
// synced copy; on failure the temporary file is removed. Returns 1, or 0 with *err_no. Writes
// no log line.
int CopyFile(const std::string& from, const std::string& to, int* err_no = nullptr);

// Moves from to to: a rename when both are on one file system, else CopyFile and the deletion
// of the source. Returns 1, or 0 when either step failed (the copy stays when only the delete
// failed). to is replaced atomically, never left partly written. Writes no log line.
int MoveFile(const std::string& from, const std::string& to, int* err_no = nullptr);

// Makes every directory on the path of file (each prefix before a '/', failures ignored),
// then opens the file with mode. Returns the result of the open.
int CreateFileWithDirs(const std::string& path, std::unique_ptr<File>* file, int* err_no,
                       OpenMode mode = OpenMode::kWrite);

#endif  // SULVEX_CORE_FILE_UTIL_H_
