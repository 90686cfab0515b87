// The dispatch on the storage type: it knows every kind of area, so it lives apart from the
// interface that each kind implements.

#include "msgapi/jam_area.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_area.h"

std::unique_ptr<MsgArea> MsgOpenArea(const std::string& name, int mode, int type) {
  if (name.empty()) {
    SetMsgApiErr(MERR_BADNAME);
    return nullptr;
  }
  switch (type & MSGTYPE_STORAGES) {
    case MSGTYPE_SQUISH:
      return SquishOpenArea(name, mode, type);
    case MSGTYPE_JAM:
      return JamOpenArea(name, mode, type);
    default:
      // *.MSG directories are read by the message base itself, not through this layer.
      SetMsgApiErr(MERR_BADA);
      return nullptr;
  }
}

int MsgValidate(int type, const std::string& name) {
  switch (type & MSGTYPE_STORAGES) {
    case MSGTYPE_SQUISH:
      return SquishValidate(name);
    case MSGTYPE_JAM:
      return JamValidate(name);
    default:
      return 1;
  }
}
