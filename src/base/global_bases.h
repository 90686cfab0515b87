#ifndef SULVEX_BASE_GLOBAL_BASES_H_
#define SULVEX_BASE_GLOBAL_BASES_H_

// The message bases that global statements make, owned for the run: the settings record
// below knows no message base.

#include <memory>

#include "base/msg_base.h"

struct GlobalBases {
  std::unique_ptr<MSGBASE> temp_mail;  // TempMail: base, bound for writing
  std::unique_ptr<MSGBASE> bad_mail;   // BadMessages: Move: the *.MSG base for bad mail
};

extern GlobalBases g_bases;

// Closes and forgets both bases (part of the run's reset).
void ResetGlobalBases();

#endif  // SULVEX_BASE_GLOBAL_BASES_H_
