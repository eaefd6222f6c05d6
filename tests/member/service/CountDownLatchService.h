// Count-down latch requests (0x0cxx): a count per name, with awaits that wait parked on the member.
#ifndef KORVANE_TESTMEMBER_SERVICE_COUNTDOWNLATCHSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_COUNTDOWNLATCHSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the latch request types; the latches live as long as the dispatcher.
void installCountDownLatchService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_COUNTDOWNLATCHSERVICE_H_
