// The reply path without members: the invocation service of a client that starts nothing, and one
// connection over a socket pair whose read handler hands the bytes written to the other end to the service,
// as on a live connection. For unit tests and the protocol fuzzer.
#ifndef KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_
#define KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/socket.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/Socket.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/connection/ReadHandler.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/spi/InvocationService.h"
#include "unit/client/KorvaneClientTestPeer.h"
#include "unit/connection/ConnectionTestPeer.h"
#include "unit/spi/InvocationServiceTestPeer.h"

namespace korvane {
namespace client {
namespace spi {

class OfflineInvocation {
 public:
  // `handler` (borrowed) receives every message the read handler cuts from the delivered bytes; by default
  // the invocation service.
  explicit OfflineInvocation(protocol::IMessageHandler* handler = nullptr)
      : in_(lookup_),
        out_(lookup_),
        client_(KorvaneClientTestPeer::unstarted(config_)),
        handler_(handler != nullptr ? *handler : service()) {
    renewConnection();
    service().start();
  }

  OfflineInvocation(const OfflineInvocation&) = delete;
  OfflineInvocation& operator=(const OfflineInvocation&) = delete;

  spi::ClientContext& context() { return KorvaneClientTestPeer::context(*client_); }
  spi::InvocationService& service() { return context().getInvocationService(); }
  connection::Connection& connection() { return *connection_; }

  // A new connection (with a read handler and message builder of its own) for the bytes delivered from now
  // on; the one before is let go.
  void renewConnection() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      throw exception::IOException("OfflineInvocation", "socketpair failed");
    }
    connection_.reset();
    peer_.reset(new Socket(fds[1]));
    peer_->setBlocking(false);
    connection_ = connection::ConnectionTestPeer::make(
        std::unique_ptr<Socket>(new Socket(fds[0])), in_, out_, handler_, false,
        context().getConnectionManager().getPartialMessageBudget());
    connection_->getSocket().setBlocking(false);
    connection_->setConnectionId(1);
  }

  // A call for `request`, with `handler` (owned, may be null), filed on the connection under a new
  // correlation id as a send files it; nothing is written.
  boost::shared_ptr<connection::CallPromise> file(std::unique_ptr<protocol::ClientMessage> request,
                                                  client::impl::BaseEventHandler* handler = nullptr) {
    boost::shared_ptr<connection::CallPromise> promise = boost::make_shared<connection::CallPromise>();
    promise->setRequest(std::move(request));
    promise->setEventHandler(std::unique_ptr<client::impl::BaseEventHandler>(handler));
    spi::InvocationServiceTestPeer::fileCall(service(), connection_, promise);
    return promise;
  }

  // Writes `bytes` to the connection's peer in pieces of at most `readSize` bytes, and after each piece
  // lets the connection's read handler take what it finds, one receive per readable event: no receive gets
  // more than a piece. False when the read handler refused the stream as malformed and closed the
  // connection (renew it for more).
  bool deliver(const uint8_t* bytes, size_t size, size_t readSize) {
    for (size_t offset = 0; offset < size && connection_->live;) {
      const size_t end = offset + std::min(readSize, size - offset);
      while (offset < end && connection_->live) {
        // Non-blocking: a piece larger than the socket pair holds is sent as it is read.
        offset += static_cast<size_t>(peer_->send(bytes + offset, static_cast<int>(end - offset)));
        readAll();
      }
    }
    return connection_->live;
  }
  bool deliver(const std::vector<uint8_t>& bytes) { return deliver(bytes.data(), bytes.size(), 16384); }

 private:
  class NoConnections : public connection::ConnectionLookup {
   public:
    boost::shared_ptr<connection::Connection> getConnectionIfAvailable(int) override {
      return boost::shared_ptr<connection::Connection>();
    }
  };

  // Read events until nothing more is readable or the connection closed.
  void readAll() {
    while (connection_->live && connection_->getSocket().waitReadable(0)) {
      connection_->getReadHandler().handle();
    }
  }

  NoConnections lookup_;
  connection::InSelector in_;
  connection::OutSelector out_;
  ClientConfig config_;
  std::unique_ptr<KorvaneClient> client_;
  protocol::IMessageHandler& handler_;
  std::unique_ptr<Socket> peer_;
  boost::shared_ptr<connection::Connection> connection_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_
