// Test doors into Connection (a connection over an existing socket whose messages go to a given handler),
// its ReadHandler (the builder) and its WriteHandler (holding the write lock, the bytes left in the send
// buffer).
#ifndef KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_
#define KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ReadHandler.h"
#include "korvane/client/connection/WriteHandler.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace connection {

class ConnectionTestPeer {
 public:
  // Closing the connection reaches neither a connection manager nor an invocation service. Its builders
  // reserve from `budget`, or each from one of its own.
  static boost::shared_ptr<Connection> make(
      std::unique_ptr<Socket> socket, InSelector& in, OutSelector& out, protocol::IMessageHandler& handler,
      bool owner, const std::shared_ptr<protocol::PartialMessageBudget>& budget = nullptr) {
    return boost::shared_ptr<Connection>(new Connection(std::move(socket), in, out, handler, owner, budget));
  }
};

class ReadHandlerTestPeer {
 public:
  static const protocol::ClientMessageBuilder& builder(const ReadHandler& handler) {
    return handler.builder_;
  }
};

class WriteHandlerTestPeer {
 public:
  // Holding the write lock makes every write of another caller join the queue, for the holder to send.
  static void lockWrites(WriteHandler& handler) KORVANE_NO_THREAD_SAFETY_ANALYSIS {
    handler.writeLock_.lock();
  }
  // Lets the lock go as a writing caller does: sends what was queued meanwhile, or hands it over.
  static void releaseWrites(WriteHandler& handler) KORVANE_NO_THREAD_SAFETY_ANALYSIS {
    handler.releaseWrites();
  }
  // Lets the lock go without sending: what was queued meanwhile waits for the write task.
  static void unlockWrites(WriteHandler& handler) KORVANE_NO_THREAD_SAFETY_ANALYSIS {
    handler.writeLock_.unlock();
  }
  // Gathered bytes not yet sent.
  static int32_t bufferedBytes(WriteHandler& handler) KORVANE_NO_THREAD_SAFETY_ANALYSIS {
    return handler.sendEnd_ - handler.sendBegin_;
  }
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_
