/*
 * Keeps the password entries in one process-wide list, filled by AddPassword and searched from the
 * front by PasswordFor, so the order of adding decides between overlapping entries.
 */
#include "pkt/passwords.h"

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

const std::string* PasswordFor(const FtnAddr& addr) {
  for (IndBiList<tPasswd>::ElemPtr e = PasswordList().First(); !e.AtEnd(); e.Advance()) {
    const FtnAddr& a = e->addr;
    if (FtnAddr::PartsMatch(a.zone, addr.zone) && FtnAddr::PartsMatch(a.net, addr.net) &&
        FtnAddr::PartsMatch(a.node, addr.node) && FtnAddr::PartsMatch(a.point, addr.point)) {
      // Points into the entry itself, so it is good only while that entry lives.
      return &e->password;
    }
  }
  return nullptr;
}
