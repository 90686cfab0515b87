#ifndef SULVEX_MSGAPI_SQUISH_CHECK_H_
#define SULVEX_MSGAPI_SQUISH_CHECK_H_

// A full consistency check of a Squish area, read only: the base header rules, both frame
// chains (links, types, bounds, no loops, no overlaps), the index (count, ascending ids,
// offsets in chain order, name hashes and read bits).

#include <string>

// 1 when the area `name` (path without extension) holds together, else 0 with *problem
// saying what was found first.
int CheckSquishArea(const std::string& name, std::string* problem);

#endif  // SULVEX_MSGAPI_SQUISH_CHECK_H_
