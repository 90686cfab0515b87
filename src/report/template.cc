#include "report/template.h"

#include <algorithm>
#include <memory>

#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "msg/cmsg.h"
#include "report/template_macros.h"

namespace {

constexpr size_t kLineSize = 4096;  // a template line is read in pieces of at most 4095 bytes

}  // namespace

int Template::Load(const std::string& file_name) {
  if (!Os().CheckAccess(file_name, Access::kRead, nullptr)) return 0;
  file_name_ = file_name;
  return 1;
}

void Template::Reset() {
  output_.clear();
  output_.shrink_to_fit();
}

int Template::Process() {
  if (file_name_.empty()) {
    g_log.Level(kLogError) << "Template file not set\n";
    return 0;
  }
  // The file was checked when the configuration was read; it may be gone since.
  if (!Os().CheckAccess(file_name_, Access::kExists, nullptr)) {
    g_log.Level(kLogError) << "Template file '" << file_name_ << "' is not exists.\n";
    return 0;
  }
  std::unique_ptr<File> f;
  int open_err = 0;
  if (!Os().Open(file_name_, OpenMode::kRead, &f, &open_err)) {
    g_log.Level(kLogError) << "Unable to open template file '" << file_name_ << "'"
                           << ErrorSuffix(open_err) << "\n";
    return 0;
  }
  MacroContext ctx;
  ctx.source = source;
  ctx.destination = destination;
  ctx.owner = owner;

  std::unique_ptr<char[]> buf(new char[kLineSize]);
  std::string line;
  line.reserve(kLineSize);
  for (;;) {
    int err_no = 0;
    const long n = f->Read(buf.get(), kLineSize, &err_no);
    if (n < 0) {
      g_log.Level(kLogError) << "Error reading template file '" << file_name_ << "'"
                             << ErrorSuffix(err_no) << "\n";
      return 0;
    }
    if (n == 0) break;
    for (long i = 0; i < n; ++i) {
      line += buf[i];
      // A CR before the line feed is part of the line end, not of the line (files saved with
      // CR LF ends would otherwise give a blank line after every line).
      if (buf[i] == '\n' && line.size() >= 2 && line[line.size() - 2] == '\r') {
        line.erase(line.size() - 2, 1);
      }
      if (buf[i] == '\n' || line.size() == kLineSize - 1) {
        ExpandLine(line.data(), line.size(), ctx, MacroQuoting::kNone, &output_);
        line.clear();
      }
    }
  }
  if (!line.empty()) ExpandLine(line.data(), line.size(), ctx, MacroQuoting::kNone, &output_);
  std::replace(output_.begin(), output_.end(), '\r', '\n');
  return 1;
}

int Template::Write(const std::string& file_name, bool append) {
  std::unique_ptr<File> f;
  int err_no = 0;
  if (!Os().Open(file_name, append ? OpenMode::kAppend : OpenMode::kWrite, &f, &err_no)) {
    g_log.Level(kLogError) << (append ? "Unable to append to file '" : "Unable to create file '")
                           << file_name << "': " << ErrorText(err_no) << '\n';
    return 0;
  }
  // A failing close may lose written data as well (a full disk found late): both count.
  const bool ok = f->WriteString(output_, &err_no) != 0;
  const bool closed = f->Close(&err_no) != 0;
  if (!ok || !closed) {
    g_log.Level(kLogError) << "Unable to write to file '" << file_name << "': "
                           << ErrorText(err_no) << '\n';
    return 0;
  }
  return 1;
}

int Template::ToBody(cMSG* msg) {
  msg->SetBody(output_.data(), output_.size());
  std::string& body = msg->body.Own();
  std::replace(body.begin(), body.end(), '\n', '\r');
  return 1;
}

std::string ExpandText(cMSG* msg, const std::string& text, MacroQuoting quoting) {
  MacroContext ctx;
  ctx.source = msg;
  ctx.destination = msg;
  std::string out;
  ExpandLine(text.data(), text.size(), ctx, quoting, &out);
  return out;
}
