// TransactionType: the commit protocol a transaction asks the cluster for.
#ifndef KORVANE_CLIENT_TRANSACTIONTYPE_H_
#define KORVANE_CLIENT_TRANSACTIONTYPE_H_

namespace korvane {
namespace client {

class TransactionType {
 public:
  enum Type { TWO_PHASE = 1, LOCAL = 2 };

  TransactionType(Type value);  // NOLINT: converts implicitly, like the enumeration it wraps.

  operator int() const;  // NOLINT
  // Stores TWO_PHASE for 1 and LOCAL for any other number.
  void operator=(int value);

 private:
  Type value_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONTYPE_H_
