#ifndef SULVEX_CORE_SETTINGS_H_
#define SULVEX_CORE_SETTINGS_H_

// The process-wide settings made by the global configuration statements. Strings are owned
// copies; directory settings marked "with '/'" hold exactly one trailing '/'. The own
// addresses and the lists (AKAs, passwords, nodelists) live beside their users:
// msg/own_addr.h, pkt/passwords.h, nodelist/nodelist_set.h.

#include <cstdint>
#include <string>
#include <vector>

enum BadMessagesMode : uint8_t {
  kBadSkip = 0,
  kBadExit = 1,
  kBadMove = 2,
  kBadDelete = 3,
};

enum KillRoutedMode : int {
  kKillRoutedNever = 0,
  kKillRoutedAlways = 1,
  kKillRoutedFlag = 2,
};

enum CheckPointsMode : int {
  kCheckPointsNever = 0,
  kCheckPointsHard = 1,
  kCheckPointsSoft = 2,
};

inline constexpr int kUtcNotSet = 99;

struct Settings {
  // Files and log.
  bool has_log_file = false;
  std::string log_file;
  int log_level = -1;  // -1: not set (the log limit then stays 2)
  bool has_timestamp_file = false;
  std::string timestamp_file;
  bool has_semaphore = false;
  std::string semaphore_file;
  int semaphore_wait = 0;  // seconds; 0 waits without limit

  // Texts.
  bool has_sysop_name = false;
  std::string sysop_name;
  bool has_origin = false;
  std::string origin;  // at most 70 characters
  bool has_tearline = false;
  std::string tearline;  // at most 70 characters

  // Global values; a ScanDir may have its own (ScanDirSettings).
  bool has_loop_str = false;
  std::string loop_str;
  int max_age = 0;          // days; 0 = not set
  int max_attach_size = 0;  // 0 = not set
  bool has_file_inbound = false;
  std::string file_inbound;  // with '/'
  // The target directories of the MoveAttach and ChangePath actions, as configured: this
  // system writes paths into them into subjects, so a subject may name files there.
  std::vector<std::string> attach_dirs;

  bool skip_hidden_files = false;

  // Outbound.
  bool has_outbound = false;
  std::string outbound;  // with '/'
  bool has_apkt_dir = false;
  std::string apkt_dir;  // as given
  bool use_aso = false;
  bool add_to_null_pkt = false;
  // The TempMail: base itself is g_bases.temp_mail (base/global_bases.h).

  // Traffic log.
  bool has_traffic_log = false;
  std::string traffic_log;
  bool has_traffic_log_template = false;
  std::string traffic_log_template;

  // Nodelists.
  bool has_nodelist_path = false;
  std::string nodelist_path;  // with '/'
  int64_t max_nodelist_age = -1;  // seconds; -1 = not set
  int check_points = kCheckPointsNever;
  bool soft_check_in_nodelists = false;

  // Bad messages.
  bool has_bad_messages = false;
  uint8_t bad_messages = kBadExit;
  // Move mode: the *.MSG base for bad mail is g_bases.bad_mail (base/global_bases.h).

  // Routing and message writing.
  int kill_routed_message = kKillRoutedAlways;
  bool no_log_ignore = false;
  bool set_via_always = false;
  bool use_own_zone = false;
  bool force_intl = false;
  bool use_new_via = false;
  int utc = kUtcNotSet;  // hours -12..12; 99 = not set
  bool create_missing_base = false;
};

extern Settings g_cfg;

// Settings that are global before the first ScanDir: line and belong to the most recent ScanDir
// after one (config/scandir_scope.h). A ScanDir without its own value uses the global one.
struct ScanDirSettings {
  bool has_loop_str = false;
  std::string loop_str;
  int max_age = 0;          // days; 0 = not set
  int max_attach_size = 0;  // 0 = not set
  bool has_file_inbound = false;
  std::string file_inbound;  // with a trailing '/'
};

// Effective settings of a ScanDir: its own value, else the global one. own may be null (no
// ScanDir: the global value).
const std::string* EffectiveLoopStr(const ScanDirSettings* own);
int EffectiveMaxAge(const ScanDirSettings* own);
int EffectiveMaxAttachSize(const ScanDirSettings* own);
const std::string* EffectiveFileInbound(const ScanDirSettings* own);

// Restores every setting of g_cfg to its default (the rest of the run's state is reset by
// ResetRun, app/run_context.h).
void ResetSettings();

#endif  // SULVEX_CORE_SETTINGS_H_
