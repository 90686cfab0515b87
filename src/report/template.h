#ifndef SULVEX_REPORT_TEMPLATE_H_
#define SULVEX_REPORT_TEMPLATE_H_

// Template files: text in which "@Name" macros are replaced by values from a message.

#include <string>

#include "report/template_macros.h"

class cMSG;
struct ScanDirSettings;

class Template {
 public:
  Template() = default;
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // Sets the file name after checking that the file can be read (configuration time).
  // 1, or 0 (the caller reports "Template file is not accesible.").
  int Load(const std::string& file_name);
  // Frees the output.
  void Reset();
  // Reads the template file and appends its expansion to the output. 1, or 0 after a log line.
  int Process();
  // Writes the output to a file, created (truncated) or appended to. 1, or 0 after a log line.
  int Write(const std::string& file_name, bool append);
  // Makes the output the message's body, line feeds turned into CRs. Returns 1.
  int ToBody(cMSG* msg);

  const std::string& Output() const { return output_; }
  const std::string& FileName() const { return file_name_; }

  cMSG* source = nullptr;       // not owned
  cMSG* destination = nullptr;  // not owned
  // Not owned: the settings of the action's ScanDir (MaxAge:, MaxAttachSize:, LoopStr:), or
  // null.
  const ScanDirSettings* owner = nullptr;

 private:
  std::string file_name_;
  std::string output_;
};

// Expands one text with msg as source and destination and no owner.
std::string ExpandText(cMSG* msg, const std::string& text,
                       MacroQuoting quoting = MacroQuoting::kNone);

#endif  // SULVEX_REPORT_TEMPLATE_H_
