// IdGeneratorSupport: the block of ids an id generator and its copies hand out locally, and its refill.
#ifndef KORVANE_CLIENT_IMPL_IDGENERATORSUPPORT_H_
#define KORVANE_CLIENT_IMPL_IDGENERATORSUPPORT_H_

#include <cstdint>
#include <functional>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace impl {

// Block b covers the ids b * BLOCK_SIZE to b * BLOCK_SIZE + BLOCK_SIZE - 1, all in 64 bits. The current block
// and the next offset change together under one mutex, so an id never joins an offset of one block with the
// number of another, and no id is handed out twice. Refills and seeding are serialized by a second mutex,
// held across the cluster request they make. Thread-safe.
class IdGeneratorSupport {
 public:
  static const int BLOCK_SIZE = 1000;

  // Fetches the number of the next block from the cluster counter (its get-and-increment).
  typedef std::function<int64_t()> BlockFetch;
  // Compare-and-set of the cluster counter from 0 to the given value; true when it swapped.
  typedef std::function<bool(int64_t)> CounterSeed;

  // No block yet: the first id fetches one.
  IdGeneratorSupport();

  IdGeneratorSupport(const IdGeneratorSupport&) = delete;
  IdGeneratorSupport& operator=(const IdGeneratorSupport&) = delete;

  // The next id of the current block; when the block is used up, one caller fetches the next block (the
  // others wait for it) and every caller draws again. A failing fetch passes to its caller and changes
  // nothing.
  int64_t newId(const BlockFetch& fetchBlock) KORVANE_EXCLUDES(refillMutex_, stateMutex_);

  // When id > 0: seeds the counter with id / BLOCK_SIZE + 1 and, when that succeeded, makes id + 1 the next
  // id here. Returns whether it succeeded; false without calling `seed` when id <= 0.
  bool init(int64_t id, const CounterSeed& seed) KORVANE_EXCLUDES(refillMutex_, stateMutex_);

 private:
  // True with the id when the current block has one left.
  bool tryDraw(int64_t* id) KORVANE_EXCLUDES(stateMutex_);
  bool isUsedUp() KORVANE_EXCLUDES(stateMutex_);
  void setBlock(int64_t block, int64_t nextOffset) KORVANE_EXCLUDES(stateMutex_);

  util::Mutex refillMutex_;
  util::Mutex stateMutex_;
  int64_t currentBlock_ KORVANE_GUARDED_BY(stateMutex_);
  int64_t nextOffset_ KORVANE_GUARDED_BY(stateMutex_);
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_IDGENERATORSUPPORT_H_
