// TxnState.
#include "korvane/client/txn/TxnState.h"

#include <cstddef>

namespace korvane {
namespace client {
namespace txn {

// Wraps a transaction state that converts to int and can be assigned from one.
TxnState::TxnState(State value)
    : value_(value), values_{NOT_STARTED, ACTIVE,        PREPARING,        PREPARED,   COMMITTING,
                             COMMITTED,   COMMIT_FAILED, ROLLBACK_PENDING, ROLLED_BACK} {}

TxnState::operator int() const { return value_; }

void TxnState::operator=(int value) {
  // The number is an index into values_: 1 gives ACTIVE, while -1 or one past the end leaves the
  // state unchanged.
  if (value >= 0 && static_cast<std::size_t>(value) < values_.size())
    value_ = values_[static_cast<std::size_t>(value)];
}

}  // namespace txn
}  // namespace client
}  // namespace korvane
