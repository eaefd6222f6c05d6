// The reliable-topic message and its identified form.
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"

#include <utility>

#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace topic {
namespace impl {
namespace reliable {

using serialization::pimpl::SerializationConstants;

// Holds a published payload with its publish time and an optional publisher address, and moves
// them to and from the serialized form. writeData() and readData() must handle the three fields in
// the same order, as the stream is read back by position.
ReliableTopicMessage::ReliableTopicMessage() : publishTime_(0) {}

// Stamps the message with the current time, and takes over both the payload and the address.
ReliableTopicMessage::ReliableTopicMessage(serialization::pimpl::Data payload,
                                           std::unique_ptr<Address> address)
    : publishTime_(util::currentTimeMillis()),
      publisherAddress_(std::move(address)),
      payload_(std::move(payload)) {}

ReliableTopicMessage::~ReliableTopicMessage() {}

int ReliableTopicMessage::getFactoryId() const { return F_ID; }

int ReliableTopicMessage::getClassId() const { return CLASS_ID; }

void ReliableTopicMessage::writeData(serialization::ObjectDataOutput& out) const {
  out.writeLong(publishTime_);
  out.writeObject<Address>(publisherAddress_.get());
  out.writeData(&payload_);
}

void ReliableTopicMessage::readData(serialization::ObjectDataInput& in) {
  publishTime_ = in.readLong();
  // The address is preceded by a type id, and the null id stands for a message without an address;
  // no address bytes follow it, so the payload is next.
  const int addressType = in.readInt();
  if (addressType == SerializationConstants::kTypeNull) {
    publisherAddress_.reset();
  } else {
    // The same check readObject<Address> makes after reading the id itself.
    SerializationConstants().checkClassType(SerializationConstants::kTypeData, addressType);
    // Filled before it replaces the member, so a read that throws frees the new object and leaves
    // the previous address in place.
    std::unique_ptr<Address> address(new Address());
    in.readDataSerializable(address.get());
    publisherAddress_ = std::move(address);
  }
  payload_ = in.readData();
}

}  // namespace reliable
}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane
