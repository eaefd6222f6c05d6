// Interface of the objects that choose the member for a request not bound to a partition owner.
#ifndef KORVANE_CLIENT_LOADBALANCER_H_
#define KORVANE_CLIENT_LOADBALANCER_H_

#include "korvane/client/Member.h"

namespace korvane {
namespace client {

class Cluster;

// A user balancer set in the configuration is borrowed and must outlive the client.
class LoadBalancer {
 public:
  // Called once, on the thread that builds the client, after the client started.
  virtual void init(Cluster& cluster) = 0;
  // The member to use next; any thread. May throw IException when no member is known.
  virtual Member next() = 0;
  virtual ~LoadBalancer() = default;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_LOADBALANCER_H_
