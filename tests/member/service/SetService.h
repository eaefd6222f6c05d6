// Set requests (0x06xx) over the cluster's SetStore, with item events to the set's registrations.
#ifndef KORVANE_TESTMEMBER_SERVICE_SETSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_SETSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the set request types.
void installSetService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_SETSERVICE_H_
