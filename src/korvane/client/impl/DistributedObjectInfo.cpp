// DistributedObjectInfo: construction.
#include "korvane/client/impl/DistributedObjectInfo.h"

namespace korvane {
namespace client {
namespace impl {

DistributedObjectInfo::DistributedObjectInfo() {}

DistributedObjectInfo::DistributedObjectInfo(const std::string& serviceName, const std::string& name)
    : serviceName_(serviceName), name_(name) {}

}  // namespace impl
}  // namespace client
}  // namespace korvane
