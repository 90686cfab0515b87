#ifndef SULVEX_CORE_VERSION_H_
#define SULVEX_CORE_VERSION_H_

// The version text shown in the banner, the log's start and stop lines, Via lines and reports.
inline constexpr const char kVersion[] = "3.01/OS2";

#endif  // SULVEX_CORE_VERSION_H_
