#include "msg/kludges.h"

#include <cstdint>
#include <cstring>

#include "core/log_stream.h"
#include "core/same_bytes.h"
#include "core/platform.h"
#include "msg/find_byte.h"
#include "msg/kludge_names.h"

namespace {

// One formatted control line (name, blank, value, CR) may take at most this many characters.
constexpr size_t kLineWorkArea = 60000;

// What Clear keeps for the next lines, bounded so that one message with very many or very
// long lines does not pin their texts for the rest of the run: lines, and room a line.
constexpr size_t kSpareLines = 64;
constexpr size_t kSpareBytes = 1024;

// dst[0, n) = src[0, n) for n <= 32, the two apart: two overlapping words or pieces of 16 (a
// byte at a time below 8). Most names and values are that short, and a call of memcpy cost
// more than the copy.
inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n >= 16) {
    char head[16], tail[16];
    std::memcpy(head, src, 16);
    std::memcpy(tail, src + n - 16, 16);
    std::memcpy(dst, head, 16);
    std::memcpy(dst + n - 16, tail, 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// SetText for a text longer than the string holds: out of line, so that the usual paths of
// SetText and SetName stay small enough to be inlined into Append.
__attribute__((noinline)) void SetLongerText(std::string* s, const char* p, size_t n) {
  s->clear();
  s->append(p, n);
}

// Makes *s the text p[0, n), which never lies within *s. Cheaper than assign, which must allow
// for a source inside the string; Append runs for every line of every message read. True
// when the string was grown (its room may have grown).
inline bool SetText(std::string* s, const char* p, size_t n) {
  if (n > s->size()) {
    SetLongerText(s, p, n);
    return true;
  }
  // Overwritten in place and cut (erase to the end only sets the length, inline): a reused
  // line's value is mostly as long as the new one, and append is a call out of line.
  if (n <= 32) {
    CopyShort(&(*s)[0], p, n);
  } else {
    std::memcpy(&(*s)[0], p, n);
  }
  s->erase(n);
  return false;
}

// SetText for a name: a line reused for the same place of the next message mostly gets the
// name it had ("\001MSGID:" again), and a compare is cheaper than the string's append.
inline bool SetName(std::string* s, const char* p, size_t n) {
  if (s->size() == n && SameBytes(s->data(), p, n)) return false;
  return SetText(s, p, n);
}

}  // namespace

const Kludge* Kludges::Append(const char* text, size_t len) {
  if (len == 0) return nullptr;
  // Blanks at the end go; the first character always stays.
  while (len > 1 && text[len - 1] == ' ') --len;
  const char* blank = FindByteNear(text, len, ' ', 16);  // names are short
  Kludge& k = NextLine();
  k.has_name = true;
  k.has_value = false;
  bool grew = false;
  if (blank == nullptr) {
    grew = SetName(&k.name, text, len);
    k.value.clear();
  } else {
    grew = SetName(&k.name, text, static_cast<size_t>(blank - text));
    const char* v = blank;
    const char* end = text + len;
    while (v < end && *v == ' ') ++v;
    grew |= SetText(&k.value, v, static_cast<size_t>(end - v));
    k.has_value = true;
  }
  if (grew && k.name.capacity() + k.value.capacity() > kSpareBytes) roomy_ = true;
  return &k;
}

void Kludges::Push(Kludge&& line) {
  NextLine() = std::move(line);
  roomy_ = true;
}


void Kludges::ClearUsed() {
  if (lines_.size() > kSpareLines) {
    lines_.resize(kSpareLines);
    lines_.shrink_to_fit();
  }
  // Only the lines used since the last Clear can have grown.
  const size_t used = touched_ < lines_.size() ? touched_ : lines_.size();
  for (size_t i = 0; i < used; ++i) {
    Kludge& k = lines_[i];
    if (k.name.capacity() + k.value.capacity() > kSpareBytes) {
      // Swapped with empty strings, which frees the room (assigning one would keep it).
      std::string().swap(k.name);
      std::string().swap(k.value);
    }
  }
  count_ = 0;
  touched_ = 0;
  roomy_ = false;
}

void Kludges::Print() const {
  for (const Kludge& k : *this) {
    g_log.Level(kLogTrace) << "'" << k.name << "'";
    if (k.has_value) g_log << " --- '" << k.value << "'";
    g_log << '\n';
  }
}

int Kludge::Save(File* f) const {
  int err_no = 0;
  if (!name.empty() && !f->Write(name.data(), name.size(), &err_no)) {
    g_log.Level(kLogTrace) << "Kludge::Save!--1>" << '\n';
    return 0;
  }
  if (!value.empty()) {
    if (!f->Write(" ", 1, &err_no)) {
      g_log.Level(kLogTrace) << "Kludge::Save!--2>" << '\n';
      return 0;
    }
    if (!f->Write(value.data(), value.size(), &err_no)) {
      g_log.Level(kLogTrace) << "Kludge::Save!--3>" << '\n';
      return 0;
    }
  }
  if (!f->Write("\r", 1, &err_no)) {
    g_log.Level(kLogTrace) << "Kludge::Save!--4>" << '\n';
    return 0;
  }
  return 1;
}

void Kludge::AppendTo(std::string* out) const {
  out->append(name);
  if (!value.empty()) {
    out->push_back(' ');
    out->append(value);
  }
  out->push_back(kCr);
}

void AppendLine(std::string* text, const std::string& name, bool has_value,
                const std::string& value) {
  // The line without its CR is cut to kLineWorkArea - 1 characters; the CR always follows, so
  // an overlong control line is truncated, never merged with the next one.
  size_t room = kLineWorkArea - 1;
  size_t n = name.size() < room ? name.size() : room;
  text->append(name, 0, n);
  room -= n;
  if (has_value && room > 0) {
    text->push_back(' ');
    --room;
    n = value.size() < room ? value.size() : room;
    text->append(value, 0, n);
  }
  text->push_back(kCr);
}
