// Client-level requests: authentication, membership registration, partition table, ping, destroy proxy.
#ifndef KORVANE_TESTMEMBER_SERVICE_CLIENTSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_CLIENTSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the client-level request types.
void installClientService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_CLIENTSERVICE_H_
