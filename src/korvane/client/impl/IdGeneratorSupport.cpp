// IdGeneratorSupport.
#include "korvane/client/impl/IdGeneratorSupport.h"

#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace impl {

// Hands out ids from blocks: an id is currentBlock_ * BLOCK_SIZE + nextOffset_, and an offset of
// BLOCK_SIZE means used up, so the first newId fetches a block. refillMutex_ is taken before
// stateMutex_, and fetchBlock runs under the former alone.
const int IdGeneratorSupport::BLOCK_SIZE;

IdGeneratorSupport::IdGeneratorSupport() : currentBlock_(-1), nextOffset_(BLOCK_SIZE) {}

int64_t IdGeneratorSupport::newId(const BlockFetch& fetchBlock) {
  for (;;) {
    int64_t id;
    if (tryDraw(&id)) return id;
    util::LockGuard refill(refillMutex_);
    // Another caller may have refilled while this one waited for the mutex.
    if (isUsedUp()) setBlock(fetchBlock(), 0);
  }
}

bool IdGeneratorSupport::init(int64_t id, const CounterSeed& seed) {
  if (id <= 0) return false;
  util::LockGuard refill(refillMutex_);
  // Seeds the counter past the block of id. With id = 2 * BLOCK_SIZE + 5, seed gets 3 and the next
  // id drawn is 2 * BLOCK_SIZE + 6.
  if (!seed(id / BLOCK_SIZE + 1)) return false;
  setBlock(id / BLOCK_SIZE, id % BLOCK_SIZE + 1);
  return true;
}

bool IdGeneratorSupport::tryDraw(int64_t* id) {
  util::LockGuard state(stateMutex_);
  if (nextOffset_ >= BLOCK_SIZE) return false;
  *id = currentBlock_ * BLOCK_SIZE + nextOffset_;
  ++nextOffset_;
  return true;
}

bool IdGeneratorSupport::isUsedUp() {
  util::LockGuard state(stateMutex_);
  return nextOffset_ >= BLOCK_SIZE;
}

void IdGeneratorSupport::setBlock(int64_t block, int64_t nextOffset) {
  util::LockGuard state(stateMutex_);
  currentBlock_ = block;
  nextOffset_ = nextOffset;
}

}  // namespace impl
}  // namespace client
}  // namespace korvane
