// Each fault reaction once, and the matching and counting of rules.
#include <gtest/gtest.h>

#include "member/server/FaultRule.h"
#include "member/tests/MemberFixture.h"
#include "member/wire/FrameAssembler.h"

namespace korvane {
namespace testmember {
namespace {

// Checks which rule a request picks and what each reaction puts on the wire. The first test asks a
// rule set directly with request keys; the others add a rule to a running member, send a request
// of the matching type and look at the reply. A rule without repeat or always applies once, so it
// is added just before the request it is meant for, and later requests are answered normally.
// Steps that spoil a connection open one of their own or come last on client_.
TEST(FaultRulesTest, MatchesCountsAndOrders) {
  FaultRules rules;
  int third = rules.add(FaultRule::onType(0x000F).onMember(1).fromNth(3).noReply());
  int twice = rules.add(FaultRule::onType(0x000F).repeat(2).delayReply(5));
  int owner = rules.add(FaultRule::onAny().onOwnerConnection(true).always().closeAfterReply());
  RequestKey ping{0x000F, 1, 7, false};
  // Both type rules match this key. The one added first waits for the third match, so takes 1 and
  // 2 go to the repeating rule, take 3 goes to the first, and take 4 finds both used up. Matches
  // are thus counted even while another rule reacts.
  EXPECT_EQ(rules.take(ping)->reaction, Reaction::kDelayReply);
  EXPECT_EQ(rules.take(ping)->reaction, Reaction::kDelayReply);
  EXPECT_EQ(rules.take(ping)->reaction, Reaction::kNoReply);
  EXPECT_FALSE(rules.take(ping));
  RequestKey onOwner{0x0101, 0, 1, true};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rules.take(onOwner)->reaction, Reaction::kCloseAfterReply);
  // Only the owner flag differs from onOwner, and that alone keeps the rule from matching.
  EXPECT_FALSE(rules.take(RequestKey{0x0101, 0, 1, false}));
  EXPECT_EQ(rules.applied(third), 1);
  EXPECT_EQ(rules.applied(twice), 2);
  EXPECT_EQ(rules.applied(owner), 3);
  rules.remove(owner);
  EXPECT_FALSE(rules.take(onOwner));
}

class FaultReactionTest : public MemberFixture {
 protected:
  // The cluster has to be running before the client can connect and authenticate.
  void SetUp() override {
    startCluster();
    client_ = connect(0, false);
  }
  int64_t ping() { return client_->sendRequest(codec::ClientPingRequest()); }
  std::unique_ptr<RawClient> client_;
};

TEST_F(FaultReactionTest, ErrorReplyCarriesTheCodeAndClass) {
  cluster_->faults().add(FaultRule::onType(0x000F).errorReply(41, "migrating"));
  int64_t id = ping();
  std::optional<Frame> f = client_->read();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->correlationId, id);
  ErrorInfo e = decodeError(*f);
  EXPECT_EQ(e.errorCode, 41);
  // The rule was given just a code and a message; the class name follows from code 41.
  EXPECT_EQ(e.className, "PartitionMigratingException");
  EXPECT_EQ(*e.message, "migrating");
  EXPECT_EQ(e.causeErrorCode, -1);
  // The rule is used up, so this ping gets its ordinary reply.
  ping();
  EXPECT_EQ(client_->read().value().type, 100);
}

TEST_F(FaultReactionTest, NoReplyDelayAndDuplicate) {
  cluster_->faults().add(FaultRule::onType(0x000F).noReply());
  ping();
  EXPECT_FALSE(client_->read(kShortWait));
  cluster_->faults().add(FaultRule::onType(0x000F).delayReply(50));
  int64_t delayed = ping();
  // The id also shows that the first ping's reply was suppressed and not merely late, since a late
  // one would be read here first.
  EXPECT_EQ(client_->read().value().correlationId, delayed);
  cluster_->faults().add(FaultRule::onType(0x000F).duplicateReply());
  int64_t twice = ping();
  EXPECT_EQ(client_->read().value().correlationId, twice);
  EXPECT_EQ(client_->read().value().correlationId, twice);
}

TEST_F(FaultReactionTest, ClosesResetsAndStopsReading) {
  struct Case {
    const char* name;
    FaultRule rule;
    bool replyFirst;
  };
  // The last field says whether a reply must be read before the connection ends; for the other two
  // rows the test checks only that it ends.
  const Case cases[] = {{"close before", FaultRule::onType(0x000F).closeBeforeReply(), false},
                        {"close after", FaultRule::onType(0x000F).closeAfterReply(), true},
                        {"reset", FaultRule::onType(0x000F).reset(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of these rules ends the connection it hits, so every row gets a new one.
    auto conn = connect(0, false);
    cluster_->faults().add(c.rule);
    conn->sendRequest(codec::ClientPingRequest());
    if (c.replyFirst) {
      EXPECT_TRUE(conn->read());
    }
    EXPECT_TRUE(conn->waitClosed());
  }
  // Comes last because client_ gets no more answers after it. The second ping checks that the
  // connection stays silent after the request that set off the rule.
  cluster_->faults().add(FaultRule::onType(0x000F).stopReading());
  ping();
  ping();
  EXPECT_FALSE(client_->read(kShortWait));
}

TEST_F(FaultReactionTest, FragmentedReplyJoinsToTheWholeMessage) {
  cluster_->faults().add(FaultRule::onType(0x0008).fragmentReply(3));
  client_->sendRequest(codec::ClientGetPartitionsRequest());
  std::vector<uint8_t> flags;
  for (int i = 0; i < 3; ++i) {
    // Raw reads keep these fragments out of the client's joiner, so nothing half joined is left
    // for the read further down.
    std::optional<Frame> f = client_->readRaw();
    ASSERT_TRUE(f);
    flags.push_back(f->flags);
  }
  // The begin flag is on the first fragment alone and the end flag on the last; the middle one has
  // neither.
  EXPECT_EQ(flags, (std::vector<uint8_t>{0x80, 0x00, 0x40}));
  cluster_->faults().add(FaultRule::onType(0x0008).fragmentReply(4));
  client_->sendRequest(codec::ClientGetPartitionsRequest());
  auto table = decode<codec::PartitionsResponse>(client_->read().value());
  // The single member owns all 271 partitions, so a full count shows that no fragment was lost in
  // joining.
  EXPECT_EQ(table.partitions[0].second.size(), 271u);
}

TEST_F(FaultReactionTest, ByteAtATimeAndSplitWritesArriveIntact) {
  cluster_->faults().add(FaultRule::onType(0x000F).byteAtATime());
  ping();
  uint8_t buf[64];
  FrameAssembler rest(false);
  std::optional<Frame> f;
  // receiveSome goes past the client's own assembler, so a separate one collects the bytes. The
  // limit of 30 rounds ends the loop if the frame never becomes complete.
  for (int i = 0; i < 30 && !f; ++i) {
    size_t n = client_->receiveSome(buf, sizeof(buf), std::chrono::milliseconds(5000));
    rest.feed(buf, n);
    f = rest.next();
  }
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 100);
  // The first cut, after 10 bytes, falls inside the header, so the client has to put even that
  // together from two writes.
  cluster_->faults().add(FaultRule::onType(0x0008).splitWrites({10, 40}));
  client_->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_EQ(client_->read().value().type, 108);
}

TEST_F(FaultReactionTest, MalformedRepliesHaveTheAskedDefect) {
  struct Case {
    Malformed kind;
    int32_t length;  // expected frame length field, or 0 to skip
  };
  const Case cases[] = {{Malformed::kLengthBelowHeader, 12},
                        {Malformed::kNegativeLength, -5},
                        {Malformed::kHugeLength, 0x7ffffff0},
                        {Malformed::kNeverCompleted, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // After a wrong length the start of the next frame can no longer be found, so the connection
    // is not used again.
    auto conn = connect(0, false);
    cluster_->faults().add(FaultRule::onType(0x000F).malformedReply(c.kind));
    conn->sendRequest(codec::ClientPingRequest());
    uint8_t buf[64];
    // Four bytes are enough because the length is the first field of the header. They are read
    // past the assembler, which works from this very field.
    ASSERT_GE(conn->receiveSome(buf, sizeof(buf), std::chrono::milliseconds(5000)), 4u);
    EXPECT_EQ(readHeader(buf).frameLength, c.length);
  }
  struct Parsed {
    Malformed kind;
    const char* check;
  };
  // These replies have a usable frame length, so readRaw can return them and client_ serves for
  // every row. The defect lies in the id, the flags or the payload, and the text only labels the
  // row.
  const Parsed parsed[] = {{Malformed::kCountPastEnd, "count"},
                           {Malformed::kNegativeCount, "count"},
                           {Malformed::kShortBlob, "blob"},
                           {Malformed::kUnknownCorrelationId, "id"},
                           {Malformed::kLastFragmentUnknownId, "lone"},
                           {Malformed::kRepeatedFirstFragment, "repeat"},
                           {Malformed::kTruncatedPayload, "short"}};
  for (const Parsed& p : parsed) {
    SCOPED_TRACE(p.check);
    cluster_->faults().add(FaultRule::onType(0x0008).malformedReply(p.kind));
    int64_t id = client_->sendRequest(codec::ClientGetPartitionsRequest());
    std::optional<Frame> f = client_->readRaw();
    ASSERT_TRUE(f);
    switch (p.kind) {
      case Malformed::kCountPastEnd:
      case Malformed::kNegativeCount: {
        PayloadReader in(f->payload.data(), f->payload.size());
        std::vector<int32_t> v;
        EXPECT_THROW(read(in, v, "count"), MalformedFrame);
        break;
      }
      case Malformed::kShortBlob: {
        PayloadReader in(f->payload.data(), f->payload.size());
        std::optional<Bytes> blob;
        read(in, blob, "blob");
        EXPECT_EQ(blob->size(), 5u);
        break;
      }
      case Malformed::kUnknownCorrelationId:
        EXPECT_NE(f->correlationId, id);
        break;
      case Malformed::kLastFragmentUnknownId:
        EXPECT_EQ(f->flags, kFlagEnd);
        EXPECT_NE(f->correlationId, id);
        // The real reply follows the stray fragment. It has to be read here, or the next row would
        // take it for its own.
        EXPECT_EQ(client_->readRaw().value().correlationId, id);
        break;
      case Malformed::kRepeatedFirstFragment:
        EXPECT_EQ(f->flags, kFlagBegin);
        // The sequence is begin, begin, end. All three frames are read raw, so none reaches the
        // joiner or is left for the next row.
        EXPECT_EQ(client_->readRaw().value().flags, kFlagBegin);
        EXPECT_EQ(client_->readRaw().value().flags, kFlagEnd);
        break;
      // Only the truncated payload gets here; decoding must run out of bytes and throw.
      default: {
        PayloadReader in(f->payload.data(), f->payload.size());
        EXPECT_THROW(codec::PartitionsResponse::decode(in), MalformedFrame);
      }
    }
  }
  for (Malformed kind :
       {Malformed::kErrorHugeStackTrace, Malformed::kErrorNamePastEnd, Malformed::kErrorNegativeName}) {
    SCOPED_TRACE(static_cast<int>(kind));
    cluster_->faults().add(FaultRule::onType(0x000F).malformedReply(kind));
    const int64_t id = ping();
    std::optional<Frame> f = client_->readRaw();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, ErrorInfo::kType);
    // The frame itself is in order and carries the right id, so a client can match it to its
    // request; the failure comes only when the error is decoded.
    EXPECT_EQ(f->correlationId, id);
    PayloadReader in(f->payload.data(), f->payload.size());
    EXPECT_THROW(ErrorInfo::decode(in), MalformedFrame);
  }
  {
    // A header that is never finished would swallow the start of any later reply, hence a
    // connection of its own.
    auto conn = connect(0, false);
    cluster_->faults().add(FaultRule::onType(0x000F).malformedReply(Malformed::kCutInHeader));
    conn->sendRequest(codec::ClientPingRequest());
    uint8_t buf[64];
    EXPECT_EQ(conn->receiveSome(buf, sizeof(buf), std::chrono::milliseconds(5000)), 10u);
    // Nothing follows the first 10 bytes, so the second receive reports 0.
    EXPECT_EQ(conn->receiveSome(buf, sizeof(buf), kShortWait), 0u);
  }
  // The last use of client_: its bytes are taken past the assembler, and the frame contradicts
  // itself.
  cluster_->faults().add(FaultRule::onType(0x000F).malformedReply(Malformed::kDataOffsetPastLength));
  ping();
  uint8_t buf[64];
  ASSERT_GE(client_->receiveSome(buf, sizeof(buf), std::chrono::milliseconds(5000)), 22u);
  Frame h = readHeader(buf);
  EXPECT_GT(h.dataOffset, h.frameLength);
}

TEST_F(FaultReactionTest, FirstEventOfAMembershipRegistrationCanBeMalformed) {
  struct Case {
    Malformed kind;
    size_t offset;  // of the int32 that is changed
    uint32_t value;
  };
  // The member count, then the host length of the first member.
  const Case cases[] = {{Malformed::kHugeCount, 0, 0x7fffffffu},
                        {Malformed::kInnerLengthPastEnd, 4, 0x00ffffffu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // toFirstEvent moves the defect from the reply to the event that follows it, so the
    // registration itself still succeeds.
    cluster_->faults().add(FaultRule::onType(0x0004).toFirstEvent().malformedReply(c.kind));
    const int64_t id = client_->sendRequest(codec::ClientAddMembershipListenerRequest());
    // The reply comes before the event, and both are well framed, so the ordinary read returns
    // them.
    std::optional<Frame> reply = client_->read();
    std::optional<Frame> event = client_->read();
    ASSERT_TRUE(reply && event);
    EXPECT_EQ(reply->type, 104);
    EXPECT_EQ(reply->correlationId, id);
    EXPECT_EQ(event->type, codec::MemberListEvent::kType);
    ASSERT_GE(event->payload.size(), c.offset + 4);
    uint32_t field = 0;
    // Puts the int32 together with its lowest byte first: ff ff ff 7f gives 0x7fffffff, the count
    // of the first row.
    for (size_t i = 0; i < 4; ++i) field |= static_cast<uint32_t>(event->payload[c.offset + i]) << (8 * i);
    EXPECT_EQ(field, c.value);
    PayloadReader in(event->payload.data(), event->payload.size());
    // Both a count and an inner length that reach past the payload must make decoding throw.
    EXPECT_THROW(codec::MemberListEvent::decode(in), MalformedFrame);
  }
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
