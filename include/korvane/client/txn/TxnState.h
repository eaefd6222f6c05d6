// TxnState: the state of a transaction on the client side.
#ifndef KORVANE_CLIENT_TXN_TXNSTATE_H_
#define KORVANE_CLIENT_TXN_TXNSTATE_H_

#include <vector>

namespace korvane {
namespace client {
namespace txn {

// The client's transactions use NOT_STARTED, ACTIVE, COMMITTED, ROLLBACK_PENDING and ROLLED_BACK; the other
// values are never set by the client.
class TxnState {
 public:
  enum State {
    NOT_STARTED = 0,
    ACTIVE = 1,
    PREPARING = 2,
    PREPARED = 3,
    COMMITTING = 4,
    COMMITTED = 5,
    COMMIT_FAILED = 6,
    ROLLBACK_PENDING = 7,
    ROLLED_BACK = 8
  };

  TxnState(State value);  // NOLINT: converts implicitly, like the enumeration it wraps.

  operator int() const;  // NOLINT
  // Stores the state numbered `value` (0 to 8); any other number leaves the state unchanged.
  void operator=(int value);

 private:
  State value_;
  std::vector<State> values_;
};

}  // namespace txn
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TXN_TXNSTATE_H_
