#ifndef SULVEX_CORE_PATH_H_
#define SULVEX_CORE_PATH_H_

// Path texts ('/' separated, absolute when beginning with '/') and name lookup in directories.
// Linux names are case-sensitive, the names of FTN files are not: look names up here.

#include <string>
#include <vector>

// Up to and including the last '/' ("" when there is none).
std::string DirPart(const std::string& path);
// After the last '/' (the whole path when there is none).
std::string FilePart(const std::string& path);
// path without one trailing '/', unless path is one character long.
std::string RemoveTrailingSlash(const std::string& path);
// path with "." and ".." resolved and repeated '/' collapsed, by the text alone (the file
// system is not asked, so symbolic links do not take part). A leading '/' is kept; ".." at the
// start of a relative path stays. A trailing '/' is dropped.
std::string NormalizePath(const std::string& path);
// dir + "/" + name, with no doubled '/' when dir already ends with one ("" dir: name alone).
std::string JoinPath(const std::string& dir, const std::string& name);

// Looks in dir for an existing entry called name in any letter case (the exact name first).
// Returns 1 with *real_name set to the name the directory holds, or 0 with *real_name = name
// (the name to create) when there is none or dir cannot be read.
int FindFileAnyCase(const std::string& dir, const std::string& name, std::string* real_name);
// JoinPath(dir, the name FindFileAnyCase gives).
std::string PathAnyCase(const std::string& dir, const std::string& name);

// The names in dir (files and directories, in listing order) that match the wildcard pattern
// ignoring case (both upper-cased, then WildMatch). Returns 1, or 0 with *err_no when the
// directory cannot be listed.
int ListDirMatching(const std::string& dir, const std::string& pattern,
                    std::vector<std::string>* names, int* err_no = nullptr);

#endif  // SULVEX_CORE_PATH_H_
