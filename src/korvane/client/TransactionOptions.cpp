// TransactionOptions.
#include "korvane/client/TransactionOptions.h"

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {

// Holds the settings a transaction starts with: unless changed, a timeout of 120 seconds,
// durability 1 and two-phase commit. Setters return the object itself, so calls can be chained,
// and those that check their argument throw before storing, which leaves the old value in place.
TransactionOptions::TransactionOptions()
    : timeout_(120), durability_(1), transactionType_(TransactionType::TWO_PHASE) {}

int TransactionOptions::getTimeout() const { return timeout_; }

// Whole seconds, at least 1: 0 is refused too and does not mean "no limit".
TransactionOptions& TransactionOptions::setTimeout(int timeoutInSeconds) {
  if (timeoutInSeconds <= 0) {
    throw exception::IllegalStateException("TransactionOptions::setTimeout", "Timeout must be positive!");
  }
  timeout_ = timeoutInSeconds;
  return *this;
}

int TransactionOptions::getDurability() const { return durability_; }

// Here 0 is accepted; only negative values throw.
TransactionOptions& TransactionOptions::setDurability(int durability) {
  if (durability < 0) {
    throw exception::IllegalStateException("TransactionOptions::setDurability",
                                           "Durability cannot be negative!");
  }
  durability_ = durability;
  return *this;
}

TransactionType TransactionOptions::getTransactionType() const { return transactionType_; }

TransactionOptions& TransactionOptions::setTransactionType(TransactionType transactionType) {
  transactionType_ = transactionType;
  return *this;
}

}  // namespace client
}  // namespace korvane
