#ifndef SULVEX_CONFIG_EXPAND_ENV_H_
#define SULVEX_CONFIG_EXPAND_ENV_H_

// %-expansion of configuration strings: %NAME% is replaced by the environment variable NAME,
// else by the character whose code is NAME read as hexadecimal (modulo 256), else by nothing;
// "%%" gives "%"; a '%' with no later '%' is copied with the character after it.

#include <cstddef>
#include <string>

// Expands [text, text + len) and returns the result. The environment is read through Os().
std::string ExpandEnv(const char* text, size_t len);

#endif  // SULVEX_CONFIG_EXPAND_ENV_H_
