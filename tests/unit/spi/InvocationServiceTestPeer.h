// The narrow door to the invocation service's call tables for tests.
#ifndef KORVANE_TESTS_UNIT_SPI_INVOCATIONSERVICETESTPEER_H_
#define KORVANE_TESTS_UNIT_SPI_INVOCATIONSERVICETESTPEER_H_

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/spi/InvocationService.h"

namespace korvane {
namespace client {
namespace spi {

class InvocationServiceTestPeer {
 public:
  // Files the promise on `connection` under a new correlation id, as a send does, without writing it (and
  // in the event-handler table too when it has a handler). False, with nothing filed, on a closed service.
  static bool fileCall(InvocationService& service,
                       const boost::shared_ptr<connection::Connection>& connection,
                       const boost::shared_ptr<connection::CallPromise>& promise) {
    return service.registerCall(connection, promise);
  }
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_SPI_INVOCATIONSERVICETESTPEER_H_
