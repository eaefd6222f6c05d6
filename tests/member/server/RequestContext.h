// One received request on its way to an answer: what handlers, overrides and lockstep tests work with.
#ifndef KORVANE_TESTMEMBER_SERVER_REQUESTCONTEXT_H_
#define KORVANE_TESTMEMBER_SERVER_REQUESTCONTEXT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "member/server/FaultRule.h"
#include "member/wire/Frame.h"
#include "member/wire/PayloadReader.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

class MemberConnection;
class TestCluster;

// Shared (handlers may keep it to answer later, from any thread). The first reply counts: later ones are
// reported as member errors. The fault reaction chosen on arrival is applied to the reply.
class RequestContext : public std::enable_shared_from_this<RequestContext> {
 public:
  RequestContext(TestCluster& cluster, std::shared_ptr<MemberConnection> connection, Frame request,
                 std::optional<FaultRule> reaction);

  const Frame& request() const { return request_; }
  uint16_t type() const { return request_.type; }
  int64_t correlationId() const { return request_.correlationId; }
  int member() const;
  int connectionId() const;
  std::string clientUuid() const;
  MemberConnection& connection() { return *connection_; }
  std::shared_ptr<MemberConnection> connectionPtr() { return connection_; }
  TestCluster& cluster() { return cluster_; }

  // Decodes the request with a generated request struct; throws MalformedFrame.
  template <typename Request>
  Request decode() const {
    PayloadReader in(request_.payload.data(), request_.payload.size());
    return Request::decode(in);
  }

  // Replies with a generated response struct.
  template <typename Response>
  void reply(const Response& r) {
    replyFrame(Frame::of(r, request_.correlationId));
  }
  void replyPayload(uint16_t type, Bytes payload);
  // Sends this frame as the reply (its correlation id is left as given).
  void replyFrame(Frame frame);
  // Sends an event the request brings about (shaped by a reaction that targets the first event).
  void sendEvent(Frame event);
  // Error 109 with the class name that belongs to the code and the given message.
  void replyError(int32_t code, const std::string& message = "");
  void replyError(const ErrorInfo& error);
  // Runs the member's own handler for this request (for overrides that only add to it).
  void replyDefault();
  // Marks the request as answered without sending anything.
  void drop();
  // Tells the dispatcher that the answer comes later (a parked operation).
  void defer() { deferred_ = true; }
  bool deferred() const { return deferred_.load(); }
  bool answered() const { return answered_.load(); }

 private:
  TestCluster& cluster_;
  std::shared_ptr<MemberConnection> connection_;
  Frame request_;
  // Applies the reaction to a frame and sends the result.
  void sendShaped(Frame frame);

  std::optional<FaultRule> reaction_;
  std::atomic<bool> answered_{false};
  std::atomic<bool> eventShaped_{false};
  std::atomic<bool> deferred_{false};
};

using Handler = std::function<void(RequestContext&)>;

// Class name that a member reports for an error code ("UndefinedError<code>" outside the known table).
std::string errorClassName(int32_t code);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_REQUESTCONTEXT_H_
