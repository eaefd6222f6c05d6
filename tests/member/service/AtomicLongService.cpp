// Atomic-long handlers; arithmetic wraps around in 64 bits.
#include "member/service/AtomicLongService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

namespace {
// Keeps one table of named 64-bit counters and turns the atomic-long requests into operations on
// it. Handlers decode a request, pass a function to update(), and reply from the value that
// update() returns or from what the function noted. The read and the write happen under a single
// lock, so concurrent requests on a name cannot interleave. Handlers and the destroy hook share
// the table through a shared pointer.
class AtomicLongs {
 public:
  // Applies `change` to the value under the mutex; returns the value before.
  int64_t update(const std::string& name, const std::function<int64_t(int64_t)>& change) {
    // The mutex is not recursive and `change` runs while it is held, so `change` must not call
    // back into this object.
    std::lock_guard<std::mutex> lock(mu_);
    // An unknown name is created here with 0, so even a plain get leaves an entry behind.
    int64_t& v = values_[name];
    int64_t before = v;
    v = change(v);
    return before;
  }

  // Forgets the value: the next use starts at 0 again.
  void destroy(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    values_.erase(name);
  }

 private:
  std::mutex mu_;
  std::map<std::string, int64_t> values_;
};

// Adds in unsigned arithmetic because signed overflow is undefined behaviour. The largest int64
// plus 1 gives the smallest int64.
int64_t plus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

using Values = std::shared_ptr<AtomicLongs>;

// Handlers of the requests that carry only the name and add a fixed delta.
template <typename Request>
Handler addFixed(const Values& values, int64_t delta, bool returnNew) {
  return [values, delta, returnNew](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    // Delta 0 with returnNew false is a plain read: the same value is written back and answered.
    int64_t before = values->update(m.name, [delta](int64_t v) { return plus(v, delta); });
    // The new value is computed from `before`, not read again, so a later update by another
    // request cannot show up in this answer. With value 5 and delta -1 the reply is 4.
    replyLong(ctx, returnNew ? plus(before, delta) : before);
  };
}

template <typename Request>
Handler addDelta(const Values& values, bool returnNew) {
  return [values, returnNew](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    int64_t delta = m.delta;
    int64_t before = values->update(m.name, [delta](int64_t v) { return plus(v, delta); });
    replyLong(ctx, returnNew ? plus(before, delta) : before);
  };
}
}  // namespace

void installAtomicLongService(Dispatcher& d) {
  Values values = std::make_shared<AtomicLongs>();
  // The latch service hooks the same service name, so a name unknown to this table can arrive
  // here; erasing it does nothing.
  d.cluster().hooks().onDestroy("kv:impl:atomicLongService",
                                [values](const std::string& name) { values->destroy(name); });
  d.add(codec::AtomicLongAddAndGetRequest::kType, addDelta<codec::AtomicLongAddAndGetRequest>(values, true));
  d.add(codec::AtomicLongGetAndAddRequest::kType, addDelta<codec::AtomicLongGetAndAddRequest>(values, false));
  d.add(codec::AtomicLongGetRequest::kType, addFixed<codec::AtomicLongGetRequest>(values, 0, false));
  d.add(codec::AtomicLongIncrementAndGetRequest::kType,
        addFixed<codec::AtomicLongIncrementAndGetRequest>(values, 1, true));
  d.add(codec::AtomicLongDecrementAndGetRequest::kType,
        addFixed<codec::AtomicLongDecrementAndGetRequest>(values, -1, true));
  d.add(codec::AtomicLongGetAndIncrementRequest::kType,
        addFixed<codec::AtomicLongGetAndIncrementRequest>(values, 1, false));
  d.add(codec::AtomicLongCompareAndSetRequest::kType, [values](RequestContext& ctx) {
    auto m = ctx.decode<codec::AtomicLongCompareAndSetRequest>();
    bool swapped = false;
    // update() runs the lambda before it returns, so the captured references stay valid and
    // `swapped` is settled by the reply. With value 7, expected 7 and updated 9, the value becomes
    // 9 and the answer is true; with expected 8, the 7 is written back and the answer is false.
    values->update(m.name, [&](int64_t v) {
      swapped = v == m.expected;
      return swapped ? m.updated : v;
    });
    replyBool(ctx, swapped);
  });
  d.add(codec::AtomicLongGetAndSetRequest::kType, [values](RequestContext& ctx) {
    auto m = ctx.decode<codec::AtomicLongGetAndSetRequest>();
    replyLong(ctx, values->update(m.name, [&](int64_t) { return m.newValue; }));
  });
  d.add(codec::AtomicLongSetRequest::kType, [values](RequestContext& ctx) {
    auto m = ctx.decode<codec::AtomicLongSetRequest>();
    values->update(m.name, [&](int64_t) { return m.newValue; });
    replyVoid(ctx);
  });
}

}  // namespace testmember
}  // namespace korvane
