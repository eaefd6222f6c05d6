// Address: value, identified form and ordering.
#include "korvane/client/Address.h"

#include <cstring>

#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {

// Holds a host, a port and a type byte, and moves them to and from serialized form. writeData and
// readData must stay mirror images, because the fields are told apart only by their position, and
// addressComparator gives the order in which ClientConfig keeps its address set.
Address::Address(const std::string& host, int32_t port) : host_(host), port_(port), type_(IPV4) {}

Address::Address() : host_("localhost"), port_(0), type_(IPV4) {}

Address::~Address() {}

bool Address::operator==(const Address& other) const {
  return port_ == other.port_ && type_ == other.type_ && host_ == other.host_;
}

int Address::getFactoryId() const { return 0; }

int Address::getClassId() const { return ID; }

void Address::writeData(serialization::ObjectDataOutput& out) const {
  out.writeInt(port_);
  out.writeByte(type_);
  const int length = static_cast<int>(host_.size());
  // The length goes out ahead of the bytes because readData needs it to know how many to take.
  out.writeInt(length);
  out.writeBytes(reinterpret_cast<const korvane::byte*>(host_.data()), static_cast<unsigned int>(length));
}

void Address::readData(serialization::ObjectDataInput& in) {
  port_ = in.readInt();
  type_ = in.readByte();
  const int length = in.readInt();
  if (length > 0) {
    // Byte by byte: a length the input cannot back ends with its IOException, not with a large allocation.
    std::string host;
    for (int i = 0; i < length; ++i) {
      host.push_back(static_cast<char>(in.readByte()));
    }
    // Swapped in only after the last byte has arrived, so a read that throws midway leaves the old
    // host in place.
    host_.swap(host);
  }
}

std::ostream& operator<<(std::ostream& out, const Address& address) {
  return out << "Address[" << address.getHost() << ":" << address.getPort() << "]";
}

// Sorts in descending order: host bytes first, then the longer host, then the higher port. So
// "db2" comes before "db1", and "ab" before "a".
bool addressComparator::operator()(const Address& left, const Address& right) const {
  const std::string& a = left.getHost();
  const std::string& b = right.getHost();
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const int byBytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (byBytes != 0) {
    return byBytes > 0;
  }
  if (a.size() != b.size()) {
    return a.size() > b.size();
  }
  return left.getPort() > right.getPort();
}

}  // namespace client

// Reading an Address through a user serializer registered for its type id.
template void client::serialization::ObjectDataInput::readInternal<client::Address>(int typeId,
                                                                                    client::Address* object);

}  // namespace korvane
