#ifndef SULVEX_PKT_PASSWORDS_H_
#define SULVEX_PKT_PASSWORDS_H_

// Packet passwords per destination (Password:).

#include <string>

#include "core/ind_bi_list.h"
#include "msg/ftn_addr.h"

struct tPasswd {
  FtnAddr addr;          // may carry marks
  std::string password;  // at most 8 characters, upper case
};

IndBiList<tPasswd>& PasswordList();
void AddPassword(const FtnAddr& addr, const std::string& password_upper);
void ClearPasswords();
// The password of the first entry whose address matches addr (each part equal as a 16-bit
// number, or "*" on either side); null when none does.
const std::string* PasswordFor(const FtnAddr& addr);

#endif  // SULVEX_PKT_PASSWORDS_H_
