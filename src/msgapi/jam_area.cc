// Stand-in until the JAM storage is in: every JAM area is refused as a bad argument.

#include "msgapi/jam_area.h"

std::unique_ptr<MsgArea> JamOpenArea(const std::string&, int, int) {
  SetMsgApiErr(MERR_BADA);
  return nullptr;
}

int JamValidate(const std::string&) { return 0; }
