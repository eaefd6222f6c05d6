// Address and Member values: equality, ordering, text forms, the identified form, attribute access and the
// state that copies of a member share.
#include "korvane/client/Address.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/Member.h"
#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace {

// Raw serialized form of an address as the tests spell it out or read it back from a DataOutput.
typedef std::vector<korvane::byte> Bytes;

// The comparator answers "does the left side come first", and the greater address does: hosts are
// compared first, and ports decide only between equal hosts. "ab" precedes "a" because the longer
// text is the greater one when the shorter is its prefix. Equal addresses give false, as a strict
// weak ordering requires; std::set would misbehave otherwise.
TEST(AddressTest, ComparatorOrdersTheGreaterAddressFirst) {
  const addressComparator before;
  EXPECT_TRUE(before(Address("b", 1), Address("a", 1)));
  EXPECT_FALSE(before(Address("a", 1), Address("b", 1)));
  EXPECT_TRUE(before(Address("ab", 1), Address("a", 1)));
  EXPECT_TRUE(before(Address("h", 5702), Address("h", 5701)));
  EXPECT_FALSE(before(Address("h", 5701), Address("h", 5701)));
  // Bytes compare unsigned: a high byte orders after every ASCII text.
  EXPECT_TRUE(before(Address("\xC3", 1), Address("z", 1)));
  // Iteration follows the comparator, so it runs from greatest to smallest: host "c" first, then
  // the two "a" entries with port 9 before port 2.
  std::set<Address, addressComparator> ordered = {Address("a", 2), Address("c", 1), Address("a", 9)};
  std::vector<Address> order(ordered.begin(), ordered.end());
  EXPECT_EQ((std::vector<Address>{Address("c", 1), Address("a", 9), Address("a", 2)}), order);
}

// An ordered container keyed by this comparator treats addresses that differ only in type as one
// key, although operator== tells them apart. Code that mixes the two notions of sameness must
// allow for that.
TEST(AddressTest, TypeByteSeparatesEqualityButNotOrdering) {
  Address v4("h", 1);
  Address v6;
  serialization::pimpl::DataOutput out;
  config::SerializationConfig config;
  serialization::pimpl::SerializationService service(config);
  serialization::ObjectDataOutput objectOut(out, service.getPortableContext());
  // The address constructor used here takes no type, so the IPv6 value is built by reading
  // hand-written bytes: port 1, the type byte, host length 1 and the single host character.
  objectOut.writeInt(1);
  objectOut.writeByte(Address::IPV6);
  objectOut.writeInt(1);
  objectOut.writeByte('h');
  std::unique_ptr<Bytes> bytes = out.toByteArray();
  serialization::pimpl::DataInput in(*bytes);
  serialization::ObjectDataInput objectIn(in, service.getPortableContext());
  v6.readData(objectIn);
  EXPECT_EQ(Address::IPV6, v6.getType());
  EXPECT_FALSE(v4 == v6);
  std::set<Address, addressComparator> keys = {v4, v6};
  // Neither address orders before the other, so the set takes v6 for a duplicate of v4 and keeps
  // one element.
  EXPECT_EQ(1u, keys.size());
}

TEST(AddressTest, TextForms) {
  std::ostringstream out;
  out << Address("127.0.0.1", 5701) << " " << Member(Address("127.0.0.1", 5701));
  EXPECT_EQ("Address[127.0.0.1:5701] Member[Address[127.0.0.1:5701]]", out.str());
}

TEST(AddressTest, DefaultIsADefinedPlaceholder) {
  const Address address;
  EXPECT_EQ("localhost", address.getHost());
  EXPECT_EQ(0, address.getPort());
  EXPECT_EQ(Address::IPV4, address.getType());
}

// Holds the serialization service that supplies the portable context for the object streams.
// config_ is declared before service_ because members are built in declaration order and the
// service is constructed from the config.
class AddressSerializationTest : public ::testing::Test {
 protected:
  AddressSerializationTest() : service_(config_) {}

  // Returns only what writeData emits, without the identification that toData adds around an
  // object. The bytes are copied out before the temporary array is released.
  Bytes body(const Address& address) {
    serialization::pimpl::DataOutput out;
    serialization::ObjectDataOutput objectOut(out, service_.getPortableContext());
    address.writeData(objectOut);
    return *out.toByteArray();
  }

  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(AddressSerializationTest, WritesPortTypeAndHostBigEndian) {
  // Port 5701 is 0x1645, so its four bytes are 0, 0, 0x16, 0x45. The type byte 4 follows, then the
  // host length 9 as four bytes and the nine characters, 18 bytes in all.
  const Bytes expected = {0, 0, 0x16, 0x45, 4, 0, 0, 0, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't'};
  EXPECT_EQ(expected, body(Address("localhost", 5701)));
  serialization::pimpl::DataInput in(expected);
  serialization::ObjectDataInput objectIn(in, service_.getPortableContext());
  // Starts from a different host and port, so a field that readData failed to overwrite would
  // break the equality below.
  Address read("other", 1);
  read.readData(objectIn);
  EXPECT_EQ(Address("localhost", 5701), read);
  // The read must stop exactly at the end of the body; anything that follows an address in a
  // stream depends on it.
  EXPECT_EQ(static_cast<int>(expected.size()), objectIn.position());
}

TEST_F(AddressSerializationTest, IsAnIdentifiedObjectOfFactoryZeroClassOne) {
  const Address address("10.1.2.3", 5703);
  EXPECT_EQ(0, address.getFactoryId());
  EXPECT_EQ(1, address.getClassId());
  // The round trip goes through the whole service, which has to find the way back to Address from
  // the factory and class id stored with the data.
  serialization::pimpl::Data data = service_.toData<Address>(&address);
  std::unique_ptr<Address> back = service_.toObject<Address>(data);
  ASSERT_TRUE(back);
  EXPECT_EQ(address, *back);
}

TEST_F(AddressSerializationTest, AnEmptyOrNegativeHostLengthKeepsTheHost) {
  // The length is split into big-endian bytes: 0 becomes four zero bytes and -3 becomes FF FF FF
  // FD. Both mean that no host text is read.
  for (int32_t length : {0, -3}) {
    const Bytes bytes = {0,
                         0,
                         0,
                         7,
                         4,
                         static_cast<korvane::byte>(length >> 24),
                         static_cast<korvane::byte>(length >> 16),
                         static_cast<korvane::byte>(length >> 8),
                         static_cast<korvane::byte>(length),
                         'x'};
    serialization::pimpl::DataInput in(bytes);
    serialization::ObjectDataInput objectIn(in, service_.getPortableContext());
    Address read("kept", 1);
    read.readData(objectIn);
    EXPECT_EQ("kept", read.getHost());
    EXPECT_EQ(7, read.getPort());
    // Port (4), type (1) and length (4) are consumed, 9 bytes; the trailing 'x' is left unread.
    // The port is still replaced although the host is kept.
    EXPECT_EQ(9, objectIn.position());
  }
}

TEST_F(AddressSerializationTest, AHostLengthPastTheInputFails) {
  // The length field says 2147483647 while a single byte remains, so the read has to end in an
  // IOException.
  const Bytes bytes = {0, 0, 0, 7, 4, 0x7F, 0xFF, 0xFF, 0xFF, 'x'};
  serialization::pimpl::DataInput in(bytes);
  serialization::ObjectDataInput objectIn(in, service_.getPortableContext());
  Address read;
  EXPECT_THROW(read.readData(objectIn), exception::IOException);
}

TEST_F(AddressSerializationTest, ReadingThroughAnUnregisteredSerializerFails) {
  const Bytes bytes = {0, 0, 0, 0};
  serialization::pimpl::DataInput in(bytes);
  serialization::ObjectDataInput objectIn(in, service_.getPortableContext());
  Address target;
  try {
    // No serializer has the id 1234. The lookup fails before the input is touched, which the
    // position of 0 at the end confirms even though four bytes were available.
    objectIn.readInternal<Address>(1234, &target);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("ObjectDataInput::readInternal", e.getSource());
    EXPECT_NE(std::string::npos,
              e.getMessage().find("No serializer found for serializerId :1234, typename :"))
        << e.getMessage();
  }
  EXPECT_EQ(0, objectIn.position());
}

TEST(MemberTest, EqualityIsByAddressOnly) {
  const std::map<std::string, std::string> none;
  // The uuid and the lite flag both differ here and the members are still equal; in the next line
  // only the port differs, and that is enough to make them unequal.
  EXPECT_TRUE(Member(Address("h", 1), "u1", false, none) == Member(Address("h", 1), "u2", true, none));
  EXPECT_FALSE(Member(Address("h", 1), "u", false, none) == Member(Address("h", 2), "u", false, none));
}

TEST(MemberTest, AttributeOperations) {
  Member member(Address("h", 1));
  // Absence is reported as a null pointer, so callers must test the result before dereferencing
  // it.
  EXPECT_EQ(nullptr, member.getAttribute("k"));
  EXPECT_FALSE(member.removeAttribute("k"));
  member.setAttribute("k", "1");
  // A second put under the same key replaces the value, leaving one entry with "2".
  member.setAttribute("k", "2");
  EXPECT_EQ(1u, member.getAttributes().size());
  EXPECT_TRUE(member.lookupAttribute("k"));
  EXPECT_EQ("2", *member.getAttribute("k"));
  EXPECT_TRUE(member.removeAttribute("k"));
  EXPECT_FALSE(member.lookupAttribute("k"));
  const Member none;
  EXPECT_EQ(Address(), none.getAddress());
  EXPECT_EQ("", none.getUuid());
  EXPECT_FALSE(none.isLiteMember());
}

// Copies share one state, so a member list is held once however often it is copied; a change to one copy
// gives that copy a state of its own and leaves every other copy as it was.
TEST(MemberTest, CopiesShareOneStateUntilOneOfThemChanges) {
  const Member original(Address("h", 1), "u", true, {{"k", "v"}, {"other", "o"}});
  // Sharing is observed through addresses: two members share their state when getAttributes
  // returns the same map object for both. The value pointer checks the same for a single entry.
  const std::map<std::string, std::string>* shared = &original.getAttributes();
  const std::string* value = original.getAttribute("k");
  // One way of changing a copy, with the attributes that copy must show afterwards.
  struct Case {
    const char* what;
    std::function<void(Member&)> change;
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"put of a new key",
       [](Member& m) { m.setAttribute("new", "n"); },
       {{"k", "v"}, {"new", "n"}, {"other", "o"}}},
      {"put over a key",
       [](Member& m) { m.setAttribute("k", "changed"); },
       {{"k", "changed"}, {"other", "o"}}},
      {"remove", [](Member& m) { EXPECT_TRUE(m.removeAttribute("k")); }, {{"other", "o"}}},
      {"assignment of another member",
       [](Member& m) {
         // Address and uuid match the original, so operator== could not reveal this change; only
         // the attributes and their location do.
         m = Member(Address("h", 1), "u", true, {{"x", "y"}});
       },
       {{"x", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member copy = original;
    // Copy construction and copy assignment must both share, so each gets its own member. Only
    // copy is changed; assigned acts as the bystander.
    Member assigned;
    assigned = original;
    EXPECT_EQ(shared, &copy.getAttributes());
    EXPECT_EQ(shared, &assigned.getAttributes());
    c.change(copy);
    EXPECT_EQ(c.after, copy.getAttributes());
    EXPECT_NE(shared, &copy.getAttributes());
    // Everyone else still sees the original, in the same place.
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}, {"other", "o"}}), original.getAttributes());
    EXPECT_EQ(shared, &original.getAttributes());
    EXPECT_EQ(shared, &assigned.getAttributes());
    // The pointer taken before the loop must still lead to the same string, so a change to a copy
    // may not move or rebuild the original's map.
    EXPECT_EQ(value, original.getAttribute("k"));
    EXPECT_EQ("v", *value);
  }
  // A removal that removes nothing changes nothing, not even where the attributes are.
  Member copy = original;
  // The key is looked up before the state is separated, so a failed removal costs no copy of the
  // map.
  EXPECT_FALSE(copy.removeAttribute("absent"));
  EXPECT_EQ(shared, &copy.getAttributes());
  // The other fields travel with the state.
  EXPECT_EQ(Address("h", 1), copy.getAddress());
  EXPECT_EQ("u", copy.getUuid());
  EXPECT_TRUE(copy.isLiteMember());
}

TEST(MemberTest, AMovedFromMemberIsStillAWholeMember) {
  Member source(Address("h", 1), "u", false, {{"k", "v"}});
  const Member target = std::move(source);
  EXPECT_EQ("v", *target.getAttribute("k"));
  // Still readable and changeable (a move copies).
  EXPECT_EQ(Address("h", 1), source.getAddress());  // NOLINT(bugprone-use-after-move)
  // After the move both members may lean on the same state, so changing the source has to leave
  // the target's "v" alone.
  source.setAttribute("k", "w");
  EXPECT_EQ("v", *target.getAttribute("k"));
}

TEST(MemberTest, DefaultMembersAreIndependentValues) {
  Member first;
  const Member second;
  // A change to one default member must show neither in another that already exists nor in those
  // created later.
  first.setAttribute("k", "v");
  EXPECT_TRUE(second.getAttributes().empty());
  EXPECT_EQ(Address(), Member().getAddress());
  EXPECT_TRUE(Member().getAttributes().empty());
}

}  // namespace
}  // namespace client
}  // namespace korvane
