// TransactionOptions: time-out, durability and type of the transactions of one TransactionContext.
#ifndef KORVANE_CLIENT_TRANSACTIONOPTIONS_H_
#define KORVANE_CLIENT_TRANSACTIONOPTIONS_H_

#include "korvane/client/TransactionType.h"

namespace korvane {
namespace client {

// A plain value; setters return the options so that calls chain, and a refused value leaves them unchanged.
class TransactionOptions {
 public:
  // Time-out 120 s, durability 1, type TWO_PHASE.
  TransactionOptions();

  // Seconds from begin until the transaction may no longer commit (sent in milliseconds).
  int getTimeout() const;
  // IllegalStateException ("TransactionOptions::setTimeout", "Timeout must be positive!") for 0 or less.
  TransactionOptions& setTimeout(int timeoutInSeconds);

  int getDurability() const;
  // IllegalStateException ("TransactionOptions::setDurability", "Durability cannot be negative!").
  TransactionOptions& setDurability(int durability);

  TransactionType getTransactionType() const;
  TransactionOptions& setTransactionType(TransactionType transactionType);

 private:
  int timeout_;
  int durability_;
  TransactionType transactionType_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONOPTIONS_H_
