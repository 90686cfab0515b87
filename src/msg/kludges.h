#ifndef SULVEX_MSG_KLUDGES_H_
#define SULVEX_MSG_KLUDGES_H_

// Control lines (kludges) and trailing lines of a message, each split into a name and a value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class File;

struct Kludge {
  // The text before the first blank (e.g. "\001MSGID:", "SEEN-BY:", "---"); empty when the line
  // began with a blank (origin lines). has_name false: the name is null.
  std::string name;
  bool has_name = true;
  // The rest after the blanks that follow the name; has_value false when the line had no blank.
  std::string value;
  bool has_value = false;

  // A blanked line (name and value null) is skipped when written and dropped when reordered.
  bool Blanked() const { return !has_name && !has_value; }
  void Blank() {
    name.clear();
    value.clear();
    has_name = has_value = false;
  }
  // Writes name, " " value (when not empty) and CR. 1, or 0 after a level-105 line.
  int Save(File* f) const;
  // Appends the bytes Save writes.
  void AppendTo(std::string* out) const;
};

// An ordered list of lines; appended at the end, order kept. Owns its lines.
class Kludges {
 public:
  // Splits text[0, len) into name and value and appends it. Blanks at the end are removed, but
  // never the first character; an empty text adds nothing.
  void Add(const char* text, size_t len) { Append(text, len); }
  // Add that returns the new line, or null when nothing was added.
  const Kludge* Append(const char* text, size_t len);
  void Add(const std::string& text) { Add(text.data(), text.size()); }
  // Appends a whole line as it is.
  void Push(Kludge&& line);
  // Removes every line. The removed lines stay in place, unseen, so that the next Appends
  // reuse them and the room their texts had (a record read message after message allocates
  // nothing per line).
  void Clear() {
    if (touched_ == 0) return;  // nothing handed out since the last Clear (no lines, say)
    if (!roomy_) {  // no line can hold more room than is kept: nothing to look at
      count_ = 0;
      touched_ = 0;
      return;
    }
    ClearUsed();
  }
  // Logs every line at level 105: "'" name "'" [ " --- '" value "'" ].
  void Print() const;

  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  // The lines given out for change may be grown: the next Clear looks at them all.
  Kludge& operator[](size_t i) {
    roomy_ = true;
    return lines_[i];
  }
  const Kludge& operator[](size_t i) const { return lines_[i]; }
  Kludge* Last() {
    roomy_ = true;
    return count_ == 0 ? nullptr : &lines_[count_ - 1];
  }
  void RemoveLast() {
    if (count_ > 0) --count_;
  }
  // The live lines only; lines removed by Clear or RemoveLast are never seen here.
  std::vector<Kludge>::iterator begin() {
    roomy_ = true;
    return lines_.begin();
  }
  std::vector<Kludge>::iterator end() {
    roomy_ = true;
    return lines_.begin() + static_cast<long>(count_);
  }
  std::vector<Kludge>::const_iterator begin() const { return lines_.begin(); }
  std::vector<Kludge>::const_iterator end() const {
    return lines_.begin() + static_cast<long>(count_);
  }

 private:
  // Clear when lines were handed out: bounds the room the removed lines keep.
  void ClearUsed();
  // The line Append and Push fill next: a removed one when there is one, else a new one.
  Kludge& NextLine() {
    if (count_ == lines_.size()) {
      lines_.emplace_back();
      roomy_ = true;  // more lines, maybe more than are kept
    }
    if (count_ == touched_) ++touched_;
    return lines_[count_++];
  }

  // lines_[0, count_) are the lines; the rest were removed and wait to be reused.
  std::vector<Kludge> lines_;
  size_t count_ = 0;
  size_t touched_ = 0;  // lines_[0, touched_) were handed out since the last Clear
  // A line may hold more room than Clear keeps, or there may be more lines than it keeps:
  // set whenever a line grew or was given out for change, or a line was added to lines_.
  bool roomy_ = false;
};

// Appends "name value\r" (or "name\r" when has_value is false) to text. One line is bounded by a
// work area of 60000 characters: a longer line is truncated to fit.
void AppendLine(std::string* text, const std::string& name, bool has_value,
                const std::string& value);

// The run-wide serial for new MSGID lines and packet names: low 32 bits of now * 8 + n, n
// counting the calls of this run from 0.
uint32_t MsgSerial();
// Starts the count of MsgSerial calls again, as at the start of a run.
void ResetMsgSerial();

#endif  // SULVEX_MSG_KLUDGES_H_
