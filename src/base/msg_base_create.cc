// MSGBASE::Create knows every kind of base, so it lives apart from the interface that each
// kind implements.

#include "base/msg_base.h"
#include "base/msg_dir_base.h"
#include "base/pkt_dir_base.h"
#include "base/squish_base.h"

std::unique_ptr<MSGBASE> MSGBASE::Create(const std::string& name) {
  if (!name.empty() && (name[0] == '$' || name[0] == '@')) {
    return std::make_unique<SQUISH>(name[0]);
  }
  if (!name.empty() && name[0] == '#') return std::make_unique<PKTBASE>();
  return std::make_unique<MSGASMSG>();
}
