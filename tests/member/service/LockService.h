// Lock requests (0x07xx): re-entrant locks owned by (client, thread id), with leases, forced unlock and
// blocking acquisition parked on the member.
#ifndef KORVANE_TESTMEMBER_SERVICE_LOCKSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_LOCKSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the lock request types; the locks live as long as the dispatcher.
void installLockService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_LOCKSERVICE_H_
