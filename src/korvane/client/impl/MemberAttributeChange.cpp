// MemberAttributeChange.
#include "korvane/client/impl/MemberAttributeChange.h"

#include <utility>

namespace korvane {
namespace client {
namespace impl {

// The record leaves the type unset; PUT keeps the field from being read uninitialized.
MemberAttributeChange::MemberAttributeChange() : operationType_(MemberAttributeEvent::PUT) {}

MemberAttributeChange::MemberAttributeChange(
    std::unique_ptr<std::string> uuid,
    const MemberAttributeEvent::MemberAttributeOperationType& operationType, std::unique_ptr<std::string> key,
    std::unique_ptr<std::string> value)
    : uuid_(std::move(uuid)), operationType_(operationType), key_(std::move(key)), value_(std::move(value)) {}

}  // namespace impl
}  // namespace client
}  // namespace korvane
