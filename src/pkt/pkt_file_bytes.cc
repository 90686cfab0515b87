#include "pkt/pkt_file_bytes.h"

#include <cstring>
#include <utility>

#include "core/platform.h"

void PktFileBytes::Release() {
  room_.reset();
  capacity_ = size_ = 0;
}

void PktFileBytes::Reserve(size_t n) {
  if (n <= capacity_) return;
  // new char[] leaves the bytes uninitialised: they are read into before they are used.
  std::unique_ptr<char[]> room(new char[n]);
  if (size_ > 0) std::memcpy(room.get(), room_.get(), size_);
  room_ = std::move(room);
  capacity_ = n;
}

int PktFileBytes::Read(const std::string& path, int* err_no) {
  size_ = 0;
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kRead, &f, err_no)) return 0;
  // Room for the whole file and one byte more, so that the read that sees the end finds room
  // and nothing is moved; a file that grows meanwhile is read to its new end all the same.
  // Size may move the position: back to the start.
  uint64_t expected = 0;
  if (!f->Size(&expected, nullptr)) expected = 0;
  if (!f->Seek(0, Whence::kSet, err_no)) return 0;
  Reserve(static_cast<size_t>(expected) + 1);
  for (;;) {
    if (size_ == capacity_) Reserve(capacity_ + (capacity_ < 65536 ? 65536 : capacity_));
    const long n = f->Read(room_.get() + size_, capacity_ - size_, err_no);
    if (n < 0) {
      size_ = 0;
      return 0;
    }
    if (n == 0) return 1;
    size_ += static_cast<size_t>(n);
  }
}
