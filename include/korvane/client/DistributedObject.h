// A distributed object known by its service name and object name.
#ifndef KORVANE_CLIENT_DISTRIBUTEDOBJECT_H_
#define KORVANE_CLIENT_DISTRIBUTEDOBJECT_H_

#include <string>

#include "korvane/client/IDistributedObject.h"
#include "korvane/client/impl/DistributedObjectInfo.h"

namespace korvane {
namespace client {

class DistributedObject : public IDistributedObject {
 public:
  DistributedObject(const std::string& serviceName, const std::string& objectName);
  ~DistributedObject() override;

  const std::string& getServiceName() const override;
  const std::string& getName() const override;

 protected:
  // Called first by `destroy`; does nothing here.
  virtual void onDestroy();

 private:
  impl::DistributedObjectInfo info_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_DISTRIBUTEDOBJECT_H_
