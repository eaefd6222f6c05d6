// Transaction requests (0x17xx): create, commit and rollback over the cluster's TransactionStore.
#ifndef KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSERVICE_H_

#include <string>

#include "member/service/TransactionStore.h"

namespace korvane {
namespace testmember {

class Dispatcher;
class RequestContext;

// Files the handlers of the transaction request types.
void installTransactionService(Dispatcher& dispatcher);

// Answers a refused status with its error (61 not active or unknown, 62 timed out, 29 wrong thread); false
// when the status is kOk and nothing was sent. For the transactional data-structure handlers too.
bool replyTransactionRefusal(RequestContext& ctx, TxnStatus status, const std::string& transactionId);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSERVICE_H_
