// The untyped reliable-topic proxy.
#include "korvane/client/proxy/ReliableTopicImpl.h"

#include <memory>
#include <vector>

#include "korvane/client/Address.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {
namespace proxy {

using topic::impl::reliable::ReliableTopicMessage;

// Publishes already serialized payloads by appending them to the ringbuffer given at construction;
// no request is encoded in these methods. publish wraps the payload in a ReliableTopicMessage and
// adds it, while the topic's settings are looked up once, by instance name, in the client config.
ReliableTopicImpl::ReliableTopicImpl(const std::string& instanceName, spi::ClientContext* context,
                                     const boost::shared_ptr<Ringbuffer<ReliableTopicMessage> >& ringbuffer)
    : ProxyImpl("kv:impl:topicService", instanceName, context),
      ringbuffer_(ringbuffer),
      logger_(*util::ILogger::getLogger()),
      config_(context->getClientConfig().getReliableTopicConfig(instanceName)) {}

ReliableTopicImpl::~ReliableTopicImpl() {}

void ReliableTopicImpl::publish(const serialization::pimpl::Data& payload) {
  // A Data is move-only: the message gets its own copy of the bytes.
  const korvane::byte* bytes = payload.bytes();
  // A null bytes() gives a Data over a null vector pointer, so no pointer range is formed from
  // null. Otherwise exactly totalSize() bytes are copied: a size of 12 copies bytes[0] to
  // bytes[11].
  serialization::pimpl::Data copy(
      bytes == nullptr ? std::unique_ptr<std::vector<korvane::byte> >()
                       : std::unique_ptr<std::vector<korvane::byte> >(
                             new std::vector<korvane::byte>(bytes, bytes + payload.totalSize())));
  ReliableTopicMessage message(std::move(copy), std::unique_ptr<Address>());
  ringbuffer_->add(message);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
