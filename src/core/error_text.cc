/*
 * Turns error numbers into text through strerror, with 0 giving an empty string.
 */
#include "core/error_text.h"

#include <cstring>

std::string ErrorText(int err_no) {
  if (err_no == 0) return std::string();
  return std::strerror(err_no);
}

std::string ErrorSuffix(int err_no) { return err_no != 0 ? ": " + ErrorText(err_no) : ""; }
