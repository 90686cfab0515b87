#include "app/run.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#include "base/global_bases.h"
#include "base/msg_base.h"
#include "config/parser.h"
#include "core/checkpoint.h"
#include "core/crash_report.h"
#include "core/held_flags.h"
#include "core/log_stream.h"
#include "core/out_of_memory.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "core/timestamp_file.h"
#include "core/version.h"
#include "core/write_barrier.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "nodelist/nodelists.h"
#include "outbound/unpack.h"
#include "pkt/passwords.h"
#include "rules/attached_files.h"
#include "rules/scan_dir.h"

RunState g_run;

namespace {

constexpr char kNotice[] = "Netmail tracker and router";
constexpr char kOptions[] = "c:uh?t";

void PrintBanner() {
  std::printf("\nSulvex %s  %s\n", kVersion, kNotice);
  std::fflush(stdout);
}

}  // namespace

void PrintUsage() {
  std::printf(
      "\nSyntax: Sulvex -c \"ConfigFile\"   - To select configuration file\n"
      "               -u                - Unpack outbound\n"
      "               -t                - Do ScanDir: with expired date of execution\n"
      "               -h | -?           - To get this text again\n");
  std::fflush(stdout);
}

// A conventional single-letter option parser, written out so that its messages are the same
// everywhere: clusters (-ut), -cFILE or -c FILE, "--" and the first non-option end the options.
int ParseOptions(int argc, char** argv, RunState* run) {
  const char* name = argc > 0 && argv[0] ? argv[0] : "sulvex";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') break;
    if (arg[1] == '\0') {  // a lone "-" asks for the usage text
      PrintUsage();
      return 0;
    }
    if (std::strcmp(arg, "--") == 0) break;
    for (const char* p = arg + 1; *p; ++p) {
      const char c = *p;
      const char* known = c == ':' ? nullptr : std::strchr(kOptions, c);
      if (!known) {
        std::fprintf(stderr, "%s: illegal option -- %c\n", name, c);
        PrintUsage();
        return 0;
      }
      if (c == 'c') {
        if (p[1] != '\0') {
          run->config_file = p + 1;
          run->has_config_file = true;
        } else if (i + 1 < argc) {
          run->config_file = argv[++i];
          run->has_config_file = true;
        } else {
          std::fprintf(stderr, "%s: option requires an argument -- %c\n", name, c);
          PrintUsage();
          return 0;
        }
        break;  // the rest of this argument was the file name
      }
      if (c == 'u') {
        run->unpack = true;
      } else if (c == 't') {
        run->reset_last_time = true;
      } else {  // 'h' or '?'
        PrintUsage();
        return 0;
      }
    }
  }
  return 1;
}

int Initialise() {
  CheckPoint(99100);
  InstallCrashReport();
  InstallStopReport();
  CheckPoint(99101);
  Os().TimeZoneSet();
  CheckPoint(99102);
  g_log.SetLimit(2);
  CheckPoint(99103);
  // The Squish/JAM storage layer, once, before the configuration creates any base: requested
  // version 1, default zone 0, sharing 0 (the layer locks every change whatever it is told).
  MInf minf;
  minf.req_version = 1;
  minf.def_zone = 0;
  minf.haveshare = 0;
  MsgOpenApi(&minf);
  CheckPoint(99104);
  // A name given with -c is used as given, even an empty one (it is then not found).
  if (!g_run.has_config_file) g_run.config_file = kDefaultConfigFile;
  CheckPoint(99105);
  if (!ReadConfiguration(g_run.config_file)) {
    CheckPoint(9910501);
    return 0;
  }
  CheckPoint(99106);
  // Own address: fail with "Error. Own Address is not defined." on stdout when none was given.
  if (!MainAddress().IsSet()) {
    std::printf("Error. Own Address is not defined.\n");
    std::fflush(stdout);
    return 0;
  }

  // ForceINTL switches UseOwnZone on as well.
  if (g_cfg.force_intl) g_cfg.use_own_zone = true;

  // Nodelist index: load or rebuild it; fail when that fails.
  if (!g_nodelists.Load()) return 0;

  // Final check of the settings that -u needs (Outbound:, then TempMail:); fail when missing.
  if (g_run.unpack) {
    if (!g_cfg.has_outbound) {
      g_log.Level(kLogError) << "Outbound directory not specified.\n";
      return 0;
    }
    if (!g_bases.temp_mail) {
      g_log.Level(kLogError) << "TempMail base not specified.\n";
      return 0;
    }
  }

  // Semaphore: take it; fail when its file cannot be created.
  if (!TakeSemaphore()) return 0;

  return 1;
}

void ShutDown() {
  if (g_run.shut_down) return;
  g_run.shut_down = true;
  CheckPoint(99200);
  // Writes waiting for the barrier are made durable while the log can still say why not.
  WriteBarrier();
  // Own-address list: empty it here.
  ClearOwnAddresses();
  CheckPoint(99201);
  // Packet password list: empty it here.
  ClearPasswords();
  CheckPoint(99202);
  if (g_log.IsOpen()) {
    CheckPoint(99203);
    g_log.Level(kLogError) << "--- Sulvex " << kVersion << " stopped." << '\n';
    g_log.Close();
  }
  // Timestamp file: set its times to the start of the run (check points 99204 to 99208).
  UpdateTimestampFile(g_run.start_atime, g_run.start_mtime);

  // Semaphore: release it (delete its file when this run created it; a run that failed to
  // start must not free the way for a third one beside the live run).
  ReleaseSemaphore();
  // Busy flags this run still holds (a stop in the middle of writing a destination).
  RemoveHeldFlags();
  CheckPoint(99209);
}

// Unpacks the outbound into the TempMail base. 0 when that base cannot be opened.
static int UnpackOutbound() {
  MSGBASE* temp = g_bases.temp_mail.get();
  if (temp->Open() != 1) {
    g_log.Level(kLogError) << "Unable unpack outbound" << temp->ReasonSuffix() << '\n';
    return 0;
  }
  DoRepack(temp, AttachFullPaths);
  temp->Close();
  return 1;
}

int RunSulvex(int argc, char** argv) {
  InstallOutOfMemoryHandler();
  std::setlocale(LC_CTYPE, "");
  CheckPoint(99000);
  g_run.start_atime = g_run.start_mtime = Os().Now();
  PrintBanner();
  CheckPoint(99001);
  if (!ParseOptions(argc, argv, &g_run)) return kExitClean;
  Os().AtExit(ShutDown);
  SetCrashShutdown(ShutDown);
  CheckPoint(99002);
  if (!Initialise()) return kExitFatal;
  CheckPoint(99003);
  // -t: LastTime = 0 (every passed moment of today is due again).
  if (g_run.reset_last_time) g_last_time = 0;

  // -u: unpack the outbound into the TempMail base; return -1 when that fails.
  if (g_run.unpack && !UnpackOutbound()) return kExitFatal;

  // LogLevel: 5 or more: print the configuration of every ScanDir.
  if (g_cfg.log_level >= 5) PrintAllScanDirs();

  // Run the ScanDirs in configuration order; the first that fails ends the loop, and the
  // status tells that work was left undone.
  return RunAllScanDirs() ? kExitClean : kExitScanFailed;
}
