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
  // Read into the room there is (as large as the largest packet so far): a packet that fits
  // takes one read and the one that sees the end. Only when the room fills up is the file's
  // size asked for, to make room for all of it and one byte more at once.
  if (capacity_ == 0) Reserve(kFirstRoom);
  for (;;) {
    if (size_ == capacity_) {
      uint64_t total = 0;
      // Size may move the position: back to where the reading stands.
      const bool sized = f->Size(&total, nullptr) != 0;
      if (!f->Seek(static_cast<int64_t>(size_), Whence::kSet, err_no)) {
        size_ = 0;
        return 0;
      }
      const size_t doubled = capacity_ * 2;
      Reserve(sized && total >= capacity_ && total + 1 > doubled ? static_cast<size_t>(total) + 1
                                                                 : doubled);
    }
    const long n = f->Read(room_.get() + size_, capacity_ - size_, err_no);
    if (n < 0) {
      size_ = 0;
      return 0;
    }
    if (n == 0) return 1;
    size_ += static_cast<size_t>(n);
  }
}
