// Atomic-long requests (0x0axx without functions): a 64-bit value per name, initially 0. The id generator's
// counters are ordinary atomic longs.
#ifndef KORVANE_TESTMEMBER_SERVICE_ATOMICLONGSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_ATOMICLONGSERVICE_H_

namespace korvane {
namespace testmember {

class Dispatcher;

// Files the handlers of the atomic-long request types; the values live as long as the dispatcher.
void installAtomicLongService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_ATOMICLONGSERVICE_H_
