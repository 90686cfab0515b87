#include "outbound/held_packets.h"

HeldPackets::HeldPackets(size_t capacity) : capacity_(capacity ? capacity : 1) {}

size_t HeldPackets::CapacityFor(long open_file_limit) {
  constexpr long kMost = 1024;
  long n = open_file_limit / 4;
  if (n > kMost) n = kMost;
  return n < 1 ? 1 : static_cast<size_t>(n);
}

// The numbers are what the destination's file names are made of (unset parts count as 0), so
// one key is one busy flag.
uint64_t HeldPackets::KeyOf(const FtnAddr& addr) {
  return (static_cast<uint64_t>(addr.Zone()) << 48) | (static_cast<uint64_t>(addr.Net()) << 32) |
         (static_cast<uint64_t>(addr.Node()) << 16) | addr.Point();
}

PKT& HeldPackets::For(const FtnAddr& addr, int flavour) {
  const uint64_t key = KeyOf(addr);
  auto found = index_.find(key);
  if (found != index_.end()) {
    if (found->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, found->second);
  } else {
    if (lru_.size() >= capacity_) {
      // The least recently used destination makes room; it holds nothing open afterwards.
      Entry& last = lru_.back();
      last.pkt->Close();
      index_.erase(last.key);
      lru_.pop_back();
    }
    auto pkt = std::make_unique<PKT>();
    pkt->SetKeepOpen(true);
    lru_.push_front(Entry{key, std::move(pkt)});
    index_[key] = lru_.begin();
  }
  PKT& pkt = *lru_.front().pkt;
  if (!pkt.HoldsPacket(addr, flavour)) pkt.SetAddress(addr);
  return pkt;
}

int HeldPackets::CloseEvery() {
  int ok = 1;
  for (Entry& e : lru_) {
    if (!e.pkt->Close()) ok = 0;
  }
  lru_.clear();
  index_.clear();
  return ok;
}

size_t HeldPackets::HeldCount() const {
  size_t n = 0;
  for (const Entry& e : lru_) n += e.pkt->Holding() ? 1 : 0;
  return n;
}
