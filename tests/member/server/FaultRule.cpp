// Fault rule builders and matching.
#include "member/server/FaultRule.h"

namespace korvane {
namespace testmember {

// Starts a rule that the chained setters refine, as in onType(t).fromNth(2).noReply(). Conditions
// left unset match every request. A rule holds a single reaction, so the last reaction setter
// called wins.
FaultRule FaultRule::onType(uint16_t type) {
  FaultRule r;
  r.when.type = type;
  return r;
}

FaultRule FaultRule::onAny() { return FaultRule(); }

FaultRule& FaultRule::onMember(int member) {
  when.member = member;
  return *this;
}
FaultRule& FaultRule::onConnection(int connectionId) {
  when.connection = connectionId;
  return *this;
}
FaultRule& FaultRule::onOwnerConnection(bool owner) {
  when.ownerConnection = owner;
  return *this;
}
// Counts matching requests from 1: with fromNth(3) the first two pass untouched and the third is
// the first one acted on.
FaultRule& FaultRule::fromNth(int n) {
  nth = n;
  return *this;
}
FaultRule& FaultRule::repeat(int k) {
  times = k;
  return *this;
}
// A negative count switches off the limit that take() applies.
FaultRule& FaultRule::always() {
  times = -1;
  return *this;
}
FaultRule& FaultRule::errorReply(int32_t code, std::string message) {
  reaction = Reaction::kErrorReply;
  errorCode = code;
  errorMessage = std::move(message);
  return *this;
}
FaultRule& FaultRule::noReply() {
  reaction = Reaction::kNoReply;
  return *this;
}
FaultRule& FaultRule::delayReply(int ms) {
  reaction = Reaction::kDelayReply;
  delayMs = ms;
  return *this;
}
FaultRule& FaultRule::duplicateReply() {
  reaction = Reaction::kDuplicateReply;
  return *this;
}
FaultRule& FaultRule::closeBeforeReply() {
  reaction = Reaction::kCloseBeforeReply;
  return *this;
}
FaultRule& FaultRule::closeAfterReply() {
  reaction = Reaction::kCloseAfterReply;
  return *this;
}
FaultRule& FaultRule::reset() {
  reaction = Reaction::kReset;
  return *this;
}
FaultRule& FaultRule::stopReading() {
  reaction = Reaction::kStopReading;
  return *this;
}
FaultRule& FaultRule::malformedReply(Malformed kind) {
  reaction = Reaction::kMalformed;
  malformed = kind;
  return *this;
}
FaultRule& FaultRule::byteAtATime() {
  reaction = Reaction::kByteAtATime;
  return *this;
}
FaultRule& FaultRule::fragmentReply(int parts) {
  reaction = Reaction::kFragment;
  fragments = parts;
  return *this;
}
FaultRule& FaultRule::splitWrites(std::vector<size_t> sizes) {
  reaction = Reaction::kSplitWrites;
  splits = std::move(sizes);
  return *this;
}
FaultRule& FaultRule::replaceReply(std::function<Bytes(const Frame& reply)> bytes) {
  reaction = Reaction::kReplaceReply;
  replacement = std::move(bytes);
  return *this;
}

// Leaves the reaction as it is, so it is combined with a reaction setter in either order.
FaultRule& FaultRule::toFirstEvent() {
  firstEvent = true;
  return *this;
}

namespace {
bool matches(const FaultCondition& c, const RequestKey& k) {
  return (!c.type || *c.type == k.type) && (!c.member || *c.member == k.member) &&
         (!c.connection || *c.connection == k.connection) &&
         (!c.ownerConnection || *c.ownerConnection == k.ownerConnection);
}
}  // namespace

// Ids keep rising and clear() does not reset them, so an old id cannot hit a newer rule.
int FaultRules::add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mu_);
  int id = nextId_++;
  rules_.push_back(Entry{id, std::move(rule)});
  return id;
}

// An id that is not present is ignored.
void FaultRules::remove(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->id == id) {
      rules_.erase(it);
      return;
    }
  }
}

void FaultRules::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
}

// The oldest rule able to act wins, but every matching rule counts the request. With A as
// repeat(1) and B as fromNth(2).repeat(1), request one goes to A while B's seen becomes 1; request
// two finds A used up and B at 2, so B acts.
std::optional<FaultRule> FaultRules::take(const RequestKey& key) {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<FaultRule> chosen;
  for (Entry& e : rules_) {
    if (!matches(e.rule.when, key)) continue;
    ++e.seen;
    bool acts = e.seen >= e.rule.nth && (e.rule.times < 0 || e.applied < e.rule.times);
    // Only the chosen rule spends one of its times; a rule passed over in favour of an earlier one
    // keeps its full count.
    if (acts && !chosen) {
      ++e.applied;
      // A copy, so the caller can carry out the reaction after the rule has been removed.
      chosen = e.rule;
    }
  }
  return chosen;
}

// Counts how often take() chose the rule. An unknown or removed id gives 0, the same as a rule
// that has not acted.
int FaultRules::applied(int id) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Entry& e : rules_) {
    if (e.id == id) return e.applied;
  }
  return 0;
}

}  // namespace testmember
}  // namespace korvane
