// Map-wide, query, bulk, interceptor and entry-listener requests of the test member's maps.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPQUERYSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPQUERYSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers; installMapService calls it.
void installMapQueryService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPQUERYSERVICE_H_
