// Semaphore requests (0x0dxx): permits per name, with acquisitions that wait parked on the member.
#ifndef KORVANE_TESTMEMBER_SERVICE_SEMAPHORESERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_SEMAPHORESERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the semaphore request types; the semaphores live as long as the dispatcher.
void installSemaphoreService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_SEMAPHORESERVICE_H_
