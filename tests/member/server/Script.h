// Per-message-type scripting: overrides of the member's handling, and the authentication answers.
#ifndef KORVANE_TESTMEMBER_SERVER_SCRIPT_H_
#define KORVANE_TESTMEMBER_SERVER_SCRIPT_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "member/server/RequestContext.h"

namespace korvane {
namespace testmember {

// Thread-safe. Overrides run on the member's reader thread, in place of its own handler; they may call
// ctx.replyDefault() to add to it, keep the context to answer later, or answer nothing.
class Script {
 public:
  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Overrides `type` on one member (or every member with -1). A later override of the same type and member
  // replaces the earlier one; a member-specific override wins over a cluster-wide one.
  void onRequest(uint16_t type, Handler handler, int member = -1);
  void clearRequest(uint16_t type, int member = -1);
  // The partition table the member answers with (one member, or every member with -1) in place of the
  // cluster's: any ids in any order, repeated, negative or missing. An override of the get-partitions type.
  void setPartitionTable(std::vector<std::pair<Address, std::vector<int32_t>>> table, int member = -1);
  std::optional<Handler> find(uint16_t type, int member) const;

  // The next `times` authentications (-1: all) answer with this status byte instead of checking.
  void setAuthStatus(uint8_t status, int times = -1);
  // Successful authentications leave out the member address.
  void setAuthAddressOmitted(bool omitted);
  // The membership registration sends the member list before its reply.
  void setMemberListBeforeReply(bool before);
  // Forgets every override and setting.
  void clear();

  // For the member's services.
  std::optional<uint8_t> takeAuthStatus();
  bool authAddressOmitted() const;
  bool memberListBeforeReply() const;

 private:
  struct Override {
    uint16_t type;
    int member;
    Handler handler;
  };
  mutable std::mutex mu_;
  std::vector<Override> overrides_;
  std::optional<uint8_t> authStatus_;
  int authStatusTimes_ = 0;
  bool authAddressOmitted_ = false;
  bool memberListBeforeReply_ = false;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_SCRIPT_H_
