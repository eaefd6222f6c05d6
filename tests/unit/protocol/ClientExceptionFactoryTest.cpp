// ClientExceptionFactory: every error code becomes its class, unknown codes keep the text.
#include "korvane/client/protocol/ClientExceptionFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UndefinedErrorCodeException.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace {

using testing::FrameBytes;

// Builds an error reply of type 109. A null message is written as an absence flag, and an int32 of
// zero stands between the message and the cause code. The id is the correlation id, which matters
// only to the test of unknown codes.
std::unique_ptr<ClientMessage> errorReply(int32_t code, const std::string* message, int32_t cause,
                                          int64_t id = 5) {
  return FrameBytes(109, id)
      .int32(code)
      .string("server.Error")
      .nullString(message)
      .int32(0)
      .int32(cause)
      .u8(1)
      .message();
}

// One expected mapping from code to class. The type_info pins the exact dynamic type, while check
// performs a dynamic_cast, which needs the class at compile time and therefore sits in a generated
// lambda.
struct CodeCase {
  int32_t code;
  const char* name;
  const std::type_info* type;
  std::function<void(const exception::IException&)> check;
};

TEST(ClientExceptionFactoryTest, EveryErrorCodeBecomesItsClass) {
  std::vector<CodeCase> cases;
// Applied to each name and code of the exception list, so a class added there is tested here
// without further work; only the expected total of 75 has to be raised with it.
#define KORVANE_CASE_(Name, code)                                                              \
  cases.push_back({code, #Name, &typeid(exception::Name), [](const exception::IException& e) { \
                     EXPECT_NE(nullptr, dynamic_cast<const exception::Name*>(&e));             \
                   }});
  KORVANE_PROTOCOL_EXCEPTIONS(KORVANE_CASE_)
#undef KORVANE_CASE_
  ASSERT_EQ(75u, cases.size());
  const ClientExceptionFactory factory;
  const std::string serverMessage = "it failed";
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ClientMessage> reply = errorReply(c.code, &serverMessage, 17);
    std::unique_ptr<exception::IException> made = factory.createException(*reply);
    ASSERT_TRUE(made);
    // typeid applied to a reference to a polymorphic object yields the class of the object itself,
    // not of the reference.
    const exception::IException& object = *made;
    EXPECT_EQ(*c.type, typeid(object));
    c.check(*made);
    const exception::ProtocolException& protocol = dynamic_cast<const exception::ProtocolException&>(*made);
    EXPECT_EQ(c.code, protocol.getErrorCode());
    EXPECT_EQ(17, protocol.getCauseErrorCode());
    // The server's message is used twice: alone as the source, and inside the longer text that
    // getMessage returns.
    EXPECT_EQ(serverMessage, made->getSource());
    EXPECT_EQ("Error code:" + std::to_string(c.code) +
                  ", Class name that generated the error:server.Error, it failed\n\nCause error code:17\n",
              made->getMessage());
  }
}

TEST(ClientExceptionFactoryTest, TheClassSurvivesRaisingOnAnotherThread) {
  const ClientExceptionFactory factory;
  std::unique_ptr<ClientMessage> reply = errorReply(3, nullptr, -1);
  std::unique_ptr<exception::IException> made = factory.createException(*reply);
  // raise() is called through a base pointer and must throw the derived class; a plain throw of
  // the dereferenced pointer would slice it to IException.
  EXPECT_THROW(made->raise(), exception::AuthenticationException);
  // The reply had no message, and an absent message becomes an empty source.
  EXPECT_EQ("", made->getSource());
}

TEST(ClientExceptionFactoryTest, UnknownCodesKeepCodeCorrelationIdAndText) {
  const ClientExceptionFactory factory;
  // These values lie in gaps of the code list or outside it. The last is the smallest int32,
  // written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  for (int32_t code : {0, 4, 5, 7, 18, 80, -1, -2147483647 - 1}) {
    SCOPED_TRACE(code);
    // The correlation id needs more than 32 bits, so any narrowing on the way into the exception
    // would be noticed.
    std::unique_ptr<ClientMessage> reply = errorReply(code, nullptr, 2, 1234567890123LL);
    std::unique_ptr<exception::IException> made = factory.createException(*reply);
    const exception::UndefinedErrorCodeException* undefined =
        dynamic_cast<const exception::UndefinedErrorCodeException*>(made.get());
    ASSERT_NE(nullptr, undefined);
    EXPECT_EQ(code, undefined->getErrorCode());
    EXPECT_EQ(1234567890123LL, undefined->getCorrelationId());
    // With no message, the text has nothing between the comma and the two line breaks.
    EXPECT_EQ("Error code:" + std::to_string(code) +
                  ", Class name that generated the error:server.Error, \n\nCause error code:2\n",
              undefined->getDetailedText());
    EXPECT_NE(std::string::npos, std::string(undefined->what()).find("Class name that generated the error"));
  }
}

TEST(ClientExceptionFactoryTest, AMalformedErrorReplyIsRefused) {
  const ClientExceptionFactory factory;
  // After code 29 the class name claims 500 characters, but the frame ends there, so no exception
  // object may be produced from it.
  std::unique_ptr<ClientMessage> reply = FrameBytes(109).int32(29).int32(500).message();
  EXPECT_THROW(factory.createException(*reply), exception::IOException);
}

// Counts its own destructions through a pointer, which makes ownership visible. The counter must
// therefore outlive every factory that points to it.
class CountingFactory : public ExceptionFactory {
 public:
  explicit CountingFactory(int* deletions) : deletions_(deletions) {}
  ~CountingFactory() override { ++*deletions_; }
  std::unique_ptr<exception::IException> createException(const std::string& source,
                                                         const std::string& message, int32_t,
                                                         int32_t) const override {
    return std::unique_ptr<exception::IException>(new exception::IException(source, message));
  }

 private:
  int* deletions_;
};

TEST(ClientExceptionFactoryTest, ARepeatedCodeIsRefusedAndTheFirstStays) {
  ClientExceptionFactory factory;
  int deletions = 0;
  // Lives on the stack on purpose: a refused registration leaves ownership with the caller, and
  // deleting this object would be an error.
  CountingFactory offered(&deletions);
  try {
    // Code 1 is taken as soon as the factory is constructed, so this first explicit registration
    // already collides.
    factory.registerException(1, &offered);
    FAIL();
  } catch (const exception::IllegalStateException& e) {
    EXPECT_EQ("ClientExceptionFactory::registerException", e.getSource());
    EXPECT_EQ("Error code 1 was already registered!!!", e.getMessage());
    // 29 is the code of IllegalStateException itself, not the code being registered; -1 is the
    // cause code it reports here.
    EXPECT_EQ(29, e.getErrorCode());
    EXPECT_EQ(-1, e.getCauseErrorCode());
  }
  std::unique_ptr<ClientMessage> reply = errorReply(1, nullptr, -1);
  EXPECT_NE(nullptr,
            dynamic_cast<exception::ArrayIndexOutOfBoundsException*>(factory.createException(*reply).get()));
  EXPECT_EQ(0, deletions);
}

TEST(ClientExceptionFactoryTest, DestructionDeletesEachFactoryOnce) {
  int deletions = 0;
  {
    // The inner scope ends the factory's life before the count is checked. Both codes are free, so
    // it accepts and owns the two heap objects.
    ClientExceptionFactory factory;
    factory.registerException(80, new CountingFactory(&deletions));
    factory.registerException(-7, new CountingFactory(&deletions));
    std::unique_ptr<ClientMessage> reply = errorReply(80, nullptr, -1);
    std::unique_ptr<exception::IException> made = factory.createException(*reply);
    const exception::IException& object = *made;
    // The exact type is the plain IException made by the registered factory, so code 80 no longer
    // falls back to the undefined-code exception.
    EXPECT_EQ(typeid(exception::IException), typeid(object));
  }
  EXPECT_EQ(2, deletions);
}

}  // namespace
}  // namespace protocol
}  // namespace client
}  // namespace korvane
