#ifndef SULVEX_REPORT_TEMPLATE_MACROS_H_
#define SULVEX_REPORT_TEMPLATE_MACROS_H_

// The macro table of templates, shared by Template::Process and ExpandText.

#include <cstddef>
#include <string>

class cMSG;
struct ScanDirSettings;

// How macro values are inserted: as they are, or quoted for the POSIX shell (Call command
// lines: every value reaches the program as one literal argument).
enum class MacroQuoting { kNone, kShell };

struct MacroContext {
  const cMSG* source = nullptr;       // may be null: message macros then expand to nothing
  const cMSG* destination = nullptr;  // null: the source
  const ScanDirSettings* owner = nullptr;  // the ScanDir's own settings, or null
};

// The value of the macro whose name is name[0, len) (letters, compared ignoring case) into
// *value. False when the name is no macro.
bool MacroValue(const char* name, size_t len, const MacroContext& ctx, std::string* value);

// Expands text[0, len) into *out (appended): "@@" gives "@", "@Name" a macro's value (quoted
// for the shell with kShell), anything else is copied. Stops at a NUL.
void ExpandLine(const char* text, size_t len, const MacroContext& ctx, MacroQuoting quoting,
                std::string* out);

// text quoted for the POSIX shell: in single quotes, each ' written as '\''.
std::string ShellQuoted(const std::string& text);

#endif  // SULVEX_REPORT_TEMPLATE_MACROS_H_
