// Transactional map, multimap, queue, set and list requests (0x10xx to 0x14xx). A transaction's writes are
// kept in its workspace, seen by its own reads, applied to the cluster's stores when it commits and dropped
// when it rolls back or times out; requests of unknown or ended transactions are refused (61, 62).
#ifndef KORVANE_TESTMEMBER_SERVICE_TXNCOLLECTIONSSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_TXNCOLLECTIONSSERVICE_H_

#include <memory>

namespace korvane {
namespace testmember {

class Dispatcher;
class TxnWorkspaces;

// Files the handlers of all five kinds over one set of workspaces.
void installTxnCollectionsService(Dispatcher& dispatcher);

// The two halves: maps and multimaps; queues, sets and lists.
void installTxnMapHandlers(Dispatcher& dispatcher, const std::shared_ptr<TxnWorkspaces>& workspaces);
void installTxnCollectionHandlers(Dispatcher& dispatcher, const std::shared_ptr<TxnWorkspaces>& workspaces);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_TXNCOLLECTIONSSERVICE_H_
