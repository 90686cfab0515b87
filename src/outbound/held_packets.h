#ifndef SULVEX_OUTBOUND_HELD_PACKETS_H_
#define SULVEX_OUTBOUND_HELD_PACKETS_H_

// HeldPackets: the destinations a batch of Saves (Route over one ScanDir) keeps open, each a
// PKT with keep-open on, so that messages to many nodes, in any order, are each written
// without opening the packet and taking the busy flag again. One PKT per destination address
// (it holds the address's busy flag, whatever the flavour). Bounded: when full, the destination
// used least recently is closed first. The owner releases all of them before anything else may
// want a destination or run a program, and at the end of the batch.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "msg/ftn_addr.h"
#include "outbound/pkt.h"

class HeldPackets {
 public:
  // At most `capacity` destinations held at once (at least 1).
  explicit HeldPackets(size_t capacity);
  HeldPackets(const HeldPackets&) = delete;
  HeldPackets& operator=(const HeldPackets&) = delete;

  // The PKT to save a message of flavour to addr with: the one holding that packet open, or
  // one set to addr (when addr is no destination, SetAddress refused it and Save reports
  // Error, as for a PKT of its own).
  PKT& For(const FtnAddr& addr, int flavour);
  // Closes every destination: gathered messages written, packets closed, busy flags removed.
  // 1, or 0 when a gathered write failed (its line written). Every action but Route calls
  // it: with nothing held it costs a test.
  int CloseAll() { return lru_.empty() && index_.empty() ? 1 : CloseEvery(); }
  // How many destinations hold a packet open now.
  size_t HeldCount() const;
  size_t capacity() const { return capacity_; }

  // The bound for a process that may hold open_file_limit files: a quarter of them, at most
  // 1024, at least 1, so that the bases, areas and logs of the run keep room.
  static size_t CapacityFor(long open_file_limit);

 private:
  int CloseEvery();
  struct Entry {
    uint64_t key;
    std::unique_ptr<PKT> pkt;
  };
  static uint64_t KeyOf(const FtnAddr& addr);

  size_t capacity_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
};

#endif  // SULVEX_OUTBOUND_HELD_PACKETS_H_
