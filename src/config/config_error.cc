/*
 * Turns a configuration error message into a logged report that shows the failing line with a
 * caret, using file-level state shared by the functions here. ReportConfigError takes the position
 * from the lexer set as source, or the fallback file name when there is none, and lets only the
 * first report through until ResetConfigErrors clears the flag. WriteConfigErrorReport only
 * formats and neither reads nor sets that flag.
 */
#include "config/config_error.h"

#include "config/lexer.h"
#include "config/token.h"
#include "core/log_stream.h"

namespace {

// Not owned: it must be set to null or to another lexer before this one is destroyed, because the
// next report dereferences it.
const Lexer* g_source = nullptr;
bool g_reported = false;

std::string& FallbackFileName() {
  static std::string name;
  return name;
}

bool IsGenericParseError(const std::string& msg) {
  static const char kGeneric[] = "parse error";
  if (msg.size() != sizeof(kGeneric) - 1) return false;
  for (size_t i = 0; i < msg.size(); ++i) {
    char c = msg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kGeneric[i]) return false;
  }
  return true;
}

}  // namespace

void WriteConfigErrorReport(const std::string& file_name, int line_number,
                            const char* line_text, size_t position, const std::string& msg) {
  g_log.Level(kLogError) << "\nError in '" << file_name << "' Line: " << line_number << '\n';
  g_log.Level(kLogError) << line_text << '\n';
  g_log.Level(kLogError) << std::string(position, ' ') << "^ "
                         << (IsGenericParseError(msg)
                                 ? "Syntax error. Please, refer to documentation."
                                 : msg.c_str())
                         << '\n';
}

int ReportConfigError(const std::string& msg) {
  // A suppressed report still returns kStmtFailed, so a caller can return this result directly.
  if (g_reported) return kStmtFailed;
  g_reported = true;
  if (g_source != nullptr) {
    WriteConfigErrorReport(g_source->FileName(), g_source->LineNumber(), g_source->LineText(),
                           g_source->Position(), msg);
  } else {
    WriteConfigErrorReport(FallbackFileName(), 0, "", 0, msg);
  }
  return kStmtFailed;
}

void SetConfigErrorSource(const Lexer* lexer) { g_source = lexer; }

void ResetConfigErrors() { g_reported = false; }

bool ConfigErrorReported() { return g_reported; }

void SetConfigErrorFileName(const std::string& name) { FallbackFileName() = name; }

const std::string& ConfigErrorFileName() { return FallbackFileName(); }
