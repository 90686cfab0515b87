#ifndef SULVEX_CORE_WRITE_BARRIER_H_
#define SULVEX_CORE_WRITE_BARRIER_H_

// Group commit. Stores write new files without waiting for each to reach the disk; a removal
// made while such writes are pending is only a step aside (the file kept under a hidden name).
// The barrier makes all pending writes durable at once and then carries out the removals, or,
// when a write cannot be made durable, undoes them, so that no message is ever deleted before
// its copy is safe. A crash before the barrier leaves duplicates at worst, never a loss.
//
// The barrier runs after kBarrierMessages written messages or kBarrierMillis since the first
// unsynced one, and whenever the program is about to depend on what it wrote: before an
// external program runs, at the end of each ScanDir and on its failure, before the semaphore
// is released, and before a base lists its directory again.

#include <cstdint>

inline constexpr int kBarrierMessages = 256;
inline constexpr int64_t kBarrierMillis = 250;

// A store with writes or removals waiting for the barrier.
class BarrierMember {
 public:
  virtual ~BarrierMember() = default;
  // Makes the writes since the last barrier durable: 1, or 0 after the failure line.
  virtual int SyncWrites() = 0;
  // After every member synced (`synced`) or one failed: carries out the removals that waited,
  // or gives the files their names back. 1, or 0 after the failure line.
  virtual int FinishRemovals(bool synced) = 0;
};

// m has work for the next barrier (joining twice is joining once).
void JoinBarrier(BarrierMember* m);
// m goes away: it leaves the group without a barrier (run one first if it has work).
void LeaveBarrier(BarrierMember* m);
// Whether any write waits for the barrier (a removal must then step aside).
bool WritesPending();
// One message was written unsynced by a member that joined: runs the barrier when enough have
// gathered or enough time has passed. The barrier's result, or 1.
int CountWrite();
// Runs the barrier now: 1 (also when nothing waited), or 0 after the failure lines.
int WriteBarrier();
// Whether the last barrier made every waiting write durable (when it failed, only some of
// its removals may have).
bool LastBarrierSynced();
// The crash path: forgets what waits, so that no barrier runs on possibly broken data.
void ForgetBarrier();

#endif  // SULVEX_CORE_WRITE_BARRIER_H_
