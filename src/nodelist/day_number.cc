/*
 * Scans the numbers twice: once to see whether they span a new year, then to pick the highest
 * rank.
 */
#include "nodelist/day_number.h"

size_t NewestNodelist(const std::vector<long long>& numbers) {
  bool low = false, high = false, days = true;
  for (long long n : numbers) {
    low |= n < 100;
    high |= n > 265;
    days &= n >= 1 && n <= 366;
  }
  const bool wrapped = days && low && high;
  size_t best = 0;
  long long best_rank = -1;
  for (size_t i = 0; i < numbers.size(); ++i) {
    // For {362, 3} the 3 ranks as 369 and wins.
    long long rank = wrapped && numbers[i] < 100 ? 366 + numbers[i] : numbers[i];
    if (rank > best_rank) {
      best_rank = rank;
      best = i;
    }
  }
  return best;
}
