#include "config/expand_env.h"

#include "core/platform.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character coded by name as a hexadecimal number modulo 256; false when name is not
// all hexadecimal digits.
bool HexCode(const char* name, size_t len, char* out) {
  unsigned code = 0;
  for (size_t i = 0; i < len; ++i) {
    int d = HexDigitValue(name[i]);
    if (d < 0) return false;
    code = (code * 16 + static_cast<unsigned>(d)) & 0xFFu;
  }
  *out = static_cast<char>(code);
  return true;
}

}  // namespace

std::string ExpandEnv(const char* text, size_t len) {
  std::string out;
  out.reserve(len);
  size_t i = 0;
  while (i < len) {
    char c = text[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < len && text[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t close = i + 1;
    while (close < len && text[close] != '%') ++close;
    if (close >= len) {  // no closing '%': copy it and the character after it
      out += '%';
      if (i + 1 < len) out += text[i + 1];
      i += 2;
      continue;
    }
    const char* name = text + i + 1;
    size_t name_len = close - i - 1;
    std::string value;
    char code = 0;
    if (Os().GetEnv(std::string(name, name_len), &value)) {
      out += value;
    } else if (HexCode(name, name_len, &code)) {
      out += code;
    }
    i = close + 1;
  }
  return out;
}
