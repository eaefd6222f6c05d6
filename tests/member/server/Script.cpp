// Overrides and authentication script.
#include "member/server/Script.h"

#include "member/codec/MemberCodecs.h"

namespace korvane {
namespace testmember {

// Stores what a test wants a member to answer in place of its normal behaviour. Handlers are filed
// by message type and member, and find() picks the one that applies to a request. The
// authentication settings are plain values read through their getters, except the forced status,
// which takeAuthStatus() counts down. One mutex guards all of it.
void Script::onRequest(uint16_t type, Handler handler, int member) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Override& o : overrides_) {
    if (o.type == type && o.member == member) {
      o.handler = std::move(handler);
      return;
    }
  }
  overrides_.push_back(Override{type, member, std::move(handler)});
}

void Script::clearRequest(uint16_t type, int member) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = overrides_.begin(); it != overrides_.end();) {
    it = (it->type == type && it->member == member) ? overrides_.erase(it) : it + 1;
  }
}

void Script::setPartitionTable(std::vector<std::pair<Address, std::vector<int32_t>>> table, int member) {
  // onRequest() takes mu_ itself, so it must not be held here. The lambda owns a copy of the
  // table, and any earlier override of this type for the same member is replaced.
  onRequest(
      codec::ClientGetPartitionsRequest::kType,
      [table](RequestContext& ctx) {
        codec::PartitionsResponse reply;
        reply.partitions = table;
        ctx.reply(reply);
      },
      member);
}

std::optional<Handler> Script::find(uint16_t type, int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<Handler> any;
  for (const Override& o : overrides_) {
    if (o.type != type) continue;
    // An exact match ends the search. The handler is returned as a copy, so the caller runs it
    // without mu_.
    if (o.member == member) return o.handler;
    // Only remembered, because a member-specific entry may still follow in the list.
    if (o.member < 0) any = o.handler;
  }
  return any;
}

void Script::setAuthStatus(uint8_t status, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  authStatus_ = status;
  authStatusTimes_ = times;
}

std::optional<uint8_t> Script::takeAuthStatus() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!authStatus_ || authStatusTimes_ == 0) return std::nullopt;
  // With times 2, two calls return the status and the third returns nothing; a negative count is
  // never used up.
  if (authStatusTimes_ > 0) --authStatusTimes_;
  return authStatus_;
}

void Script::setAuthAddressOmitted(bool omitted) {
  std::lock_guard<std::mutex> lock(mu_);
  authAddressOmitted_ = omitted;
}

bool Script::authAddressOmitted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return authAddressOmitted_;
}

void Script::setMemberListBeforeReply(bool before) {
  std::lock_guard<std::mutex> lock(mu_);
  memberListBeforeReply_ = before;
}

bool Script::memberListBeforeReply() const {
  std::lock_guard<std::mutex> lock(mu_);
  return memberListBeforeReply_;
}

void Script::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  overrides_.clear();
  authStatus_.reset();
  authStatusTimes_ = 0;
  authAddressOmitted_ = false;
  memberListBeforeReply_ = false;
}

}  // namespace testmember
}  // namespace korvane
