#ifndef SULVEX_MSGAPI_JAM_AREA_H_
#define SULVEX_MSGAPI_JAM_AREA_H_

// The JAM storage (.jhr, .jdt, .jdx, .jlr) behind MsgOpenArea and MsgValidate.

#include <memory>
#include <string>

#include "msgapi/msgapi.h"

// Opens the JAM area `name` (path without extension) with mode MSGAREA_* and the full type
// (MSGTYPE_JAM possibly with MSGTYPE_ECHO/NOTH). Null with MsgApiErr set on failure.
std::unique_ptr<MsgArea> JamOpenArea(const std::string& name, int mode, int type);
// 1 when name.jhr, name.jdt and name.jdx exist, else 0.
int JamValidate(const std::string& name);

#endif  // SULVEX_MSGAPI_JAM_AREA_H_
