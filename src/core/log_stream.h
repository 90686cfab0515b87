#ifndef SULVEX_CORE_LOG_STREAM_H_
#define SULVEX_CORE_LOG_STREAM_H_

// The one log of the program. A line is written by selecting its level, inserting its pieces
// and inserting '\n':   g_log.Level(kLogNotice) << "Detected semaphore file '" << name << "'.\n";
// Levels: below 100 log file only; 100..199 screen and file; 200 and above screen only; the
// remainder after removing the hundreds is compared with the limit (LogLevel:).
//
// The log file gets every line with one write as the line ends. The screen (stdout) gets it
// at once on a terminal; elsewhere (a file, a pipe) stdio gathers the lines into few writes,
// and the first line of every new second, a pause (SleepSeconds), a program run
// (RunCommand), Flush, Close and every way out of the process (exit, QuickExit of the stop
// and crash handlers) write out what was gathered.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class File;

inline constexpr uint32_t kLogError = 100;   // errors, start and stop lines: always shown
inline constexpr uint32_t kLogNotice = 101;  // notices
inline constexpr uint32_t kLogAction = 102;  // what was done to messages
inline constexpr uint32_t kLogTrace = 105;   // tracing

class LogStream {
 public:
  LogStream();
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Opens path for appending (closing an open file first). Failures are printed on stderr
  // ("Log file is not specified", "Unable to open log file '%s'"). Always returns 0.
  int Open(const std::string& path);
  // Flushes and closes the file; returns the close result, 0 when no file was open.
  int Close();
  // Writes out the part of a line composed so far (a line not yet ended by '\n') and what
  // stdio gathered for the screen.
  void Flush();
  bool IsOpen() const { return file_ != nullptr; }

  void SetLimit(uint32_t limit) { limit_ = limit; }
  uint32_t Limit() const { return limit_; }
  LogStream& Level(uint32_t level) {
    level_ = level;
    return *this;
  }
  // True when a text at level would be written (screen or file) under the limit in force.
  // Callers test it to skip composing a line that would be filtered out; skipping must leave
  // the level and line-start state as writing the line would have left them.
  bool Enabled(uint32_t level) const {
    if (level < 100) return level <= limit_;
    if (level < 200) return level - 100 <= limit_;
    return level - 200 <= limit_;
  }

  // A text that ends with '\n' also marks the line start (even when filtered out); a newline
  // inside a text does not. A text filtered out while nothing waits to be written costs a
  // test and the look at its last byte (a trace line on every message must cost nothing).
  LogStream& operator<<(const char* s) {
    if (s != nullptr && Idle()) {
      const size_t len = std::strlen(s);  // known at compile time for a literal
      if (len > 0 && s[len - 1] == '\n') at_line_start_ = true;
      return *this;
    }
    return InsertText(s);
  }
  LogStream& operator<<(const std::string& s);
  // '\n' marks the line start even when filtered out.
  LogStream& operator<<(char c) {
    if (Idle()) {
      if (c == '\n') at_line_start_ = true;
      return *this;
    }
    return InsertChar(c);
  }
  // Numbers are formatted only when they are written.
  LogStream& operator<<(int v) { return Idle() ? *this : InsertSigned(v); }
  LogStream& operator<<(unsigned v) { return Idle() ? *this : InsertUnsigned(v); }
  LogStream& operator<<(long v) { return Idle() ? *this : InsertSigned(v); }
  LogStream& operator<<(unsigned long v) { return Idle() ? *this : InsertUnsigned(v); }
  LogStream& operator<<(long long v) { return Idle() ? *this : InsertSigned(v); }
  LogStream& operator<<(unsigned long long v) { return Idle() ? *this : InsertUnsigned(v); }

  // Tests: screen output goes to *capture instead of stdout (null restores stdout).
  void SetScreenCapture(std::string* capture) { screen_capture_ = capture; }
  // Tests: screen output goes to the stream instead of stdout (null restores stdout).
  void SetScreenStream(std::FILE* stream) { screen_stream_ = stream; }

 private:
  // The level in force is filtered out and no composed part waits: an insertion would change
  // nothing but the line start.
  bool Idle() const { return !Enabled(level_) && screen_line_.empty() && file_line_.empty(); }
  LogStream& InsertText(const char* s);
  LogStream& InsertChar(char c);
  LogStream& InsertSigned(long long v);
  LogStream& InsertUnsigned(unsigned long long v);
  // The one formatted write of every insertion: filters by level and adds the text to the
  // line composed for each destination.
  void Write(const char* text, size_t len);
  // Ends the line: the file gets what was composed for it with one write call, so a line
  // reaches the file before the program goes on; the screen's part goes to stdio.
  void EndLine();
  // Hands the composed parts on; the screen stream is flushed when force is set, on a
  // terminal, and on the first line of a new second.
  void WriteOut(bool force);
  // Writes the screen's gathered lines out (before a line on stderr, to keep the order).
  void FlushScreen();
  // Appends the time stamp and a space to the file's line.
  void AppendStamp();

  std::unique_ptr<File> file_;
  std::string path_;           // of the open file, for the failure line
  bool write_failed_ = false;  // a write to the file failed and stderr was told
  uint32_t limit_ = 2;
  uint32_t level_ = kLogError;
  bool at_line_start_ = true;
  std::string* screen_capture_ = nullptr;
  std::FILE* screen_stream_ = nullptr;  // null: stdout
  int64_t screen_flush_time_ = -1;      // the second of the last flush of the screen stream
  std::string screen_line_;  // composed for stdout, not yet written
  std::string file_line_;    // composed for the file (time stamp first), not yet written
  std::string stamp_;        // the last time stamp made, with its space
  int64_t stamp_time_ = -1;  // the second it shows
  uint64_t stamp_zone_ = 0;  // TimeZoneSerial when it was made
};

extern LogStream g_log;

// The current local time as "%d.%m.%Y %H:%M:%S" (log time stamps, crash report).
std::string LocalTimeText();
// The same for the time t (seconds since the epoch).
std::string LocalTimeText(int64_t t);

#endif  // SULVEX_CORE_LOG_STREAM_H_
