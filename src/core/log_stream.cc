#include "core/log_stream.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/error_text.h"
#include "core/platform.h"

LogStream g_log;

LogStream::LogStream() = default;

LogStream::~LogStream() { Close(); }

int LogStream::Open(const std::string& path) {
  Flush();
  if (path.empty()) {
    FlushScreen();
    std::fprintf(stderr, "Log file is not specified\n");
    return 0;
  }
  Close();
  std::unique_ptr<File> f;
  int err_no = 0;
  if (!Os().Open(path, OpenMode::kReadAppend, &f, &err_no)) {
    FlushScreen();
    std::fprintf(stderr, "Unable to open log file '%s': %s\n", path.c_str(),
                 ErrorText(err_no).c_str());
    return 0;
  }
  file_ = std::move(f);
  path_ = path;
  write_failed_ = false;
  at_line_start_ = true;
  return 0;
}

int LogStream::Close() {
  Flush();
  if (!file_) return 0;
  int r = file_->Close(nullptr);
  file_.reset();
  return r;
}

void LogStream::Write(const char* text, size_t len) {
  const uint32_t l = level_;
  if (!Enabled(l)) return;
  if (l >= 100) {
    if (screen_capture_) {
      screen_capture_->append(text, len);
    } else {
      screen_line_.append(text, len);
    }
  }
  if (l < 200 && file_) {
    if (at_line_start_) AppendStamp();
    file_line_.append(text, len);
  }
  at_line_start_ = false;
}

void LogStream::AppendStamp() {
  // Many lines share a second: the text is made again only when the second or the time zone
  // changed (and always on platforms that promise nothing about the zone).
  const int64_t now = Os().Now();
  const uint64_t zone = Os().TimeZoneSerial();
  if (zone == 0 || now != stamp_time_ || zone != stamp_zone_) {
    stamp_ = LocalTimeText(now);
    stamp_ += ' ';
    stamp_time_ = now;
    stamp_zone_ = zone;
  }
  file_line_ += stamp_;
}

void LogStream::Flush() { WriteOut(true); }

void LogStream::FlushScreen() {
  std::fflush(screen_stream_ ? screen_stream_ : stdout);
  screen_flush_time_ = Os().Now();
}

void LogStream::WriteOut(bool force) {
  if (!screen_line_.empty()) {
    std::fwrite(screen_line_.data(), 1, screen_line_.size(),
                screen_stream_ ? screen_stream_ : stdout);
    screen_line_.clear();
    // A redirected screen gets its lines in few writes (a write a line costs a Move a tenth
    // of its system calls), yet lags the log file by at most a second while lines come.
    if (force || Os().ScreenIsTerminal() || Os().Now() != screen_flush_time_) FlushScreen();
  } else if (force) {
    FlushScreen();
  }
  if (!file_line_.empty()) {
    int err_no = 0;
    if (file_ && !file_->Write(file_line_.data(), file_line_.size(), &err_no) &&
        !write_failed_) {
      // Said once on the screen, so the sysop learns that the log is losing lines (the log
      // itself cannot tell); the screen lines go on as before.
      write_failed_ = true;
      FlushScreen();
      std::fprintf(stderr, "Unable to write log file '%s': %s\n", path_.c_str(),
                   ErrorText(err_no).c_str());
    }
    file_line_.clear();
  }
}

void LogStream::EndLine() {
  at_line_start_ = true;
  WriteOut(false);
}

LogStream& LogStream::InsertText(const char* s) {
  if (!s) s = "(null)";
  const size_t len = std::strlen(s);
  Write(s, len);
  // A piece that ends a line (a text written with its newline) ends it like the character.
  if (len > 0 && s[len - 1] == '\n') EndLine();
  return *this;
}

LogStream& LogStream::operator<<(const std::string& s) {
  return *this << s.c_str();  // written as a C string: the text ends at its first NUL byte
}

LogStream& LogStream::InsertChar(char c) {
  Write(&c, 1);
  if (c == '\n') EndLine();
  return *this;
}

LogStream& LogStream::InsertSigned(long long v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%lld", v);
  Write(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return *this;
}

LogStream& LogStream::InsertUnsigned(unsigned long long v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%llu", v);
  Write(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return *this;
}

std::string LocalTimeText() { return LocalTimeText(Os().Now()); }

std::string LocalTimeText(int64_t t) {
  std::tm tm{};
  if (!Os().LocalTime(t, &tm)) return std::string();
  char buf[60];
  size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return std::string(buf, n);
}
