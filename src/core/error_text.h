#ifndef SULVEX_CORE_ERROR_TEXT_H_
#define SULVEX_CORE_ERROR_TEXT_H_

// The system's own words for an error number, for the end of failure lines
// ("Error writing message 1.msg to net/: No space left on device").

#include <string>

// The text of err_no ("No space left on device"); "Unknown error N" for numbers the system
// does not name. 0 gives "".
std::string ErrorText(int err_no);

// ": " and the text of err_no, for the end of a failure line; "" for 0 (no system error).
std::string ErrorSuffix(int err_no);

#endif  // SULVEX_CORE_ERROR_TEXT_H_
