#ifndef SULVEX_MSGAPI_KEPT_ROOM_H_
#define SULVEX_MSGAPI_KEPT_ROOM_H_

// The room of one freed object of class T, kept for the next one made: a scan opens and
// closes a message handle for every message, and the allocator's round trip was a good part
// of what reading a message cost. Single-threaded, as the program is. The sanitizer builds
// keep nothing, so that a handle used after it was closed is still reported there.

#include <cstddef>
#include <new>

template <typename T>
class KeptRoom {
 public:
  static void* Take([[maybe_unused]] size_t size) {
#ifndef __SANITIZE_ADDRESS__
    if (size == sizeof(T) && spare_ != nullptr) {
      void* p = spare_;
      spare_ = nullptr;
      return p;
    }
#endif
    return ::operator new(size);
  }
  static void Give(void* p, [[maybe_unused]] size_t size) {
#ifndef __SANITIZE_ADDRESS__
    if (size == sizeof(T) && spare_ == nullptr) {
      spare_ = p;
      return;
    }
#endif
    ::operator delete(p);
  }

 private:
  static inline void* spare_ = nullptr;
};

#endif  // SULVEX_MSGAPI_KEPT_ROOM_H_
