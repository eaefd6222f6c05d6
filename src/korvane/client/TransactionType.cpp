// TransactionType.
#include "korvane/client/TransactionType.h"

namespace korvane {
namespace client {

// Wraps the transaction kind as a value that converts to int.
TransactionType::TransactionType(Type value) : value_(value) {}

TransactionType::operator int() const { return value_; }

// Every number other than TWO_PHASE becomes LOCAL, unknown ones included.
void TransactionType::operator=(int value) { value_ = value == TWO_PHASE ? TWO_PHASE : LOCAL; }

}  // namespace client
}  // namespace korvane
