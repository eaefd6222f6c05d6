// The reply path without sockets or members: the invocation service of a client that starts nothing, one
// connection that is never connected, and the message builder that hands that connection's bytes to the
// service, as its read handler does. For unit tests and the protocol fuzzer.
#ifndef KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_
#define KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/ByteBuffer.h"
#include "unit/client/KorvaneClientTestPeer.h"
#include "unit/spi/InvocationServiceTestPeer.h"

namespace korvane {
namespace client {
namespace spi {

class OfflineInvocation {
 public:
  // `handler` (borrowed) receives every message cut from the delivered bytes; by default the invocation
  // service.
  explicit OfflineInvocation(protocol::IMessageHandler* handler = nullptr)
      : in_(lookup_),
        out_(lookup_),
        client_(KorvaneClientTestPeer::unstarted(config_)),
        connection_(
            boost::make_shared<connection::Connection>(Address("127.0.0.1", 1), context(), in_, out_, false)),
        handler_(handler != nullptr ? *handler : service()) {
    connection_->setConnectionId(1);
    service().start();
  }

  OfflineInvocation(const OfflineInvocation&) = delete;
  OfflineInvocation& operator=(const OfflineInvocation&) = delete;

  spi::ClientContext& context() { return KorvaneClientTestPeer::context(*client_); }
  spi::InvocationService& service() { return context().getInvocationService(); }
  connection::Connection& connection() { return *connection_; }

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

  // Feeds `bytes` to a new message builder in reads of at most `readSize` bytes, as the read handler does:
  // into the read buffer, or straight into a frame that misses at least the buffer's size. False when the
  // stream was refused as malformed (the read handler would close the connection).
  bool deliver(const uint8_t* bytes, size_t size, size_t readSize) {
    util::ByteBuffer buffer(readBuffer_.data(), static_cast<uint32_t>(readBuffer_.size()));
    protocol::ClientMessageBuilder builder(handler_, *connection_);
    try {
      for (size_t offset = 0; offset < size;) {
        if (buffer.position() == 0 && builder.bytesMissing() >= static_cast<int32_t>(buffer.capacity())) {
          int32_t room = 0;
          korvane::byte* space = builder.frameSpace(&room);
          const size_t n = std::min({readSize, size - offset, static_cast<size_t>(room)});
          std::memcpy(space, bytes + offset, n);
          offset += n;
          builder.onFrameBytes(static_cast<int32_t>(n));
          continue;
        }
        const size_t n = std::min({readSize, size - offset, static_cast<size_t>(buffer.remaining())});
        std::memcpy(buffer.ix(), bytes + offset, n);
        buffer.safeIncrementPosition(static_cast<uint32_t>(n));
        offset += n;
        buffer.flip();
        while (buffer.hasRemaining() && builder.onData(buffer)) {
        }
        if (buffer.hasRemaining()) {
          buffer.compact();
        } else {
          buffer.clear();
        }
      }
    } catch (exception::IException&) {
      return false;
    }
    return true;
  }
  bool deliver(const std::vector<uint8_t>& bytes) { return deliver(bytes.data(), bytes.size(), 16384); }

 private:
  class NoConnections : public connection::ConnectionLookup {
   public:
    boost::shared_ptr<connection::Connection> getConnectionIfAvailable(int) override {
      return boost::shared_ptr<connection::Connection>();
    }
  };

  NoConnections lookup_;
  connection::InSelector in_;
  connection::OutSelector out_;
  ClientConfig config_;
  std::unique_ptr<KorvaneClient> client_;
  boost::shared_ptr<connection::Connection> connection_;
  protocol::IMessageHandler& handler_;
  std::vector<uint8_t> readBuffer_ = std::vector<uint8_t>(16384);
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_SPI_OFFLINEINVOCATION_H_
