// Interface of every distributed object the client offers.
#ifndef KORVANE_CLIENT_IDISTRIBUTEDOBJECT_H_
#define KORVANE_CLIENT_IDISTRIBUTEDOBJECT_H_

#include <string>

namespace korvane {
namespace client {

class IDistributedObject {
 public:
  virtual const std::string& getServiceName() const = 0;
  virtual const std::string& getName() const = 0;
  // Destroys the object in the cluster; the local value stays usable.
  virtual void destroy() = 0;
  virtual ~IDistributedObject() = default;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IDISTRIBUTEDOBJECT_H_
