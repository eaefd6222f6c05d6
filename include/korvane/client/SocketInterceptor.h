// Interface of the application objects that see each new socket before the client uses it.
#ifndef KORVANE_CLIENT_SOCKETINTERCEPTOR_H_
#define KORVANE_CLIENT_SOCKETINTERCEPTOR_H_

namespace korvane {
namespace client {

class Socket;

// Borrowed from the configuration; must outlive the client.
class SocketInterceptor {
 public:
  // Called on the connecting thread after the socket connected and before anything is sent on it. An
  // exception fails that connection.
  virtual void onSocketConnected(Socket& connectedSocket) = 0;
  virtual ~SocketInterceptor() = default;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SOCKETINTERCEPTOR_H_
