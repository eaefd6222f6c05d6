// Address: one endpoint of the cluster (host text and port), and the one ordering of addresses.
#ifndef KORVANE_CLIENT_ADDRESS_H_
#define KORVANE_CLIENT_ADDRESS_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"

namespace korvane {
namespace client {

// A copyable value. Its identified form (factory 0, class 1) is, big-endian: port int32, type byte, host
// byte length int32, the host bytes. The client protocol carries addresses differently (AddressCodec).
class Address : public serialization::IdentifiedDataSerializable {
 public:
  static constexpr int ID = 1;
  static constexpr uint8_t IPV4 = 4;
  static constexpr uint8_t IPV6 = 6;

  // Copies the host; type IPV4.
  Address(const std::string& host, int32_t port);
  // A placeholder to assign or read into: host "localhost", port 0, type IPV4.
  Address();
  Address(const Address&) = default;
  Address& operator=(const Address&) = default;
  ~Address() override;

  const std::string& getHost() const { return host_; }
  int32_t getPort() const { return port_; }
  uint8_t getType() const { return type_; }

  // Same port, same type byte and byte-for-byte the same host.
  bool operator==(const Address& other) const;
  bool operator!=(const Address& other) const { return !(*this == other); }

  int getFactoryId() const override;  // 0
  int getClassId() const override;    // ID
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Reads port, type and the host length; a length above 0 is followed by that many host bytes, which
  // replace the host; a length of 0 or below leaves the host as it was. The input's IOException passes.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string host_;
  int32_t port_;
  uint8_t type_;
};

// "Address[" host ":" port "]".
std::ostream& operator<<(std::ostream& out, const Address& address);

// Orders the greater address first: host texts compared as unsigned bytes (at the first difference the
// greater byte, else the longer text, goes first), then the greater port. The type byte takes no part, so
// two addresses with the same host and port are one key of an ordered set or map.
struct addressComparator {
  bool operator()(const Address& left, const Address& right) const;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADDRESS_H_
