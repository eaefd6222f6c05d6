// Scripted faults: a condition on incoming requests and a reaction to apply to the matched ones.
#ifndef KORVANE_TESTMEMBER_SERVER_FAULTRULE_H_
#define KORVANE_TESTMEMBER_SERVER_FAULTRULE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/wire/Bytes.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

enum class Reaction {
  kNone,
  kErrorReply,        // answer with error 109 of errorCode instead of running the operation
  kNoReply,           // run the operation, send nothing
  kDelayReply,        // run it, send the reply after delayMs
  kDuplicateReply,    // send the reply twice, in one write
  kCloseBeforeReply,  // close the connection instead of running the operation
  kCloseAfterReply,   // run it, reply, then close
  kReset,             // drop the connection with a TCP reset instead of running the operation
  kStopReading,       // stop reading the connection from this request on, no reply
  kMalformed,         // run it, then send a malformed variant of the reply (see Malformed)
  kByteAtATime,       // run it, write the reply one byte per send
  kFragment,          // run it, send the reply as `fragments` fragments
  kSplitWrites,       // run it, write the reply in chunks of the sizes in `splits` (the rest last)
  kReplaceReply,      // run it, write the bytes `replacement` makes from the reply instead of the reply
};

enum class Malformed {
  kLengthBelowHeader,      // frame length field 12
  kNegativeLength,         // frame length field -5
  kHugeLength,             // frame length field 0x7ffffff0, then only the real bytes
  kDataOffsetPastLength,   // data offset larger than the frame
  kCountPastEnd,           // the payload's first int32 (a count or length) far beyond the frame
  kNegativeCount,          // the payload's first int32 is -3
  kShortBlob,              // a nullable Data of 5 bytes as the payload
  kTruncatedPayload,       // the reply with its payload cut to half
  kUnknownCorrelationId,   // the reply under another correlation id
  kLastFragmentUnknownId,  // a lone last fragment under another id, then the real reply
  kRepeatedFirstFragment,  // a first fragment, another first fragment with the same id, then the last
  kErrorHugeStackTrace,    // an error reply (109) whose stack-trace count is 2^31-1
  kErrorNamePastEnd,       // an error reply whose class-name length runs past the frame end
  kErrorNegativeName,      // an error reply whose class-name length is negative
  kNeverCompleted,         // a header announcing 1 MiB, then the reply's payload; the frame never completes
  kCutInHeader,            // only the first 10 bytes of the reply's header
  kHugeCount,              // the payload's first int32 (a count) is 2^31-1, the rest as it was
  kInnerLengthPastEnd,     // the payload's second int32 (a list's first length) far beyond the frame
};

// Which requests a rule matches. Unset fields match anything.
struct FaultCondition {
  std::optional<uint16_t> type;
  std::optional<int> member;
  std::optional<int> connection;
  std::optional<bool> ownerConnection;
};

// Built with the chained setters, e.g. FaultRule::onType(0x0102).onMember(1).errorReply(41).times(2).
// A rule acts on the nth matching request and on the following ones, `times` times in all (-1: always).
struct FaultRule {
  FaultCondition when;
  int nth = 1;
  int times = 1;
  Reaction reaction = Reaction::kNone;
  int32_t errorCode = 0;
  std::string errorMessage;
  int delayMs = 0;
  int fragments = 2;
  Malformed malformed = Malformed::kLengthBelowHeader;
  std::vector<size_t> splits;
  std::function<Bytes(const Frame& reply)> replacement;
  // The reaction shapes the first event the request's handler sends (such as the member list that answers a
  // membership registration) instead of its reply, which then goes out as it is.
  bool firstEvent = false;

  static FaultRule onType(uint16_t type);
  static FaultRule onAny();
  FaultRule& onMember(int member);
  FaultRule& onConnection(int connectionId);
  FaultRule& onOwnerConnection(bool owner);
  FaultRule& fromNth(int n);
  FaultRule& repeat(int k);
  FaultRule& always();

  FaultRule& errorReply(int32_t code, std::string message = "");
  FaultRule& noReply();
  FaultRule& delayReply(int ms);
  FaultRule& duplicateReply();
  FaultRule& closeBeforeReply();
  FaultRule& closeAfterReply();
  FaultRule& reset();
  FaultRule& stopReading();
  FaultRule& malformedReply(Malformed kind);
  FaultRule& byteAtATime();
  FaultRule& fragmentReply(int parts);
  FaultRule& splitWrites(std::vector<size_t> sizes);
  // Raw bytes in place of the reply, made from it (see the builders in Malformed.h).
  FaultRule& replaceReply(std::function<Bytes(const Frame& reply)> bytes);
  FaultRule& toFirstEvent();
};

// What a request looks like to the rules.
struct RequestKey {
  uint16_t type = 0;
  int member = -1;
  int connection = 0;
  bool ownerConnection = false;
};

// Thread-safe list of rules, consulted in the order added; the first rule that acts wins. Every matching
// rule counts the request, acting or not.
class FaultRules {
 public:
  FaultRules() = default;
  FaultRules(const FaultRules&) = delete;
  FaultRules& operator=(const FaultRules&) = delete;

  // Returns an id for remove() and applied().
  int add(FaultRule rule);
  void remove(int id);
  void clear();
  // The reaction for this request, if any rule acts on it.
  std::optional<FaultRule> take(const RequestKey& key);
  // How often the rule has acted.
  int applied(int id) const;

 private:
  struct Entry {
    int id;
    FaultRule rule;
    int seen = 0;
    int applied = 0;
  };
  mutable std::mutex mu_;
  std::vector<Entry> rules_;
  int nextId_ = 1;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_FAULTRULE_H_
