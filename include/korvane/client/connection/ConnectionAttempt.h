// One attempt to connect to a member, whose outcome every caller that needs that member meanwhile shares.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTIONATTEMPT_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTIONATTEMPT_H_

#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace connection {

class Connection;

// The caller that makes the attempt completes it once, on its own thread; the callers that joined wait for
// that and take the same outcome: the same connection, or each a copy of the same failure. Any thread.
class ConnectionAttempt {
 public:
  // `address` names the member in the failure that replaces one that is no IException.
  explicit ConnectionAttempt(const std::string& address);
  ~ConnectionAttempt();

  ConnectionAttempt(const ConnectionAttempt&) = delete;
  ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

  // Counts one more caller that waits for this attempt besides its maker.
  void join();
  int joined();

  // Completes the attempt with its connection, or with what its maker caught, and wakes every waiter. The
  // first completion counts.
  void succeed(const boost::shared_ptr<Connection>& connection);
  void fail(std::exception_ptr error);

  // Waits for the completion (on a library thread a cancellation point) and returns the connection. A failure
  // is thrown as a copy of its own class; one that is no IException (the maker's thread was cancelled, say)
  // as IOException naming the member.
  boost::shared_ptr<Connection> await();

 private:
  const std::string address_;
  util::Mutex mutex_;
  util::ConditionVariable completed_;
  bool done_ KORVANE_GUARDED_BY(mutex_);
  bool failed_ KORVANE_GUARDED_BY(mutex_);
  int joined_ KORVANE_GUARDED_BY(mutex_);
  boost::shared_ptr<Connection> connection_ KORVANE_GUARDED_BY(mutex_);
  // The attempt's own copy of an IException failure (empty for another kind), never thrown itself: each
  // waiter raises a copy of it.
  std::exception_ptr error_ KORVANE_GUARDED_BY(mutex_);
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTIONATTEMPT_H_
