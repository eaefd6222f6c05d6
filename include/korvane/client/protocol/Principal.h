// Principal: the identity an owner connection's authentication granted, sent again by later ones.
#ifndef KORVANE_CLIENT_PROTOCOL_PRINCIPAL_H_
#define KORVANE_CLIENT_PROTOCOL_PRINCIPAL_H_

#include <memory>
#include <string>

namespace korvane {
namespace client {
namespace protocol {

class Principal {
 public:
  // Takes both texts over; either may be empty (absent).
  Principal(std::unique_ptr<std::string> uuid, std::unique_ptr<std::string> ownerUuid);

  Principal(const Principal&) = delete;
  Principal& operator=(const Principal&) = delete;

  // The texts, owned by the principal; null when absent.
  const std::string* getUuid() const { return uuid_.get(); }
  const std::string* getOwnerUuid() const { return ownerUuid_.get(); }

 private:
  std::unique_ptr<std::string> uuid_;
  std::unique_ptr<std::string> ownerUuid_;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_PRINCIPAL_H_
