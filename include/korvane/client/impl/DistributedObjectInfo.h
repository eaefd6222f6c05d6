// DistributedObjectInfo: a distributed object named by its service name and object name.
#ifndef KORVANE_CLIENT_IMPL_DISTRIBUTEDOBJECTINFO_H_
#define KORVANE_CLIENT_IMPL_DISTRIBUTEDOBJECTINFO_H_

#include <string>

namespace korvane {
namespace client {
namespace impl {

// A plain copyable pair of texts.
class DistributedObjectInfo {
 public:
  // Both texts empty.
  DistributedObjectInfo();
  // Copies both texts.
  DistributedObjectInfo(const std::string& serviceName, const std::string& name);

  const std::string& getServiceName() const { return serviceName_; }
  const std::string& getName() const { return name_; }

 private:
  std::string serviceName_;
  std::string name_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_DISTRIBUTEDOBJECTINFO_H_
