#include "base/msg_base.h"

#include "core/error_text.h"
#include "core/settings.h"

void MSGBASE::SetFailure(int err_no) { reason_ = ErrorText(err_no); }

void MsgBaseDeleter::operator()(MSGBASE* base) const { delete base; }
