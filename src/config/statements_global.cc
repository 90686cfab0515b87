// Statements that set something for the whole run (TempMail: and BadMessages: are in
// statements_bases.cc, Include: is the reader's own).

#include <cstring>
#include <string>

#include "config/address_notation.h"
#include "config/nodelist_name.h"
#include "config/parser.h"
#include "config/scandir_scope.h"
#include "config/statements.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/timestamp_file.h"
#include "core/version.h"
#include "msg/own_addr.h"
#include "nodelist/nodelist_set.h"
#include "nodelist/nodelists.h"
#include "pkt/passwords.h"

namespace {

// ---- operand helpers: kStmtOk, or kStmtFailed after a syntax error report ----

int ReadString(Parser& p, std::string* out) {
  // Only the kind of token is checked. An empty string, or a string token whose str is null, comes
  // back as "", and callers that need a value test for that with a message of their own.
  Token t = p.Next();
  if (t.kind != TokKind::kString) return p.SyntaxError();
  *out = t.str ? t.str : "";
  return kStmtOk;
}

int ReadNumber(Parser& p, int32_t* out) {
  // No range is checked here, because the limits and their messages differ from statement to
  // statement.
  Token t = p.Next();
  if (t.kind != TokKind::kNumber) return p.SyntaxError();
  *out = t.number;
  return kStmtOk;
}

// An empty dir would become "/", the root directory, so callers refuse empty names before they
// come here.
std::string WithSlash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

// Takes off a single '/': "/a//" becomes "/a/", and "/" becomes "".
std::string WithoutSlash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir;
}

// Folds only the letters a to z, whatever the locale is; other bytes have to match exactly.
// "/x/Out" equals "/x/OUT", but "/x/out" and "/x/out/" differ already in length.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Bytes outside a to z are kept as they are, so the length does not change and a limit checked
// beforehand still holds.
std::string UpperCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// ---- switches ----

int Switch(Parser& p, bool* flag, const char* repeated_msg) {
  // The flag is also the mark that the statement was seen, so it must be false when reading
  // starts. No token is taken, since a switch has no operand.
  if (*flag) return p.Error(repeated_msg);
  *flag = true;
  return kStmtOk;
}

}  // namespace

int StAddToNullPkt(Parser& p) {
  return Switch(p, &g_cfg.add_to_null_pkt, "AddToNullPkt is already set.");
}
int StCreateMissingBase(Parser& p) {
  return Switch(p, &g_cfg.create_missing_base, "CreateMissingBase already set.");
}
int StForceIntl(Parser& p) { return Switch(p, &g_cfg.force_intl, "ForceINTL already set."); }
int StNoLogIgnore(Parser& p) {
  return Switch(p, &g_cfg.no_log_ignore, "NoLogIgnore already set.");
}
int StSetViaAlways(Parser& p) {
  return Switch(p, &g_cfg.set_via_always, "SetViaAlways already set.");
}
int StSkipHiddenFiles(Parser& p) {
  return Switch(p, &g_cfg.skip_hidden_files, "SkipHiddenFiles already set.");
}
int StSoftCheckInNodelists(Parser& p) {
  return Switch(p, &g_cfg.soft_check_in_nodelists, "SoftCheckInNodelists already set.");
}
int StUseAso(Parser& p) { return Switch(p, &g_cfg.use_aso, "UseASO already set."); }
int StUseNewVia(Parser& p) { return Switch(p, &g_cfg.use_new_via, "NewVIA mode already set."); }
int StUseOwnZone(Parser& p) {
  return Switch(p, &g_cfg.use_own_zone, "UseOwnZone already set.");
}

// ---- files and directories ----

int StLogFile(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  // The repeat is tested before the empty name, so a second LogFile: "" is reported as a repeat.
  if (g_cfg.has_log_file) return p.Error("Log file already defined.");
  if (name.empty()) return p.Error("Missed parameter: Log file name.");
  g_cfg.has_log_file = true;
  g_cfg.log_file = name;
  // The log has to be open before the start line is written, or the file would lack that line.
  g_log.Open(name);
  g_log.Level(kLogError) << "--- Sulvex " << kVersion << " started.\n";
  return kStmtOk;
}

int StTimeStampFile(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_timestamp_file) return p.Error("Timestamp file already defined.");
  if (name.empty()) return p.Error("Missed parameter: Timestamp file name.");
  // Access fails for a missing file as well as for one that cannot be written. Opening for append
  // tells them apart: it creates the missing file and leaves existing contents alone, and if it
  // fails too the name is refused. The handle is dropped at the end of the block, as only the
  // file's existence matters.
  if (!Os().CheckAccess(name, Access::kWrite, nullptr)) {
    std::unique_ptr<File> f;
    if (!Os().Open(name, OpenMode::kAppend, &f, nullptr)) {
      return p.Error("Unable to create Timestamp file");
    }
  }
  g_cfg.has_timestamp_file = true;
  g_cfg.timestamp_file = name;
  // ReadLastTime takes the time from the file, so the file must exist by now. Its failure has
  // already written a line of its own, so p.Fail() ends the reading without the usual report with
  // the caret.
  if (!ReadLastTime(name.c_str())) return p.Fail();
  return kStmtOk;
}

int StTrafficLog(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_traffic_log) return p.Error("Traffic log already defined.");
  if (name.empty()) return p.Error("Missed parameter: Traffic log file name.");
  g_cfg.has_traffic_log = true;
  g_cfg.traffic_log = name;
  return kStmtOk;
}

int StTrafficLogTemplate(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_traffic_log_template) {
    return p.Error("Template for Traffic log already defined.");
  }
  if (name.empty()) return p.Error("Missed parameter: File name of Template for traffic Log.");
  g_cfg.has_traffic_log_template = true;
  g_cfg.traffic_log_template = name;
  return kStmtOk;
}

// Shared by StOutbound and StAPktDir, because whichever statement comes second has to find the
// clash.
constexpr char kApktOutboundClash[] =
    "APKT directory and Outbound directory should be in different place.";

int StOutbound(Parser& p) {
  std::string dir;
  if (ReadString(p, &dir) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_outbound) return p.Error("Outbound directory already defined.");
  if (dir.empty()) return p.Error("Missed parameter: Outbound directory name.");
  // Compared as written: a trailing '/' on one side makes them differ.
  if (g_cfg.has_apkt_dir && SameIgnoringCase(g_cfg.apkt_dir, dir)) {
    return p.Error(kApktOutboundClash);
  }
  g_cfg.has_outbound = true;
  // The directory need not exist yet, unlike the one for APktDir:. It is stored with a '/' at the
  // end, which StAPktDir has to take off again before it compares.
  g_cfg.outbound = WithSlash(dir);
  return kStmtOk;
}

int StAPktDir(Parser& p) {
  std::string dir;
  if (ReadString(p, &dir) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_apkt_dir) return p.Error("APktDir already defined.");
  if (dir.empty()) return p.Error("Missed parameter: directory name.");
  if (!DirExists(dir)) return p.Error("Directory not exists.");
  // Both sides lose their last '/' here. Outbound: "/x/out" is stored as "/x/out/", and a later
  // APktDir: "/x/OUT/" is cut to "/x/OUT"; the two then match without regard to case and are
  // refused.
  if (g_cfg.has_outbound && SameIgnoringCase(WithoutSlash(g_cfg.outbound), WithoutSlash(dir))) {
    return p.Error(kApktOutboundClash);
  }
  g_cfg.has_apkt_dir = true;
  // Kept as written, with no '/' added. StOutbound compares its operand with exactly this text, so
  // changing the stored form changes which pairs it refuses.
  g_cfg.apkt_dir = dir;
  return kStmtOk;
}

int StNodelistPath(Parser& p) {
  std::string dir;
  if (ReadString(p, &dir) != kStmtOk) return kStmtFailed;
  if (dir.empty()) return p.Error("Missed parameter: Nodelists path.");
  if (!DirExists(dir)) return p.Error("Directory not found.");
  // There is no repeat check: a later NodelistPath: replaces the earlier one.
  g_cfg.has_nodelist_path = true;
  g_cfg.nodelist_path = WithSlash(dir);
  return kStmtOk;
}

int StIndexFile(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  if (name.empty()) return p.Error("Missed parameter: Index file name.");
  // As with NodelistPath:, the last IndexFile: wins.
  g_nodelists.SetIndexFile(name);
  return kStmtOk;
}

int StFileInbound(Parser& p) {
  std::string dir;
  if (ReadString(p, &dir) != kStmtOk) return kStmtFailed;
  // A non-null scope means that a ScanDir's own settings are being read. The scope has its own
  // value and its own repeat flag, so a ScanDir can give a value that is also set globally, and
  // neither overwrites the other.
  ScanDirSettings* scope = CurrentScanDirSettings();
  if (scope ? scope->has_file_inbound : g_cfg.has_file_inbound) {
    return p.Error(scope ? "File inbound directory for this scandir aready defined."
                         : "File inbound directory aready defined.");
  }
  if (dir.empty()) return p.Error("Missed parameter: Inbound directory name.");
  if (!DirExists(dir)) return p.Error("Unable to open file inbound directory.");
  if (scope) {
    scope->has_file_inbound = true;
    scope->file_inbound = WithSlash(dir);
  } else {
    g_cfg.has_file_inbound = true;
    g_cfg.file_inbound = WithSlash(dir);
  }
  return kStmtOk;
}

// ---- numbers ----

int StLogLevel(Parser& p) {
  int32_t n = 0;
  if (ReadNumber(p, &n) != kStmtOk) return kStmtFailed;
  // Here -1 means "not set"; 0 cannot, because it is a valid level.
  if (g_cfg.log_level != -1) return p.Error("LogLevel already set.");
  if (n < 0 || n > 65535) return p.Error("Parameter must be a number between 0 and 65535.");
  g_cfg.log_level = n;
  // The new limit holds from this point on, so it also affects what later statements log.
  g_log.SetLimit(static_cast<uint32_t>(n));
  return kStmtOk;
}

int StMaxAge(Parser& p) {
  int32_t n = 0;
  if (ReadNumber(p, &n) != kStmtOk) return kStmtFailed;
  ScanDirSettings* scope = CurrentScanDirSettings();
  // Here 0 means "not set", both in the scope and globally. That works only because the range
  // check below refuses 0. The repeat is tested first, so MaxAge: 0 after MaxAge: 3 is reported as
  // a repeat.
  int* target = scope ? &scope->max_age : &g_cfg.max_age;
  if (*target != 0) {
    return p.Error(scope ? "MaxAge for this ScanDir already defined."
                         : "Global MaxAge already defined.");
  }
  if (n < 1 || n > 65535) return p.Error("Parameter must be a number between 1 and 65535.");
  *target = n;
  return kStmtOk;
}

int StMaxAttachSize(Parser& p) {
  int32_t n = 0;
  if (ReadNumber(p, &n) != kStmtOk) return kStmtFailed;
  ScanDirSettings* scope = CurrentScanDirSettings();
  // The same scheme as in StMaxAge, with 0 for "not set", but without an upper limit of its own.
  int* target = scope ? &scope->max_attach_size : &g_cfg.max_attach_size;
  if (*target != 0) {
    return p.Error(scope ? "MaxAttachSize for this ScanDir already defined."
                         : "Global MaxAttachSize already defined.");
  }
  if (n < 1) return p.Error("Parameter must be a number great than 0.");
  *target = n;
  return kStmtOk;
}

int StMaxNodelistAge(Parser& p) {
  int32_t n = 0;
  if (ReadNumber(p, &n) != kStmtOk) return kStmtFailed;
  if (g_cfg.max_nodelist_age != -1) return p.Error("Max nodelists age already set.");
  if (n < 1) return p.Error("Parameter must be a number great than 0.");
  // Days are stored as seconds. The cast must come before the multiplication: 24856 days are
  // 2147558400 seconds, already more than an int32_t can hold.
  g_cfg.max_nodelist_age = static_cast<int64_t>(n) * 86400;
  return kStmtOk;
}

int StUtc(Parser& p) {
  bool negative = false;
  // The sign is taken as a character of its own and the number is read after it. A plus may be
  // left out, so the result of AcceptChar('+') does not matter. "-3" gives negative = true and n =
  // 3, stored as -3.
  if (p.AcceptChar('-')) {
    negative = true;
  } else {
    p.AcceptChar('+');
  }
  int32_t n = 0;
  if (ReadNumber(p, &n) != kStmtOk) return kStmtFailed;
  // The marker for "not set" has to lie outside -12 to 12, since 0 is a valid offset.
  if (g_cfg.utc != kUtcNotSet) return p.Error("UTC offset already defined.");
  if (n < 0 || n > 12) return p.Error("UTC offset must be a number between -12 and +12.");
  g_cfg.utc = negative ? -n : n;
  return kStmtOk;
}

// ---- texts ----

int StSysopName(Parser& p) {
  std::string s;
  if (ReadString(p, &s) != kStmtOk) return kStmtFailed;
  // The empty name is tested before the repeat, the other way round from StOrigin, so a second
  // SysopName: "" reports the missing parameter.
  if (s.empty()) return p.Error("Missed parameter: Sysop name.");
  if (g_cfg.has_sysop_name) return p.Error("Sysop name already defined.");
  g_cfg.has_sysop_name = true;
  g_cfg.sysop_name = s;
  return kStmtOk;
}

int StOrigin(Parser& p) {
  std::string s;
  if (ReadString(p, &s) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_origin) return p.Error("Origin already defined.");
  if (s.empty()) return p.Error("Missed parameter: Origin string.");
  // Bytes are counted, not displayed characters: 70 pass and 71 are refused.
  if (s.size() > 70) return p.Error("Origin string too long. Max Origin length is a 70 characters.");
  g_cfg.has_origin = true;
  g_cfg.origin = s;
  return kStmtOk;
}

int StTearline(Parser& p) {
  std::string s;
  if (ReadString(p, &s) != kStmtOk) return kStmtFailed;
  if (g_cfg.has_tearline) return p.Error("Tearline already defined.");
  if (s.empty()) return p.Error("Missed parameter: Tearline string.");
  if (s.size() > 70) {
    return p.Error("Tearline string too long. Max Tearline length is a 70 characters.");
  }
  g_cfg.has_tearline = true;
  g_cfg.tearline = s;
  return kStmtOk;
}

int StLoopStr(Parser& p) {
  std::string s;
  if (ReadString(p, &s) != kStmtOk) return kStmtFailed;
  ScanDirSettings* scope = CurrentScanDirSettings();
  // As in StFileInbound, the scope and the global settings each have their own repeat flag.
  if (scope ? scope->has_loop_str : g_cfg.has_loop_str) {
    return p.Error(scope ? "Loop string for this ScanDir already defined."
                         : "Loop string already defined.");
  }
  if (s.empty()) return p.Error("Missed parameter: Loop string.");
  if (scope) {
    scope->has_loop_str = true;
    scope->loop_str = s;
  } else {
    g_cfg.has_loop_str = true;
    g_cfg.loop_str = s;
  }
  return kStmtOk;
}

// ---- addresses ----

int StAddress(Parser& p) {
  FtnAddr a;
  if (ReadAddress(p, &a, "Invalid FTN Address.") != kStmtOk) return kStmtFailed;
  if (MainAddress().IsSet()) return p.Error("Address already defined.");
  // A missing address does not make ReadAddress fail; it leaves the address unset, and that is
  // caught here.
  if (!a.IsSet()) return p.Error("Invalid FTN Address.");
  if (a.HasMarks()) return p.Error("You can't use mask in our address.");
  // The stored address is its own repeat marker, through IsSet() above, so no has_ flag is needed.
  MainAddress() = a;
  return kStmtOk;
}

int StAka(Parser& p) {
  FtnAddr own;
  FtnAddr mask;
  if (ReadAddress(p, &own, "Invalid our addres.") != kStmtOk) return kStmtFailed;
  // Both operands are read before their contents are judged. An empty Aka: leaves both unset and
  // is reported for our own address, which is tested first.
  if (ReadAddress(p, &mask, "Invalid mask.") != kStmtOk) return kStmtFailed;
  if (!own.IsSet()) return p.Error("Invalid our addres.");
  if (own.HasMarks()) return p.Error("Our AKA Address should do not be a mask.");
  if (!mask.IsSet()) return p.Error("Invalid mask.");
  // Aka: may be repeated; each accepted statement adds one more pair.
  AddAka(own, mask);
  std::string own_text = own.ToString();
  g_log.Level(kLogTrace) << "AddAka: " << own_text << " " << mask << '\n';
  return kStmtOk;
}

int StPassword(Parser& p) {
  std::string password;
  if (ReadString(p, &password) != kStmtOk) return kStmtFailed;
  // Tested before the address is read, so that the caret of the report stands right behind the
  // password. Moving this test below ReadAddress would move the caret.
  if (password.size() > 8) {
    return p.Error("Password too long. Max password length is a 8 characters.");
  }
  FtnAddr a;
  if (ReadAddress(p, &a, "Invalid addres.") != kStmtOk) return kStmtFailed;
  // The empty password is tested only after the address was read, so Password: "" alone reports
  // the password and not the missing address.
  if (password.empty()) return p.Error("Missed parameter: Password.");
  if (!a.IsSet()) return p.Error("Invalid addres.");
  // Stored in upper case, so "secret12" and "SECRET12" in the configuration give the same
  // password.
  AddPassword(a, UpperCase(password));
  return kStmtOk;
}

// ---- modes ----

int StKillRoutedMessage(Parser& p) {
  Token t = p.Next();
  // There is no repeat check; the last KillRoutedMessage: wins. An unknown word leaves the earlier
  // value untouched.
  if (t.IsKw(Kw::kAlways)) {
    g_cfg.kill_routed_message = kKillRoutedAlways;
  } else if (t.IsKw(Kw::kNever)) {
    g_cfg.kill_routed_message = kKillRoutedNever;
  } else if (t.IsKw(Kw::kFlag)) {
    g_cfg.kill_routed_message = kKillRoutedFlag;
  } else {
    return p.SyntaxError();
  }
  return kStmtOk;
}

int StCheckPoints(Parser& p) {
  Token t = p.Next();
  // Hard and Soft are accepted here but not by KillRoutedMessage:, while Always is accepted there
  // but not here. The last statement wins here too.
  if (t.IsKw(Kw::kNever)) {
    g_cfg.check_points = kCheckPointsNever;
  } else if (t.IsKw(Kw::kHard)) {
    g_cfg.check_points = kCheckPointsHard;
  } else if (t.IsKw(Kw::kSoft)) {
    g_cfg.check_points = kCheckPointsSoft;
  } else {
    return p.SyntaxError();
  }
  return kStmtOk;
}

// ---- others ----

int StSemaphore(Parser& p) {
  int32_t wait = 0;
  if (ReadNumber(p, &wait) != kStmtOk) return kStmtFailed;
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  // Both operands are read first, so a malformed second Semaphore: is a syntax error rather than a
  // repeat.
  if (g_cfg.has_semaphore) return p.Error("Semaphore is already set");
  g_cfg.has_semaphore = true;
  g_cfg.semaphore_file = name;
  g_cfg.semaphore_wait = wait;
  return kStmtOk;
}

int StNodelist(Parser& p) {
  std::string name;
  if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
  // The zone is optional, so the next token is only looked at and is taken when it is a number.
  // Anything else stays for the reader.
  bool has_zone = p.Peek().kind == TokKind::kNumber;
  int32_t zone = has_zone ? p.Next().number : 0;
  if (name.empty()) return p.Error("Missed parameter: nodelist name or mask.");
  // has_zone keeps a written 0, which is refused, apart from a zone left out, which is stored as
  // 0.
  if (has_zone && (zone < 1 || zone > 65535)) {
    return p.Error("Zone number must be between 1 and 65535");
  }
  std::string resolved;
  // Turns a mask into the name of one file, or checks a plain name. It reports its own failures,
  // so nothing is added here.
  if (ResolveNodelistName(p, name, &resolved) != kStmtOk) return kStmtFailed;
  FileStat st;
  // Logs one line of its own and then uses p.Fail(), so no report with the caret follows.
  if (!Os().Stat(resolved, &st, nullptr)) {
    g_log.Level(kLogError) << "Unable to get information about nodelist '" << resolved << "'.\n";
    return p.Fail();
  }
  NodelistInfo info;
  // At most sizeof(info.name) - 1 bytes are copied, so the last byte is not written here. A name
  // that fills the field relies on that byte being zero from the start.
  std::strncpy(info.name, resolved.c_str(), sizeof(info.name) - 1);
  info.time = NodelistTime32(st.mtime);
  info.zone = static_cast<uint32_t>(zone);
  g_log.Level(kLogTrace) << "NTime : " << info.time << '\n';
  // Entries stay in the order of the statements, and each Nodelist: adds one.
  NodelistSet().push_back(info);
  return kStmtOk;
}
