#ifndef SULVEX_MSG_MSG_BODY_H_
#define SULVEX_MSG_MSG_BODY_H_

// The body of a message: a string of its own, or bytes shown where they were read.
//
// A reader that keeps the bytes of the message it read (the packet base keeps the whole
// packet until it moves on to the next one) may show the body in place: a scan that only
// looks at the header and the control lines then never copies the text. Everything else
// works on a string of its own: any change, and every look that needs a std::string or a
// NUL after the text (str(), c_str(), Own(), the conversion), first copies shown bytes into
// it. data(), size(), empty() and back() read shown bytes where they are.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Whether a parsed text may stay where it is: kKept when the caller keeps the bytes unchanged
// while the record is in use (until its next Reset), so that the body is shown in place
// instead of copied (see MsgBody).
enum class TextBytes { kCopy, kKept };

class MsgBody {
 public:
  MsgBody() = default;
  MsgBody(const MsgBody&) = delete;
  MsgBody& operator=(const MsgBody&) = delete;

  MsgBody& operator=(std::string text) {
    own_ = std::move(text);
    shown_ = nullptr;
    return *this;
  }
  MsgBody& operator=(const char* text) { return *this = std::string(text); }
  MsgBody& operator+=(std::string_view more) {
    Own().append(more.data(), more.size());
    return *this;
  }

  // Makes text[0, len) the body without copying it: the caller keeps the bytes unchanged
  // until the body is cleared, given another text, or copied by one of the looks above.
  void Show(const char* text, size_t len) {
    shown_ = text;
    shown_len_ = len;
  }
  void clear() {
    shown_ = nullptr;
    own_.clear();
  }

  const char* data() const { return shown_ ? shown_ : own_.data(); }
  size_t size() const { return shown_ ? shown_len_ : own_.size(); }
  bool empty() const { return size() == 0; }
  char back() const { return data()[size() - 1]; }
  std::string_view view() const { return std::string_view(data(), size()); }
  // True while the body shows bytes it does not own.
  bool IsShown() const { return shown_ != nullptr; }

  // The body as a string of its own (shown bytes are copied first).
  const std::string& str() const {
    Settle();
    return own_;
  }
  operator const std::string&() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  // The string to change in place.
  std::string& Own() {
    Settle();
    return own_;
  }

  friend bool operator==(const MsgBody& a, const MsgBody& b) { return a.view() == b.view(); }
  friend bool operator==(const MsgBody& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(std::string_view a, const MsgBody& b) { return a == b.view(); }
  friend bool operator!=(const MsgBody& a, std::string_view b) { return !(a == b); }
  friend bool operator!=(std::string_view a, const MsgBody& b) { return !(a == b); }

 private:
  // Copies shown bytes into the own string (logically const: the text stays the same).
  void Settle() const {
    if (shown_ == nullptr) return;
    own_.assign(shown_, shown_len_);
    shown_ = nullptr;
  }

  mutable std::string own_;
  mutable const char* shown_ = nullptr;  // null: the body is own_
  size_t shown_len_ = 0;
};

#endif  // SULVEX_MSG_MSG_BODY_H_
