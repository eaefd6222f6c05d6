// A distributed object known by its service name and object name.
#include "korvane/client/DistributedObject.h"

namespace korvane {
namespace client {

DistributedObject::DistributedObject(const std::string& serviceName, const std::string& objectName)
    : info_(serviceName, objectName) {}

DistributedObject::~DistributedObject() = default;

const std::string& DistributedObject::getServiceName() const { return info_.getServiceName(); }

const std::string& DistributedObject::getName() const { return info_.getName(); }

void DistributedObject::onDestroy() {}

}  // namespace client
}  // namespace korvane
