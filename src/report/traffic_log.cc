/*
 * Adds one entry to the traffic log for each call, either in a fixed layout or by expanding a
 * template. WriteTrafficLog picks the way from the settings: the fixed entry is built as one
 * string and appended here, while the template way leaves expansion and appending to Template. The
 * via address reaches the fixed entry as a parameter, but a template sees only the message.
 * Failures end up in the program log and are not returned.
 */
#include "report/traffic_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/error_text.h"
#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/ftn_addr.h"
#include "report/template.h"

namespace {

// A fixed field up to its NUL or its full size.
std::string Field(const char* f, size_t size) {
  const void* nul = std::memchr(f, 0, size);
  return std::string(f, nul ? static_cast<size_t>(static_cast<const char*>(nul) - f) : size);
}

// "18 Dec 2026 20:05:09" in local time, English month names whatever the locale.
std::string PackedTime() {
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  Os().LocalTime(Os().Now(), &tm);
  char buf[128];  // room for any int the fields may hold
  // A month outside 0 to 11 is shown as Jan instead of reading past the table.
  std::snprintf(buf, sizeof buf, "%02d %s %04d %02d:%02d:%02d", tm.tm_mday,
                kMonths[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0], tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Size is the number of bytes in the stored body, line ends included. Via is taken from the
// parameter, so the message's routedVia field plays no part here.
std::string FixedEntry(const cMSG& msg, const FtnAddr& via) {
  std::string e;
  e += "-------------------- Packed on " + PackedTime() + " --------------------\n";
  e += "From : " + Field(msg.fromName, sizeof msg.fromName) + ", " + msg.fromAddr.ToString() + "\n";
  e += "To   : " + Field(msg.toName, sizeof msg.toName) + ", " + msg.toAddr.ToString() + "\n";
  e += "Subj : " + Field(msg.subject, sizeof msg.subject) + "\n";
  e += std::string("Date : ") + FidoDateText(msg.written) + "\n";
  e += "Size : " + std::to_string(msg.body.size()) + "\n";
  e += "Via  : " + via.ToString() + "\n";
  e += std::string(72, '-') + "\n";
  return e;
}

void WriteFromTemplate(cMSG* msg, const std::string& log_name) {
  const std::string& name = g_cfg.traffic_log_template;
  auto tmpl = std::make_unique<Template>();
  if (!tmpl->Load(name)) {
    g_log.Level(kLogError) << "Unable to open trafficlog template file '" << name << "'.\n";
    return;
  }
  // Both roles get the same message, so macros about the destination describe it too.
  tmpl->source = msg;
  tmpl->destination = msg;
  // Nothing is appended unless the whole template was expanded. True selects appending, which
  // keeps earlier entries.
  if (tmpl->Process()) tmpl->Write(log_name, true);
  tmpl->Reset();
}

}  // namespace

void WriteTrafficLog(cMSG* msg, const FtnAddr& via) {
  // This setting decides first: a template without a log file name has no effect.
  if (!g_cfg.has_traffic_log) return;
  const std::string& name = g_cfg.traffic_log;
  if (g_cfg.has_traffic_log_template) {
    WriteFromTemplate(msg, name);
    return;
  }
  std::unique_ptr<File> f;
  int err_no = 0;
  if (!Os().Open(name, OpenMode::kAppend, &f, &err_no)) {
    g_log.Level(kLogError) << "Unable to open file '" << name << "'" << ErrorSuffix(err_no)
                           << "\n";
    return;
  }
  // One write of the whole entry: with appending, entries of two runs never interleave.
  const std::string entry = FixedEntry(*msg, via);
  const bool ok = f->WriteString(entry, &err_no) != 0;
  // Close stands on the left so that it runs even after a failed write. The entry counts as
  // written when both succeed, since an error may show up as late as the close.
  if (!(f->Close(&err_no) != 0 && ok)) {
    g_log.Level(kLogError) << "Unable to write to file '" << name << "'" << ErrorSuffix(err_no)
                           << "\n";
  }
}
