// Map key operations (put, get, remove, set, locks, entry views, ...) over the cluster's MapStore.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the map key-operation request types.
void installMapService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPSERVICE_H_
