// The Via line this system writes into the messages it handles, and its removal.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/version.h"
#include "msg/cmsg.h"
#include "msg/kludge_names.h"
#include "msg/own_addr.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool g_offset_known = false;
int g_offset_hours = 0;

// Local time minus UTC of this moment in whole hours, from hours * 100 + minutes of both,
// brought into -1200..1200 and divided by 100 (toward zero).
int ComputeUtcOffset() {
  int64_t now = Os().Now();
  std::tm local{};
  std::tm utc{};
  Os().LocalTime(now, &local);
  Os().UtcTime(now, &utc);
  int diff = (local.tm_hour * 100 + local.tm_min) - (utc.tm_hour * 100 + utc.tm_min);
  if (diff < -1200) {
    diff += 2400;
  } else if (diff > 1200) {
    diff -= 2400;
  }
  return diff / 100;
}

// The UTC setting when given, else the offset computed at the first use of this run.
int ViaUtcOffset() {
  if (g_cfg.utc != kUtcNotSet) return g_cfg.utc;
  if (!g_offset_known) {
    g_offset_hours = ComputeUtcOffset();
    g_offset_known = true;
  }
  return g_offset_hours;
}

const char* MonthName(int mon) { return kMonths[mon >= 0 && mon < 12 ? mon : 0]; }

// Removes the last line of list when it is this system's Via line for own ("addr ", of
// own_size bytes).
void DeleteOwnViaFrom(Kludges* list, const char* own, size_t own_size) {
  const Kludge* k = list->Last();
  if (k == nullptr || !k->has_name || !k->has_value || !NameIs(k->name, kNameVia)) return;
  if (k->value.compare(0, own_size, own, own_size) != 0) return;
  if (k->value.find(" Sulvex ") == std::string::npos) return;
  if (g_cfg.log_level >= 5) {
    g_log.Level(kLogTrace) << "Delete our via. Via is '" << std::string(own, own_size) << "'"
                           << " Via (or Klu) in msg: " << k->name << " '--' " << k->value
                           << '\n';
  }
  list->RemoveLast();
}

// Our address for this message's Via lines ("addr " without the space: size - 1 bytes):
// a buffer of its own, since FtnAddr::Text's is shared.
size_t OwnViaAddress(const FtnAddr& to, char (&own)[40]) {
  const char* text = AkaFor(to).Text();
  size_t n = std::strlen(text);
  if (n > sizeof own - 2) n = sizeof own - 2;
  std::memcpy(own, text, n);
  own[n] = ' ';
  own[n + 1] = '\0';
  return n + 1;
}

}  // namespace

void ForgetViaUtcOffset() { g_offset_known = false; }

void cMSG::DeleteOwnVia() {
  char own[40];
  const size_t n = OwnViaAddress(toAddr, own);
  DeleteOwnViaFrom(&vias, own, n);
  DeleteOwnViaFrom(&kludges, own, n);
}

void cMSG::AddVia() {
  char own[40];
  const size_t own_size = OwnViaAddress(toAddr, own);
  DeleteOwnViaFrom(&vias, own, own_size);
  DeleteOwnViaFrom(&kludges, own, own_size);
  const int offset = ViaUtcOffset();
  const int64_t now = Os().Now();
  // The stamp of the last Via is kept while the second, the offset, the style and the time
  // zone stay the same: a run routing many messages a second makes it once for all of them.
  static char stamp[96];
  static int64_t stamp_time = 0;
  static int stamp_offset = 0;
  static bool stamp_new_via = false;
  static uint64_t stamp_zone = 0;  // 0: nothing kept
  const uint64_t zone = Os().TimeZoneSerial();
  if (zone == 0 || zone != stamp_zone || now != stamp_time || offset != stamp_offset ||
      g_cfg.use_new_via != stamp_new_via) {
    std::tm tm{};
    if (!g_cfg.use_new_via) {
      Os().LocalTime(now, &tm);
      std::snprintf(stamp, sizeof(stamp), "%02d %s %d %02d:%02d:%02d UTC%+03d00", tm.tm_mday,
                    MonthName(tm.tm_mon), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    offset);
    } else {
      Os().LocalTime(now - static_cast<int64_t>(offset) * 3600, &tm);
      std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d.%02d%02d%02d.UTC", tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    stamp_zone = zone;
    stamp_time = now;
    stamp_offset = offset;
    stamp_new_via = g_cfg.use_new_via;
  }
  // Built in a buffer kept from message to message: no allocation for each.
  static std::string* const kept = new std::string;  // lives to exit
  std::string& line = *kept;
  line.assign(1, kSoh);
  line.append("Via ", 4);
  line.append(own, own_size - 1);
  if (!g_cfg.use_new_via) {
    line.append(" Sulvex ", 8);
    line.append(kVersion);
    line.push_back(' ');
    line.append(stamp);
  } else {
    line.append(" @", 2);
    line.append(stamp);
    line.append(" Sulvex ", 8);
    line.append(kVersion);
  }
  const char* cursor = line.data();
  ParseTailLine(&cursor, line.data() + line.size());
}
