#ifndef SULVEX_NODELIST_DAY_NUMBER_H_
#define SULVEX_NODELIST_DAY_NUMBER_H_

// Which of the files a nodelist mask matched is the newest, by the day number in their
// extensions (NODELIST.362, NODELIST.003).

#include <cstddef>
#include <vector>

// numbers: the numeric extensions in listing order. Returns the index of the greatest; on
// equal numbers the first listed. When the numbers are all day numbers (1 to 366) and some
// lie below 100 while others lie above 265, the list crossed a new year: the low ones count
// as 366 + n, so this January's .003 wins over last December's .362. Empty: 0.
size_t NewestNodelist(const std::vector<long long>& numbers);

#endif  // SULVEX_NODELIST_DAY_NUMBER_H_
