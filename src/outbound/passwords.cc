/*
 * Keeps address and password pairs in one process-wide list, built on first use; passwords are
 * stored as given.
 */
#include "outbound/passwords.h"

IndBiList<tPasswd>& PasswordList() {
  static IndBiList<tPasswd> list;
  return list;
}

void AddPassword(const FtnAddr& addr, const std::string& password_upper) {
  tPasswd* entry = new tPasswd;
  entry->addr = addr;
  entry->password = password_upper;
  PasswordList().Append(entry);
}

void ClearPasswords() { PasswordList().Clear(); }
