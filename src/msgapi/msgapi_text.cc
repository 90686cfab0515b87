/*
 * Turns a storage error code into a line for the logs: a lookup in a fixed table, with a formatted
 * line for codes past its end.
 */
#include "msgapi/msgapi_text.h"

#include <cstdio>

const char* MsgApiErrText(uint16_t code) {
  // The code is the index, so entries stay in code order without gaps: 15 is the last one here, 16
  // gets the formatted line.
  static const char* const kTexts[] = {
      "message base error 0: no error",
      "message base error 1: invalid handle",
      "message base error 2: damaged or invalid area files",
      "message base error 3: out of memory",
      "message base error 4: write failed, probably out of disk space",
      "message base error 5: no such area or message",
      "message base error 6: bad argument",
      "message base error 7: messages still open",
      "message base error 8: area not locked",
      "message base error 9: area locked by another process",
      "message base error 10: access denied",
      "message base error 11: bad message frame",
      "message base error 12: message too big for the area",
      "message base error 13: bad area name",
      "message base error 14: area limit reached",
      "message base error 15: internal error",
  };
  if (code < sizeof kTexts / sizeof kTexts[0]) return kTexts[code];
  // One buffer for all calls: its text lasts until the next unknown code.
  static char buf[40];
  std::snprintf(buf, sizeof buf, "message base error %u", static_cast<unsigned>(code));
  return buf;
}
