#ifndef SULVEX_PKT_PKT_FILE_BYTES_H_
#define SULVEX_PKT_PKT_FILE_BYTES_H_

// The bytes of one packet file, read whole. The room is kept from file to file and never
// filled with zeros first: reading a directory of packets costs one copy of each byte.

#include <cstddef>
#include <memory>
#include <string>

class PktFileBytes {
 public:
  PktFileBytes() = default;
  PktFileBytes(const PktFileBytes&) = delete;
  PktFileBytes& operator=(const PktFileBytes&) = delete;

  // Replaces the bytes with those of the file at path. 1, or 0 with *err_no (then empty).
  // Writes no log line.
  int Read(const std::string& path, int* err_no);

  const char* data() const { return room_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Forgets the bytes; the room stays for the next file.
  void clear() { size_ = 0; }
  // Forgets the bytes and gives the room back.
  void Release();

 private:
  static constexpr size_t kFirstRoom = 64 * 1024;

  // At least n bytes of room, keeping the bytes held.
  void Reserve(size_t n);

  std::unique_ptr<char[]> room_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

#endif  // SULVEX_PKT_PKT_FILE_BYTES_H_
