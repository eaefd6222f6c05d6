// MemberAttributeChange: the record of one change of a member's attribute.
#ifndef KORVANE_CLIENT_IMPL_MEMBERATTRIBUTECHANGE_H_
#define KORVANE_CLIENT_IMPL_MEMBERATTRIBUTECHANGE_H_

#include <memory>
#include <string>

#include "korvane/client/MemberAttributeEvent.h"

namespace korvane {
namespace client {
namespace impl {

// Owns its three texts; the getters lend them (null when the record holds none). Not copyable: it owns.
class MemberAttributeChange {
 public:
  // No texts; the operation type is PUT.
  MemberAttributeChange();
  // Takes the three texts over (the caller's pointers are left empty) and copies the operation type.
  MemberAttributeChange(std::unique_ptr<std::string> uuid,
                        const MemberAttributeEvent::MemberAttributeOperationType& operationType,
                        std::unique_ptr<std::string> key, std::unique_ptr<std::string> value);

  MemberAttributeChange(const MemberAttributeChange&) = delete;
  MemberAttributeChange& operator=(const MemberAttributeChange&) = delete;

  // The uuid of the member whose attribute changed.
  const std::string* getUuid() const { return uuid_.get(); }
  MemberAttributeEvent::MemberAttributeOperationType getOperationType() const { return operationType_; }
  const std::string* getKey() const { return key_.get(); }
  // The attribute's new value.
  const std::string* getValue() const { return value_.get(); }

 private:
  std::unique_ptr<std::string> uuid_;
  MemberAttributeEvent::MemberAttributeOperationType operationType_;
  std::unique_ptr<std::string> key_;
  std::unique_ptr<std::string> value_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_MEMBERATTRIBUTECHANGE_H_
