// ReliableTopicMessage: one published message as a reliable topic keeps it in its ringbuffer.
#ifndef KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICMESSAGE_H_
#define KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICMESSAGE_H_

#include <cstdint>
#include <memory>

#include "korvane/client/Address.h"
#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace topic {
namespace impl {
namespace reliable {

// Identified form (factory -18, class 2), written and read by members too, big-endian: publish time int64;
// the publisher address as a nested object (type id 0 for none, else -2 and the address's identified
// form); the payload blob as int32 length and its bytes (-1 for an empty payload). Not thread-safe.
class ReliableTopicMessage : public serialization::IdentifiedDataSerializable {
 public:
  static constexpr int F_ID = -18;
  static constexpr int CLASS_ID = 2;

  // For reading: no address, an empty payload, publish time 0 until readData fills it.
  ReliableTopicMessage();
  // Published now (the current time in milliseconds); takes over the payload and the address (the client
  // publishes without one: pass an empty pointer).
  ReliableTopicMessage(serialization::pimpl::Data payload, std::unique_ptr<Address> address);
  ~ReliableTopicMessage() override;

  ReliableTopicMessage(const ReliableTopicMessage&) = delete;
  ReliableTopicMessage& operator=(const ReliableTopicMessage&) = delete;

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Replaces every field. ClassCastException for an address type id other than 0 and -2; the input's
  // IOException when the stream ends early.
  void readData(serialization::ObjectDataInput& in) override;

  int64_t getPublishTime() const { return publishTime_; }
  // Borrowed; null when the message has no publisher address.
  const Address* getPublisherAddress() const { return publisherAddress_.get(); }
  // Borrowed; the published object serialized.
  const serialization::pimpl::Data& getPayload() const { return payload_; }

 private:
  int64_t publishTime_;
  std::unique_ptr<Address> publisherAddress_;
  serialization::pimpl::Data payload_;
};

}  // namespace reliable
}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICMESSAGE_H_
