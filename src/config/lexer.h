#ifndef SULVEX_CONFIG_LEXER_H_
#define SULVEX_CONFIG_LEXER_H_

// The configuration lexer: a character source over one file (a line buffer of 4096 bytes,
// keywords recognised as whole words) and the state machine that cuts it into tokens.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/keywords.h"
#include "config/token.h"

class File;

class Lexer {
 public:
  static constexpr size_t kLineSize = 4096;    // at most kLineSize - 1 characters a line
  static constexpr size_t kStringSize = 4096;  // the strings of one line, expanded, with zeros

  // Reads from file (owned) under file_name, which error reports show.
  Lexer(std::unique_ptr<File> file, std::string file_name);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // The next token. A STRING's text stays valid until the next line is read. After the end
  // of input every call returns kEof again. A string buffer overflow ends the process.
  Token Lex();

  // While on, no keywords are recognised (letters come one by one). Applies to tokens not yet
  // read.
  void SetFlagsMode(bool on) { flags_mode_ = on; }

  // Closes the file; returns the close result (non-zero on success).
  int Close();

  const std::string& FileName() const { return file_name_; }
  int LineNumber() const { return line_number_; }
  // The current line without its line end (the last line read, after the end of input).
  const char* LineText() const { return line_.get(); }
  // Index in the line of the next character to read.
  size_t Position() const { return pos_; }

 private:
  enum class State { kStart, kDispatch, kNumber, kComment, kString, kLineEnd, kInputEnd,
                     kLineComment };

  // Character source results besides character codes 1..255.
  static constexpr int kSrcEol = -1;
  static constexpr int kSrcEof = -2;
  static constexpr int kSrcKeyword = -3;  // keyword_ holds which

  int Fetch();
  // Reads the next line as fgets into a kLineSize buffer would; false at the end of input.
  bool ReadLine();
  // Ends the current string: expands it in place and returns its token.
  Token FinishString();
  [[noreturn]] static void StringOverflow();

  std::unique_ptr<File> file_;
  std::string file_name_;
  int line_number_ = 0;
  std::unique_ptr<char[]> line_;
  size_t pos_ = 0;
  std::unique_ptr<char[]> strings_;
  size_t fill_ = 0;
  size_t string_begin_ = 0;
  bool need_new_line_ = true;
  State state_ = State::kStart;
  int cur_ = 0;
  Kw keyword_ = Kw::kNone;
  uint32_t value_ = 0;
  bool flags_mode_ = false;

  // Read-ahead of the file.
  std::unique_ptr<char[]> read_buf_;
  size_t read_pos_ = 0;
  size_t read_len_ = 0;
  bool at_eof_ = false;
};

#endif  // SULVEX_CONFIG_LEXER_H_
