#include "base/msg_base.h"

#include "base/msg_dir_base.h"
#include "base/pkt_dir_base.h"
#include "base/squish_base.h"
#include "core/error_text.h"

std::unique_ptr<MSGBASE> MSGBASE::Create(const std::string& name) {
  if (!name.empty() && (name[0] == '$' || name[0] == '@')) {
    return std::make_unique<SQUISH>(name[0]);
  }
  if (!name.empty() && name[0] == '#') return std::make_unique<PKTBASE>();
  return std::make_unique<MSGASMSG>();
}

void MSGBASE::SetFailure(int err_no) { reason_ = ErrorText(err_no); }
