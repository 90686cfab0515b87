#include "core/write_barrier.h"

#include <algorithm>
#include <vector>

#include "core/platform.h"

namespace {

struct Group {
  std::vector<BarrierMember*> members;
  int writes = 0;           // messages written since the last barrier
  int64_t first_write = 0;  // MonotonicMillis of the first of them
  bool running = false;     // inside WriteBarrier (members may join or write meanwhile)
  bool last_synced = true;  // the last barrier's syncs all succeeded
};

Group& TheGroup() {
  static Group* const group = new Group;  // never destroyed: bases may leave at exit
  return *group;
}

}  // namespace

void JoinBarrier(BarrierMember* m) {
  std::vector<BarrierMember*>& v = TheGroup().members;
  if (std::find(v.begin(), v.end(), m) == v.end()) v.push_back(m);
}

void LeaveBarrier(BarrierMember* m) {
  std::vector<BarrierMember*>& v = TheGroup().members;
  v.erase(std::remove(v.begin(), v.end(), m), v.end());
}

bool WritesPending() { return TheGroup().writes > 0; }

bool LastBarrierSynced() { return TheGroup().last_synced; }

int CountWrite() {
  Group& g = TheGroup();
  const int64_t now = Os().MonotonicMillis();
  if (g.writes++ == 0) g.first_write = now;
  if (g.running) return 1;
  if (g.writes >= kBarrierMessages || now - g.first_write >= kBarrierMillis) {
    return WriteBarrier();
  }
  return 1;
}

void ForgetBarrier() {
  Group& g = TheGroup();
  g.members.clear();
  g.writes = 0;
  g.running = true;  // for good: the process is ending
}

int WriteBarrier() {
  Group& g = TheGroup();
  if (g.running || g.members.empty()) {
    if (!g.running) {
      g.writes = 0;
      g.last_synced = true;
    }
    return 1;
  }
  g.running = true;
  // Members taken out first: whatever joins while they finish waits for the next barrier.
  std::vector<BarrierMember*> members;
  members.swap(g.members);
  g.writes = 0;
  int ok = 1;
  for (BarrierMember* m : members) {
    if (!m->SyncWrites()) ok = 0;
  }
  g.last_synced = ok != 0;
  for (BarrierMember* m : members) {
    if (!m->FinishRemovals(ok != 0)) ok = 0;
  }
  g.running = false;
  return ok;
}
