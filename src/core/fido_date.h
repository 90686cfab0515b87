#ifndef SULVEX_CORE_FIDO_DATE_H_
#define SULVEX_CORE_FIDO_DATE_H_

// Message dates in the FTS-0001 form "05 Mar 00  14:07:09" (local time, English month names).

#include <cstddef>
#include <cstdint>

// The date text of t (local time), at most 19 characters, in one static buffer of 20
// characters that the next call overwrites.
const char* FidoDateText(int64_t t);

// The time (local calendar) of a date text. A text that cannot be read at all gives 0; one
// that the calendar cannot represent gives -1.
int64_t ParseFidoDate(const char* text);

// The size of the date field of a packed message and of a *.MSG header.
inline constexpr size_t kFidoDateFieldSize = 20;

// ParseFidoDate of a date field: field[0, kFidoDateFieldSize) is readable, and its text ends
// at its first NUL or before its last byte (taken as NUL). The same result; a date on the day
// of the one before is told by comparing words instead of bytes (one date per message read).
int64_t ParseFidoDateField(const char* field);

#endif  // SULVEX_CORE_FIDO_DATE_H_
