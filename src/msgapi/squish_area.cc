// Stand-in until the Squish storage is in.

#include "msgapi/squish_area.h"

std::unique_ptr<MsgArea> SquishOpenArea(const std::string&, int, int) {
  SetMsgApiErr(MERR_BADA);
  return nullptr;
}

int SquishValidate(const std::string&) { return 0; }
