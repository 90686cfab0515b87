/*
 * Turns a system error number into the text kept as failure reason.
 */
#include "base/msg_base.h"

#include "core/error_text.h"

void MSGBASE::SetFailure(int err_no) { reason_ = ErrorText(err_no); }
