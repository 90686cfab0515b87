#include "config/parser.h"

#include <memory>
#include <utility>
#include <vector>

#include "config/config_error.h"
#include "config/lexer.h"
#include "core/checkpoint.h"
#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"

namespace {

// The reader of one file: the grammar frame over its lexer.
class ConfigReader final : public Parser {
 public:
  ConfigReader(std::unique_ptr<File> file, const std::string& name, const StatementTable& table)
      : lexer_(std::move(file), name), table_(table) {}

  const Token& Peek() override {
    if (!has_peek_) {
      peek_ = lexer_.Lex();
      has_peek_ = true;
    }
    return peek_;
  }
  Token Next() override {
    if (has_peek_) {
      has_peek_ = false;
      return peek_;
    }
    return lexer_.Lex();
  }
  void SetFlagsMode(bool on) override { lexer_.SetFlagsMode(on); }
  int Error(const std::string& msg) override {
    failed_ = true;
    return ReportConfigError(msg);
  }
  int Fail() override {
    failed_ = true;
    return kStmtFailed;
  }

  // configuration := { line }; line := end of line | statement end of line.
  // Returns 1 when the whole file was accepted, else 0 (after the report).
  int Parse();
  Lexer& lexer() { return lexer_; }

 private:
  int IncludeStatement();

  Lexer lexer_;
  const StatementTable& table_;
  Token peek_;
  bool has_peek_ = false;
  bool failed_ = false;
};

// The readers of the files being read, the main file first.
std::vector<ConfigReader*>& ReaderStack() {
  static std::vector<ConfigReader*> stack;
  return stack;
}

bool IsReadableFile(const std::string& name) {
  FileStat st;
  if (!Os().CheckAccess(name, Access::kRead, nullptr)) return false;
  return !(Os().Stat(name, &st, nullptr) && st.is_dir);
}

// Devices and FIFOs are no configuration: reading /dev/zero or a FIFO nobody writes would
// never end. Checked after IsReadableFile (a directory keeps its own report).
bool IsRegularFile(const std::string& name) {
  FileStat st;
  return Os().Stat(name, &st, nullptr) && st.is_regular;
}

int ConfigReader::Parse() {
  for (;;) {
    Token t = Next();
    if (t.kind == TokKind::kEof) return 1;
    if (t.kind == TokKind::kEol) continue;
    if (t.kind != TokKind::kKeyword) {
      SyntaxError();
      return 0;
    }
    if (t.kw == Kw::kInclude) {
      if (IncludeStatement() != kStmtOk || failed_) return 0;
      continue;  // its end of line was read before the file was included
    }
    StmtHandler handler = table_.handler[static_cast<int>(t.kw)];
    if (handler == nullptr) {
      SyntaxError();
      return 0;
    }
    if (handler(*this) != kStmtOk || failed_) return 0;
    if (Next().kind != TokKind::kEol) {
      SyntaxError();
      return 0;
    }
  }
}

// Include: STRING. The named file is read in place of this line.
int ConfigReader::IncludeStatement() {
  Token t = Next();
  if (t.kind != TokKind::kString) return SyntaxError();
  std::string name = t.str;
  if (name.empty()) return Error("Missed parameter: Include file name.");
  if (!IsReadableFile(name)) return Error("File is not exists.");
  if (!IsRegularFile(name)) return Error("Include file is not a regular file.");
  for (const ConfigReader* r : ReaderStack()) {
    if (r->lexer_.FileName() == name) return Error("Include file includes itself.");
  }
  if (static_cast<int>(ReaderStack().size()) > kMaxIncludeDepth) {
    return Error("Include files nested too deep.");
  }
  if (Next().kind != TokKind::kEol) return SyntaxError();
  if (!ReadConfiguration(name, table_)) return Fail();
  return kStmtOk;
}

}  // namespace

void ResetConfigReader() {
  ResetConfigErrors();
  SetConfigErrorSource(nullptr);
  SetConfigErrorFileName("");
}

const std::string& CurrentConfigFileName() {
  if (!ReaderStack().empty()) return ReaderStack().back()->lexer().FileName();
  return ConfigErrorFileName();
}

int ReadConfiguration(const std::string& file_name, const StatementTable& table) {
  std::vector<ConfigReader*>& stack = ReaderStack();
  if (stack.empty()) {
    ResetConfigErrors();
    SetConfigErrorFileName(file_name);
  }
  CheckPoint(1003);
  if (!IsReadableFile(file_name)) {
    g_log.Level(kLogError) << "Configuration file '" << file_name << "' not found.\n";
    return 0;
  }
  if (!IsRegularFile(file_name)) {
    g_log.Level(kLogError) << "Configuration file '" << file_name << "' is not a regular file.\n";
    return 0;
  }
  CheckPoint(1004);
  std::unique_ptr<File> file;
  int err_no = 0;
  if (!Os().Open(file_name, OpenMode::kRead, &file, &err_no)) {
    g_log.Level(kLogError) << "Unable to open configuration file '" << file_name
                           << "': " << ErrorText(err_no) << ".\n";
    return 0;
  }
  CheckPoint(1005);
  auto reader = std::make_unique<ConfigReader>(std::move(file), file_name, table);
  CheckPoint(1006);
  stack.push_back(reader.get());
  SetConfigErrorSource(&reader->lexer());
  CheckPoint(1007);
  int result = reader->Parse();
  stack.pop_back();
  SetConfigErrorSource(stack.empty() ? nullptr : &stack.back()->lexer());
  reader->lexer().Close();
  return result;
}
