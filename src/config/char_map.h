#ifndef SULVEX_CONFIG_CHAR_MAP_H_
#define SULVEX_CONFIG_CHAR_MAP_H_

// Character map files of the Recode action: lines "from to" (decimal, octal with a leading 0,
// hexadecimal with 0x; "#" separates like a blank). The table starts as the identity.

#include <string>

// Reads the map file into *table (256 bytes: byte b becomes table[b]). Returns 1, or 0 with
// *error set to the configuration error message ("Unable to open file", "<file>: Error in
// line <n>.", "Char map table \"<file>\" is big"); *table is then empty.
int ReadCharMap(const std::string& file_name, std::string* table, std::string* error);

#endif  // SULVEX_CONFIG_CHAR_MAP_H_
