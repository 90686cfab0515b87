// Actions that work on files and programs: Flag, WriteFile, AppendToFile, Call, DelFile.

#include <memory>
#include <string>

#include "core/error_text.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/actions_internal.h"

namespace {

// Creates (truncates) path empty, making the missing directories on its way. 1, or 0.
int CreateEmptyFile(const std::string& path, int* err_no) {
  std::unique_ptr<File> f;
  if (!CreateFileWithDirs(path, &f, err_no)) return 0;
  return f->Close(err_no) ? 1 : 0;
}

// Expands the action's template for msg into file (created or appended to). 1, or 0 after
// the template engine's line.
int WriteTemplate(Template* tmpl, cMSG* msg, const std::string& file, bool append) {
  tmpl->Reset();
  tmpl->source = msg;
  tmpl->destination = msg;
  const int ok = tmpl->Process() && tmpl->Write(file, append);
  tmpl->Reset();
  return ok;
}

}  // namespace

int ExecuteFlag(Action& a, MSGBASE*, cMSG*) {
  g_log.Level(kLogAction) << "Create file " << a.file << '\n';
  int err_no = 0;
  if (!CreateEmptyFile(a.file, &err_no)) {
    g_log.Level(kLogError) << "Error creating file " << a.file << ": " << ErrorText(err_no)
                           << '\n';
    return 0;
  }
  return 1;
}

int ExecuteWriteFile(Action& a, MSGBASE*, cMSG* msg, bool append) {
  msg->PrepareKludges();
  g_log.Level(kLogAction) << (append ? "Append to file " : "Create file ") << a.file << '\n';
  return WriteTemplate(a.tmpl.get(), msg, a.file, append);
}

int ExecuteCall(Action& a, MSGBASE*, cMSG* msg) {
  msg->PrepareKludges();
  // The macro values (names, subject, addresses, body) come from the message, that is from
  // outside. Each is inserted quoted for the shell, so that it reaches the program as one
  // literal argument and can never add commands or arguments of its own.
  const std::string command = ExpandText(msg, a.text, MacroQuoting::kShell);
  g_log.Level(kLogAction) << "Execute programm " << command << '\n';
  if (a.tmpl && !WriteTemplate(a.tmpl.get(), msg, a.file, false)) return 0;
  // The program may read what this run wrote, and must find it on the disk.
  if (!WriteBarrier()) return 0;
  int exit_code = 0;
  const int started = Os().RunCommand(command, &exit_code, nullptr);
  if (!a.file.empty()) Os().Remove(a.file, nullptr);
  if (!started || exit_code < 0) {
    g_log.Level(kLogError) << "Error execution " << command << '\n';
  } else {
    g_log.Level(kLogAction) << "Done execution. Error code == " << exit_code << '\n';
  }
  return 1;
}

int ExecuteDelFile(Action& a, MSGBASE*, cMSG*) {
  g_log.Level(kLogAction) << "Delete file " << a.file << '\n';
  Os().Remove(a.file, nullptr);
  return 1;
}
