// ReliableTopicImpl: the untyped reliable-topic proxy; it publishes serialized messages into the topic's
// ringbuffer.
#ifndef KORVANE_CLIENT_PROXY_RELIABLETOPICIMPL_H_
#define KORVANE_CLIENT_PROXY_RELIABLETOPICIMPL_H_

#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Ringbuffer.h"
#include "korvane/client/config/ReliableTopicConfig.h"
#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"

namespace korvane {
namespace util {
class ILogger;
}
namespace client {
namespace proxy {

// Made locally (sends nothing); it must not outlive its client. Service "kv:impl:topicService". Any thread
// may publish.
class ReliableTopicImpl : public ProxyImpl {
 public:
  // Shares `ringbuffer` (the topic's ringbuffer proxy) and takes the topic's settings from the client's
  // configuration, which stores the default settings under the name when it has none.
  ReliableTopicImpl(
      const std::string& instanceName, spi::ClientContext* context,
      const boost::shared_ptr<Ringbuffer<topic::impl::reliable::ReliableTopicMessage> >& ringbuffer);
  ~ReliableTopicImpl() override;

  ReliableTopicImpl(const ReliableTopicImpl&) = delete;
  ReliableTopicImpl& operator=(const ReliableTopicImpl&) = delete;

  // Adds a message (published now, no publisher address) carrying a copy of `payload` to the ringbuffer and
  // waits for the member's answer; failures reach the caller, nothing is retried here.
  void publish(const serialization::pimpl::Data& payload);

 protected:
  boost::shared_ptr<Ringbuffer<topic::impl::reliable::ReliableTopicMessage> > ringbuffer_;
  util::ILogger& logger_;
  // Inside the client's configuration: valid for the client's lifetime, read afresh at every use.
  const config::ReliableTopicConfig* config_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_RELIABLETOPICIMPL_H_
