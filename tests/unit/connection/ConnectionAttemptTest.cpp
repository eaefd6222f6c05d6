// A connection attempt shared by several callers: every waiter takes the one outcome, a failure as its own
// class, a failure of another kind as IOException, the first completion counts, a cancelled waiter unwinds,
// and completions racing waiters that come before and after them.
#include "korvane/client/connection/ConnectionAttempt.h"

#include <sys/socket.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Thread.h"
#include "unit/connection/SocketPairConnection.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

const char* const kAddress = "Address[10.0.0.1:5701]";

// Connections that are only compared, never used.
class ConnectionAttemptTest : public ::testing::Test {
 protected:
  ConnectionAttemptTest() : in_(lookup_), out_(lookup_) {}

  boost::shared_ptr<Connection> newConnection() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      ADD_FAILURE() << "socketpair failed";
      return boost::shared_ptr<Connection>();
    }
    peers_.emplace_back(new Socket(fds[1]));
    return ConnectionTestPeer::make(std::unique_ptr<Socket>(new Socket(fds[0])), in_, out_, collector_,
                                    false);
  }

  static std::exception_ptr errorOf(const std::function<void()>& raise) {
    try {
      raise();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  }

  fixture::NoConnections lookup_;
  InSelector in_;
  OutSelector out_;
  fixture::Collector collector_;
  std::vector<std::unique_ptr<Socket> > peers_;
};

// What `await` gave one waiter.
struct Taken {
  boost::shared_ptr<Connection> connection;
  bool authentication = false;  // the class of the failure was kept
  bool io = false;
  std::string source;
  std::string message;
};

Taken take(ConnectionAttempt& attempt) {
  Taken taken;
  try {
    taken.connection = attempt.await();
  } catch (exception::AuthenticationException& e) {
    taken.authentication = true;
    taken.source = e.getSource();
    taken.message = e.getMessage();
  } catch (exception::IOException& e) {
    taken.io = true;
    taken.source = e.getSource();
    taken.message = e.getMessage();
  } catch (exception::IException& e) {
    taken.source = e.getSource();
    taken.message = e.getMessage();
  }
  return taken;
}

TEST_F(ConnectionAttemptTest, EveryWaiterTakesTheOneOutcome) {
  const int kWaiters = 4;
  const boost::shared_ptr<Connection> made = newConnection();
  struct Case {
    const char* name;
    std::function<void(ConnectionAttempt&)> complete;
    std::function<void(const Taken&)> check;
  };
  const std::vector<Case> cases = {
      {"success", [&](ConnectionAttempt& a) { a.succeed(made); },
       [&](const Taken& t) { EXPECT_EQ(made, t.connection); }},
      {"failure keeps its class",
       [](ConnectionAttempt& a) {
         a.fail(errorOf([] { throw exception::AuthenticationException("src", "Invalid credentials!"); }));
       },
       [](const Taken& t) {
         EXPECT_TRUE(t.authentication);
         EXPECT_EQ("src", t.source);
         EXPECT_EQ("Invalid credentials!", t.message);
       }},
      {"another thread's cancellation",
       [](ConnectionAttempt& a) { a.fail(errorOf([] { throw util::ThreadCancelled(); })); },
       [](const Taken& t) {
         EXPECT_TRUE(t.io);
         EXPECT_EQ("ConnectionManager::getOrConnectResolved", t.source);
         EXPECT_NE(std::string::npos, t.message.find(kAddress)) << t.message;
       }},
      {"a fault that is no IException",
       [](ConnectionAttempt& a) { a.fail(errorOf([] { throw std::runtime_error("no memory"); })); },
       [](const Taken& t) { EXPECT_TRUE(t.io); }},
      {"the first completion counts",
       [&](ConnectionAttempt& a) {
         a.succeed(made);
         a.fail(errorOf([] { throw exception::IOException("src", "late"); }));
         a.succeed(boost::shared_ptr<Connection>());
       },
       [&](const Taken& t) { EXPECT_EQ(made, t.connection); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionAttempt attempt(kAddress);
    std::vector<Taken> taken(kWaiters + 1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      attempt.join();
      waiters.emplace_back([&, i] { taken[static_cast<size_t>(i)] = take(attempt); });
    }
    EXPECT_EQ(kWaiters, attempt.joined());
    c.complete(attempt);
    for (std::thread& w : waiters) w.join();
    // A waiter that comes after the completion takes the same.
    taken[kWaiters] = take(attempt);
    for (const Taken& t : taken) c.check(t);
  }
}

void awaitForEver(util::ThreadArgs& args) {
  ConnectionAttempt* attempt = static_cast<ConnectionAttempt*>(args.firstArg);
  std::atomic<bool>* unwound = static_cast<std::atomic<bool>*>(args.secondArg);
  try {
    attempt->await();
  } catch (util::ThreadCancelled&) {
    *unwound = true;
    throw;
  }
}

TEST_F(ConnectionAttemptTest, CancelledLibraryThreadStopsWaiting) {
  ConnectionAttempt attempt(kAddress);
  std::atomic<bool> unwound(false);
  util::Thread waiter("kv.test", awaitForEver, &attempt, &unwound);
  ASSERT_TRUE(waiter.isStarted());
  waiter.cancel();
  ASSERT_TRUE(waiter.join());
  EXPECT_TRUE(unwound);
}

// Completion (success or failure) races waiters that join before it and take the outcome after it. The maker
// fails from inside its own handler and reads its exception afterwards, as a caller of the connection
// manager does, and whichever thread lets go of the attempt last frees it.
TEST_F(ConnectionAttemptTest, CompletionRacesWaiters) {
  const int kRounds = 300;
  const int kWaiters = 6;
  const boost::shared_ptr<Connection> made = newConnection();
  for (int round = 0; round < kRounds; ++round) {
    const bool succeeds = round % 2 == 0;
    boost::shared_ptr<ConnectionAttempt> attempt(new ConnectionAttempt(kAddress));
    std::atomic<int> ready(0);
    std::vector<Taken> taken(kWaiters);
    std::string makerMessage;
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
      attempt->join();
      threads.emplace_back([&taken, &ready, attempt, i] {
        ready.fetch_add(1);
        taken[static_cast<size_t>(i)] = take(*attempt);
      });
    }
    threads.emplace_back([&ready, &makerMessage, attempt, succeeds, made]() mutable {
      while (ready.load() < kWaiters / 2) {
        std::this_thread::yield();
      }
      if (succeeds) {
        attempt->succeed(made);
        return;
      }
      try {
        try {
          throw exception::AuthenticationException("src", "refused");
        } catch (...) {
          attempt->fail(std::current_exception());
          // The maker lets go of the attempt before its caller reads the exception.
          attempt.reset();
          throw;
        }
      } catch (exception::IException& e) {
        makerMessage = e.getMessage();
      }
    });
    attempt.reset();
    for (std::thread& t : threads) t.join();
    if (!succeeds) {
      ASSERT_EQ("refused", makerMessage);
    }
    for (const Taken& t : taken) {
      if (succeeds) {
        ASSERT_EQ(made, t.connection) << "round " << round;
      } else {
        ASSERT_TRUE(t.authentication) << "round " << round;
        ASSERT_EQ("refused", t.message);
      }
    }
  }
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
