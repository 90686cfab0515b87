#ifndef SULVEX_MSGAPI_MSGAPI_TEXT_H_
#define SULVEX_MSGAPI_MSGAPI_TEXT_H_

// Words for the storage layer's error codes, for the failure lines of the message bases.

#include <cstdint>

// "message base error 12: message too big for the area", or for an unknown code
// "message base error N".
const char* MsgApiErrText(uint16_t code);

#endif  // SULVEX_MSGAPI_MSGAPI_TEXT_H_
