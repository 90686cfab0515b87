#ifndef SULVEX_MSGAPI_SQUISH_AREA_H_
#define SULVEX_MSGAPI_SQUISH_AREA_H_

// The Squish storage (.sqd, .sqi, .sql) behind MsgOpenArea and MsgValidate.

#include <memory>
#include <string>

#include "msgapi/msgapi.h"

// Opens the Squish area `name` (path without extension) with mode MSGAREA_*.
// Null with MsgApiErr set on failure.
std::unique_ptr<MsgArea> SquishOpenArea(const std::string& name, int mode, int type);
// 1 when name.sqd and name.sqi exist, else 0.
int SquishValidate(const std::string& name);
// How long a change waits for the area lock that another process holds (default 5 seconds).
void SetSquishLockWait(unsigned seconds);

#endif  // SULVEX_MSGAPI_SQUISH_AREA_H_
