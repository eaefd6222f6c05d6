// Helpers shared by the connection layer's end-to-end suites: member addresses, pings over one connection,
// log capture at a chosen level.
#ifndef KORVANE_TESTS_MEMBER_CONNECTION_CONNECTIONTESTSUPPORT_H_
#define KORVANE_TESTS_MEMBER_CONNECTION_CONNECTIONTESTSUPPORT_H_

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/ClientPingCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/ILogger.h"
#include "member/server/TestCluster.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace test {

constexpr uint16_t kAuthenticationType = 0x0002;
constexpr uint16_t kAddMembershipListenerType = 0x0004;
constexpr uint16_t kGetPartitionsType = 0x0008;
constexpr uint16_t kPingType = 0x000F;

// The client-side address of member `index`.
inline Address memberAddress(testmember::TestCluster& cluster, int index) {
  const testmember::Address address = cluster.address(index);
  return Address(address.host, address.port);
}

// The member-side id of the client's owner connection, -1 when there is none.
inline int ownerConnectionId(testmember::TestCluster& cluster) {
  for (const testmember::ConnectionInfo& c : cluster.connections()) {
    if (c.ownerConnection && c.authenticated) {
      return c.id;
    }
  }
  return -1;
}

// Successful owner authentications the members answered, in order.
inline std::vector<testmember::AuthRecord> ownerAuthentications(testmember::TestCluster& cluster) {
  std::vector<testmember::AuthRecord> owners;
  for (const testmember::AuthRecord& record : cluster.authentications()) {
    if (record.ownerConnection && record.status == 0) {
      owners.push_back(record);
    }
  }
  return owners;
}

// A ping over exactly `connection`; the reply (or the call's exception) within `seconds`.
inline std::unique_ptr<protocol::ClientMessage> pingOn(
    spi::ClientContext& context, const boost::shared_ptr<connection::Connection>& connection,
    long seconds = 10) {
  return context.getInvocationService()
      .invokeOnConnection(protocol::codec::ClientPingCodec::RequestParameters::encode(), connection)
      .get(seconds);
}

// Captures standard output with the logger at `level`; the level returns to INFO afterwards.
class LogCapture {
 public:
  explicit LogCapture(util::LogLevel level = util::FINEST) { util::ILogger::getLogger()->setLogLevel(level); }
  ~LogCapture() { util::ILogger::getLogger()->setLogLevel(util::INFO); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Ends the capture; what was written meanwhile.
  std::string text() { return capture_.text(); }

 private:
  korvane::testing::StdoutCapture capture_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_CONNECTION_CONNECTIONTESTSUPPORT_H_
