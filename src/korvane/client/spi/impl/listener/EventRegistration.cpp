// The client's record of one listener registration.
#include "korvane/client/spi/impl/listener/EventRegistration.h"

#include <utility>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/IAddListenerCodec.h"
#include "korvane/client/protocol/codec/IRemoveListenerCodec.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {
namespace listener {

// Tracks one listener's registration on a member across sends, replies and removal. applyReply()
// takes over the id, correlation id and address a member reports, until beginRemoval() marks the
// registration as going away; after that a reply can just ask for another removal. beginRemoval()
// must run before encodeRemoval(), since it supplies the codec that builds the request. One mutex
// guards the changing fields, and the getters return copies, or pointers in the case of the
// promise and the handler.
EventRegistration::EventRegistration(int64_t correlationId, const Address& memberAddress,
                                     std::unique_ptr<protocol::codec::IAddListenerCodec> addCodec)
    : correlationId_(correlationId),
      memberAddress_(memberAddress),
      addCodec_(std::move(addCodec)),
      removing_(false),
      handler_(nullptr) {}

EventRegistration::~EventRegistration() = default;

int64_t EventRegistration::getCorrelationId() {
  util::LockGuard guard(lock_);
  return correlationId_;
}

void EventRegistration::setCorrelationId(int64_t correlationId) {
  util::LockGuard guard(lock_);
  correlationId_ = correlationId;
}

Address EventRegistration::getMemberAddress() {
  util::LockGuard guard(lock_);
  return memberAddress_;
}

void EventRegistration::setMemberAddress(const Address& address) {
  util::LockGuard guard(lock_);
  memberAddress_ = address;
}

std::string EventRegistration::getMemberRegistrationId() {
  util::LockGuard guard(lock_);
  return memberRegistrationId_;
}

void EventRegistration::setMemberRegistrationId(const std::string& id) {
  util::LockGuard guard(lock_);
  memberRegistrationId_ = id;
}

// Needs no lock, because no method here replaces the codec after construction. The registration
// keeps ownership, so the pointer is good just as long as the registration lives.
protocol::codec::IAddListenerCodec* EventRegistration::getAddCodec() { return addCodec_.get(); }

EventRegistration::ReplyOutcome EventRegistration::applyReply(const std::string& memberRegistrationId,
                                                              int64_t correlationId,
                                                              const Address& memberAddress) {
  util::LockGuard guard(lock_);
  // Checked before the correlation id, so that even a late reply to an old send gets its
  // member-side registration removed. The set insert makes each id ask once: a first reply with id
  // "a" gives kRemoveAgain, a repeat of it kStale.
  if (removing_) {
    // Whatever send it answers, the member holds a registration under this id now.
    return removedIds_.insert(memberRegistrationId).second ? ReplyOutcome::kRemoveAgain
                                                           : ReplyOutcome::kStale;
  }
  // Correlation ids only grow, so a reply to an earlier send never overrides the one in force.
  if (correlationId <= correlationId_) {
    // An equal id counts as stale too: with 7 in force, replies 5 and 7 are dropped and 9 is
    // taken.
    return ReplyOutcome::kStale;
  }
  memberRegistrationId_ = memberRegistrationId;
  correlationId_ = correlationId;
  memberAddress_ = memberAddress;
  return ReplyOutcome::kTaken;
}

std::string EventRegistration::beginRemoval(
    std::unique_ptr<protocol::codec::IRemoveListenerCodec> removeCodec) {
  util::LockGuard guard(lock_);
  removing_ = true;
  removeCodec_ = std::move(removeCodec);
  // Noting the current id here keeps a repeated reply that carries it from asking for a second
  // removal, as the caller already gets this id to remove.
  removedIds_.insert(memberRegistrationId_);
  return memberRegistrationId_;
}

std::unique_ptr<protocol::ClientMessage> EventRegistration::encodeRemoval(
    const std::string& memberRegistrationId) {
  util::LockGuard guard(lock_);
  // Without a codec from beginRemoval() there is nothing to encode, and the caller gets null.
  if (!removeCodec_) {
    return std::unique_ptr<protocol::ClientMessage>();
  }
  // The one codec serves every id to be removed, so setting the id and encoding must stay under
  // the same lock, or two callers could mix their ids.
  removeCodec_->setRegistrationId(memberRegistrationId);
  return removeCodec_->encodeRequest();
}

void EventRegistration::setCall(const boost::shared_ptr<connection::CallPromise>& promise,
                                ListenerEventHandler* handler) {
  util::LockGuard guard(lock_);
  promise_ = promise;
  handler_ = handler;
}

boost::shared_ptr<connection::CallPromise> EventRegistration::getPromise() {
  util::LockGuard guard(lock_);
  return promise_;
}

ListenerEventHandler* EventRegistration::getHandler() {
  util::LockGuard guard(lock_);
  return handler_;
}

}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
