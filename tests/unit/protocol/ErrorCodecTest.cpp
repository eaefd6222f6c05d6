// ErrorCodec and StackTraceElement: decoding an error reply, its text form and deep copies.
#include "korvane/client/protocol/codec/ErrorCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/StackTraceElementCodec.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {
namespace {

using testing::FrameBytes;

// Checks how an error reply is decoded into an ErrorCodec and turned into text, using frames
// written by hand so that the expected layout does not rest on an encoder. Decoding moves the
// message's read index, which two of the tests compare with the frame length to see how far the
// decoder went. An optional string starts with a flag byte: 1 means absent with nothing after it,
// 0 means that a string follows. Later cases cover copies that outlive their source, the shared
// empty file name and frame counts that do not fit the reply.
TEST(ErrorCodecTest, RendersTheExampleError) {
  const std::string message = "M";
  const std::string file = "F";
  std::unique_ptr<ClientMessage> reply = FrameBytes(109)
                                             .int32(25)
                                             .string("C")
                                             .nullString(&message)
                                             .int32(1)
                                             .string("K")
                                             .string("m")
                                             .nullString(&file)
                                             .int32(42)
                                             .int32(-1)
                                             .u8(1)
                                             .message();
  const ErrorCodec error = ErrorCodec::decode(*reply);
  EXPECT_EQ(25, error.errorCode);
  EXPECT_EQ("C", error.className);
  ASSERT_EQ(1u, error.stackTrace.size());
  // The reply ends with the flag byte 1, so the cause class name is absent and the text below
  // stops after the cause error code.
  EXPECT_FALSE(error.causeClassName);
  EXPECT_EQ(
      "Error code:25, Class name that generated the error:C, M\n"
      "\tF line 42 :K.m\n"
      "\n"
      "Cause error code:-1\n",
      error.toString());
  // The header takes 22 bytes and the fields 44, so the index must end at 66; a lower value would
  // mean that part of a field was left unread.
  EXPECT_EQ(reply->getFrameLength(), ClientMessageTestPeer::index(*reply));
}

TEST(ErrorCodecTest, AbsentPartsPrintAsNothing) {
  const std::string cause = "java.lang.Cause";
  // The flag after X marks the missing message, the final one the missing cause class name. The
  // text still keeps the comma and space before the message and the blank line after the empty
  // stack trace.
  std::unique_ptr<ClientMessage> bare =
      FrameBytes(109).int32(3).string("X").u8(1).int32(0).int32(7).u8(1).message();
  EXPECT_EQ("Error code:3, Class name that generated the error:X, \n\nCause error code:7\n",
            ErrorCodec::decode(*bare).toString());
  std::unique_ptr<ClientMessage> withCause = FrameBytes(109)
                                                 .int32(3)
                                                 .string("X")
                                                 .u8(1)
                                                 .int32(1)
                                                 .string("K")
                                                 .string("m")
                                                 .u8(1)
                                                 .int32(5)
                                                 .int32(7)
                                                 .nullString(&cause)
                                                 .int32(99)
                                                 .message();
  const ErrorCodec error = ErrorCodec::decode(*withCause);
  // With no file name the space before "line" remains, and a cause class name that is present adds
  // the last line of the text.
  EXPECT_EQ(
      "Error code:3, Class name that generated the error:X, \n"
      "\t line 5 :K.m\n"
      "\n"
      "Cause error code:7\n"
      "Caused by:java.lang.Cause\n",
      error.toString());
  // The index stands after the cause class name; the trailing int is left unread.
  EXPECT_EQ(withCause->getFrameLength() - 4, ClientMessageTestPeer::index(*withCause));
}

TEST(ErrorCodecTest, CopiesStayValidAfterTheOriginalIsGone) {
  const std::string message = "boom";
  const std::string file = "File.java";
  std::unique_ptr<ErrorCodec> original;
  {
    // The reply is destroyed at the end of this block, so the decoded error must hold its own
    // strings to be usable later.
    std::unique_ptr<ClientMessage> reply = FrameBytes(109)
                                               .int32(29)
                                               .string("S")
                                               .nullString(&message)
                                               .int32(1)
                                               .string("K")
                                               .string("m")
                                               .nullString(&file)
                                               .int32(1)
                                               .int32(-1)
                                               .nullString(&message)
                                               .message();
    original.reset(new ErrorCodec(*reply));
  }
  ErrorCodec copy(*original);
  ErrorCodec assigned = copy;
  // Taken before the reset, because original is null afterwards.
  const std::string text = original->toString();
  original.reset();
  EXPECT_EQ(text, copy.toString());
  EXPECT_EQ(text, assigned.toString());
  EXPECT_EQ("File.java", copy.stackTrace[0].getFileName());
}

TEST(ErrorCodecTest, AnAbsentFileNameIsTheSharedEmptyText) {
  const StackTraceElement element("K", "m", nullptr, 3);
  EXPECT_EQ(&StackTraceElement::EMPTY_STRING, &element.getFileName());
  // Comparing addresses, not text, shows that a copied element still refers to the shared string
  // instead of holding an empty one of its own.
  EXPECT_EQ(&element.getFileName(), &StackTraceElement(element).getFileName());
  std::ostringstream out;
  out << element;
  EXPECT_EQ(" line 3 :K.m", out.str());
  const StackTraceElement empty;
  EXPECT_EQ(0, empty.getLineNumber());
  EXPECT_EQ("", empty.getDeclaringClass());
}

TEST(ErrorCodecTest, AFrameCountTheReplyCannotHoldIsRefused) {
  // One count is negative; the other is far beyond the 4 bytes that follow the count in this
  // frame.
  for (int32_t count : {-1, 1000000}) {
    SCOPED_TRACE(count);
    std::unique_ptr<ClientMessage> reply =
        FrameBytes(109).int32(1).string("X").u8(1).int32(count).int32(0).message();
    EXPECT_THROW(ErrorCodec::decode(*reply), exception::IOException);
  }
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
