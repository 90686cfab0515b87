#ifndef SULVEX_CONFIG_CONFIG_ERROR_H_
#define SULVEX_CONFIG_CONFIG_ERROR_H_

// The configuration error report: three lines at level 100 naming the file and line, showing
// the line, and a caret under the reading position followed by the message.

#include <cstddef>
#include <string>

class Lexer;

// Writes the report. The message "parse error" (any case) is shown as
// "Syntax error. Please, refer to documentation.".
void WriteConfigErrorReport(const std::string& file_name, int line_number,
                            const char* line_text, size_t position, const std::string& msg);

// Reports msg at the reading position of the file being read (see SetConfigErrorSource) and
// returns -1 (kStmtFailed). Only the first report since ResetConfigErrors is written.
int ReportConfigError(const std::string& msg);

// The lexer whose position ReportConfigError reports (borrowed; null when none is reading).
void SetConfigErrorSource(const Lexer* lexer);
// Forgets an earlier report (called when reading a main configuration file begins).
void ResetConfigErrors();
// Whether a report was written since ResetConfigErrors.
bool ConfigErrorReported();

// The file name a report names while no lexer is reading: the main file last read, set by the
// reader ("" before the first).
void SetConfigErrorFileName(const std::string& name);
const std::string& ConfigErrorFileName();

#endif  // SULVEX_CONFIG_CONFIG_ERROR_H_
