// Multimap requests (0x02xx) over the cluster's MultiMapStore: values per key, per-key locks and entry
// listeners.
#ifndef KORVANE_TESTMEMBER_SERVICE_MULTIMAPSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_MULTIMAPSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the multimap request types.
void installMultiMapService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MULTIMAPSERVICE_H_
