/*
 * Splits a configuration file into keyword, number, string, character, end-of-line and
 * end-of-input tokens. Lex runs a state machine over Fetch, which delivers one character or one
 * whole keyword at a time and calls ReadLine when the current line is used up. String tokens point
 * into a buffer of the lexer that is filled from its start again for each new line, so their text
 * must be used or copied before the next line is fetched.
 */
#include "config/lexer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/expand_env.h"
#include "core/log_stream.h"
#include "core/platform.h"

namespace {

constexpr size_t kReadBufSize = 4096;
// Must grow with the longest keyword, since Fetch does not look up longer words.
constexpr size_t kMaxKeywordLen = 20;  // "SoftCheckInNodelists"
constexpr uint32_t kNumberMax = 2147483647u;  // the largest NUMBER token

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

Lexer::Lexer(std::unique_ptr<File> file, std::string file_name)
    : file_(std::move(file)),
      file_name_(std::move(file_name)),
      line_(new char[kLineSize]),
      strings_(new char[kStringSize]),
      read_buf_(new char[kReadBufSize]) {
  line_[0] = '\0';
  strings_[0] = '\0';
}

// Without an open file, as on a second call, the result is 1. The File object is dropped even when
// closing it failed.
int Lexer::Close() {
  if (!file_) return 1;
  int err_no = 0;
  int r = file_->Close(&err_no);
  file_.reset();
  return r;
}

// Takes at most kLineSize - 1 bytes, so a longer line comes in pieces and Fetch counts each piece
// as a line.
bool Lexer::ReadLine() {
  size_t n = 0;
  while (n < kLineSize - 1) {
    if (read_pos_ == read_len_) {
      if (at_eof_ || !file_) break;
      int err_no = 0;
      long got = file_->Read(read_buf_.get(), kReadBufSize, &err_no);
      if (got <= 0) {  // a read error ends the input like the end of the file
        at_eof_ = true;
        break;
      }
      read_len_ = static_cast<size_t>(got);
      read_pos_ = 0;
    }
    char c = read_buf_[read_pos_++];
    line_[n++] = c;
    if (c == '\n') break;
  }
  // An empty line still holds its line feed, so n is 0 only at the end of the input; a last line
  // without a line feed is delivered normally.
  if (n == 0) return false;
  line_[n] = '\0';
  for (size_t i = 0; i < n; ++i) {  // cut at the first line feed or carriage return
    if (line_[i] == '\n' || line_[i] == '\r') {
      line_[i] = '\0';
      break;
    }
  }
  return true;
}

int Lexer::Fetch() {
  if (need_new_line_) {
    if (!ReadLine()) return kSrcEof;
    need_new_line_ = false;
    pos_ = 0;
    fill_ = 0;
    ++line_number_;
  }
  const char* line = line_.get();
  unsigned char c = static_cast<unsigned char>(line[pos_]);
  if (c == '\0') {
    need_new_line_ = true;
    return kSrcEol;
  }
  // Inside strings, comments and numbers the state is a different one, so a keyword spelled there
  // stays plain characters. A keyword may directly follow a single character: "-Hold" gives '-'
  // and then the keyword.
  if (state_ == State::kStart && !flags_mode_) {
    size_t end = pos_;
    // Stops one character past the limit, so that len tells an overlong word from one of exactly
    // 20 characters.
    while (line[end] != '\0' && line[end] != ' ' && line[end] != '\t' &&
           end - pos_ <= kMaxKeywordLen) {
      ++end;
    }
    size_t len = end - pos_;
    if (len <= kMaxKeywordLen) {
      Kw kw = FindKeyword(line + pos_, static_cast<unsigned>(len));
      if (kw != Kw::kNone) {
        pos_ = end;
        keyword_ = kw;
        return kSrcKeyword;
      }
    }
  }
  ++pos_;
  return c;
}

void Lexer::StringOverflow() {
  g_log.Level(kLogError) << "Internal error #1. Please, contact with author!\n";
  Os().Exit(-1);
  std::abort();  // Exit does not return
}

// Writes the expanded text over the raw one and moves fill_ behind its terminator, where the next
// string of the line begins. With string_begin_ 0 and no variable named 41, a%41% takes 5 bytes
// raw, becomes "aA" and leaves fill_ at 3.
Token Lexer::FinishString() {
  std::string expanded = ExpandEnv(strings_.get() + string_begin_, fill_ - string_begin_);
  if (string_begin_ + expanded.size() + 1 > kStringSize) StringOverflow();
  std::memcpy(strings_.get() + string_begin_, expanded.data(), expanded.size());
  fill_ = string_begin_ + expanded.size();
  strings_[fill_++] = '\0';
  Token t;
  t.kind = TokKind::kString;
  t.str = strings_.get() + string_begin_;
  return t;
}

// state_ and cur_ outlive a call: the character that ended a number has already been fetched, and
// the next call starts by dispatching it.
Token Lexer::Lex() {
  Token t;
  for (;;) {
    switch (state_) {
      case State::kStart:
        cur_ = Fetch();
        state_ = State::kDispatch;
        break;
      case State::kDispatch:
        if (cur_ == kSrcKeyword) {
          state_ = State::kStart;
          t.kind = TokKind::kKeyword;
          t.kw = keyword_;
          return t;
        }
        if (cur_ == kSrcEol) {
          state_ = State::kLineEnd;
        } else if (cur_ == kSrcEof) {
          state_ = State::kInputEnd;
        } else if (cur_ == ' ' || cur_ == '\t') {
          state_ = State::kStart;
        } else if (IsDigit(cur_)) {
          value_ = 0;
          state_ = State::kNumber;
        } else if (cur_ == '(') {
          state_ = State::kComment;
        } else if (cur_ == '\\') {
          state_ = State::kLineComment;
        } else if (cur_ == '"') {
          string_begin_ = fill_;
          state_ = State::kString;
        } else {
          state_ = State::kStart;
          t.kind = TokKind::kChar;
          t.ch = cur_;
          return t;
        }
        break;
      case State::kNumber:
        // A run of digits beyond 2147483647 stays at that value, so that a huge number is
        // refused by every range check instead of wrapping around into a small one.
        while (IsDigit(cur_)) {
          const uint32_t digit = static_cast<uint32_t>(cur_ - '0');
          // Tested before multiplying, so nothing wraps: after 214748364 the digit 7 gives exactly
          // 2147483647, while 8 exceeds the bound of 214748363 and sets the maximum, which further
          // digits keep.
          value_ = value_ > (kNumberMax - digit) / 10u ? kNumberMax : value_ * 10u + digit;
          cur_ = Fetch();
        }
        state_ = State::kDispatch;
        t.kind = TokKind::kNumber;
        t.number = static_cast<int32_t>(value_);
        return t;
      case State::kComment:
        // Line ends are skipped too and give no kEol, so a statement can continue after a comment
        // that spans lines. Comments do not nest: the first ')' ends them.
        for (;;) {
          cur_ = Fetch();
          if (cur_ == ')') {
            state_ = State::kStart;
            break;
          }
          if (cur_ == kSrcEof) {
            state_ = State::kDispatch;
            break;
          }
        }
        break;
      case State::kLineComment:
        do {
          cur_ = Fetch();
        } while (cur_ != kSrcEol && cur_ != kSrcEof);
        // The line end that stopped the loop is dispatched next, so the statement still gets its
        // kEol.
        state_ = State::kDispatch;
        break;
      case State::kString:
        for (;;) {
          if (fill_ + 3 > kStringSize) StringOverflow();
          cur_ = Fetch();
          if (cur_ == '"') {
            state_ = State::kStart;
            return FinishString();
          }
          // A string must close on its own line; the invalid token is returned first, and the line
          // end follows as the next token.
          if (cur_ == kSrcEol || cur_ == kSrcEof) {
            state_ = State::kDispatch;
            t.kind = TokKind::kInvalid;
            return t;
          }
          strings_[fill_++] = static_cast<char>(cur_);
        }
      case State::kLineEnd:
        state_ = State::kStart;
        t.kind = TokKind::kEol;
        return t;
      case State::kInputEnd:
        // The state is left unchanged, so every later call returns kEof again.
        t.kind = TokKind::kEof;
        return t;
      default:
        g_log.Level(kLogError) << "Wrong state of LexStateMachine!\n";
        Os().Exit(-1);
    }
  }
}
