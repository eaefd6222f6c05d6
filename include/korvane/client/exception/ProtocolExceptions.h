// The 75 exception classes, one per error code of the cluster protocol, and the table of their codes.
#ifndef KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTIONS_H_
#define KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTIONS_H_

#include <cstdint>
#include <string>

#include "korvane/client/exception/ProtocolException.h"

// KORVANE_PROTOCOL_EXCEPTIONS(X) expands X(ClassName, errorCode) once per class, in ascending code order:
// codes 1 to 79 except 4, 5, 7 and 18. It is the one table of codes; the client exception factory registers
// one factory per entry, e.g.
//   #define REGISTER_(Name, code) registerException(code, new ExceptionFactoryImpl<exception::Name>());
//   KORVANE_PROTOCOL_EXCEPTIONS(REGISTER_)
// ClassName is unqualified (namespace korvane::client::exception). The table is split around code 21 only
// because KorvaneInstanceNotActiveException has one more constructor; use the full list.
#define KORVANE_PROTOCOL_EXCEPTIONS(X)     \
  KORVANE_PROTOCOL_EXCEPTIONS_1_TO_20(X)   \
  X(KorvaneInstanceNotActiveException, 21) \
  KORVANE_PROTOCOL_EXCEPTIONS_22_TO_79(X)

#define KORVANE_PROTOCOL_EXCEPTIONS_1_TO_20(X) \
  X(ArrayIndexOutOfBoundsException, 1)         \
  X(ArrayStoreException, 2)                    \
  X(AuthenticationException, 3)                \
  X(CacheNotExistsException, 6)                \
  X(CallerNotMemberException, 8)               \
  X(CancellationException, 9)                  \
  X(ClassCastException, 10)                    \
  X(ClassNotFoundException, 11)                \
  X(ConcurrentModificationException, 12)       \
  X(ConfigMismatchException, 13)               \
  X(ConfigurationException, 14)                \
  X(DistributedObjectDestroyedException, 15)   \
  X(DuplicateInstanceNameException, 16)        \
  X(EOFException, 17)                          \
  X(ExecutionException, 19)                    \
  X(KorvaneException, 20)

#define KORVANE_PROTOCOL_EXCEPTIONS_22_TO_79(X)          \
  X(KorvaneOverloadException, 22)                        \
  X(KorvaneSerializationException, 23)                   \
  X(IOException, 24)                                     \
  X(IllegalArgumentException, 25)                        \
  X(IllegalAccessException, 26)                          \
  X(IllegalAccessError, 27)                              \
  X(IllegalMonitorStateException, 28)                    \
  X(IllegalStateException, 29)                           \
  X(IllegalThreadStateException, 30)                     \
  X(IndexOutOfBoundsException, 31)                       \
  X(InterruptedException, 32)                            \
  X(InvalidAddressException, 33)                         \
  X(InvalidConfigurationException, 34)                   \
  X(MemberLeftException, 35)                             \
  X(NegativeArraySizeException, 36)                      \
  X(NoSuchElementException, 37)                          \
  X(NotSerializableException, 38)                        \
  X(NullPointerException, 39)                            \
  X(OperationTimeoutException, 40)                       \
  X(PartitionMigratingException, 41)                     \
  X(QueryException, 42)                                  \
  X(QueryResultSizeExceededException, 43)                \
  X(QuorumException, 44)                                 \
  X(ReachedMaxSizeException, 45)                         \
  X(RejectedExecutionException, 46)                      \
  X(RemoteMapReduceException, 47)                        \
  X(ResponseAlreadySentException, 48)                    \
  X(RetryableKorvaneException, 49)                       \
  X(RetryableIOException, 50)                            \
  X(RuntimeException, 51)                                \
  X(SecurityException, 52)                               \
  X(SocketException, 53)                                 \
  X(StaleSequenceException, 54)                          \
  X(TargetDisconnectedException, 55)                     \
  X(TargetNotMemberException, 56)                        \
  X(TimeoutException, 57)                                \
  X(TopicOverloadException, 58)                          \
  X(TopologyChangedException, 59)                        \
  X(TransactionException, 60)                            \
  X(TransactionNotActiveException, 61)                   \
  X(TransactionTimedOutException, 62)                    \
  X(URISyntaxException, 63)                              \
  X(UTFDataFormatException, 64)                          \
  X(UnsupportedOperationException, 65)                   \
  X(WrongTargetException, 66)                            \
  X(XAException, 67)                                     \
  X(AccessControlException, 68)                          \
  X(LoginException, 69)                                  \
  X(UnsupportedCallbackException, 70)                    \
  X(NoDataMemberInClusterException, 71)                  \
  X(ReplicatedMapCantBeCreatedOnLiteMemberException, 72) \
  X(MaxMessageSizeExceeded, 73)                          \
  X(WANReplicationQueueFullException, 74)                \
  X(AssertionError, 75)                                  \
  X(OutOfMemoryError, 76)                                \
  X(StackOverflowError, 77)                              \
  X(NativeOutOfMemoryError, 78)                          \
  X(ServiceNotFoundException, 79)

// Number of entries of KORVANE_PROTOCOL_EXCEPTIONS.
#define KORVANE_PROTOCOL_EXCEPTION_COUNT 75

// Every class derives directly from ProtocolException, adds no field and overrides raise() to throw a copy of
// its own class. errorCode and causeErrorCode are -1 when not given (the library's own failures); the client
// exception factory passes the server's codes unchanged.
#define KORVANE_DECLARE_PROTOCOL_EXCEPTION_BEGIN_(Name)                                 \
  class Name : public ProtocolException {                                               \
   public:                                                                              \
    Name(const std::string& source, const std::string& message, int32_t errorCode = -1, \
         int32_t causeErrorCode = -1);                                                  \
    Name(const Name&) = default;                                                        \
    Name& operator=(const Name&) = default;                                             \
    ~Name() noexcept override;                                                          \
    /* Throws a copy of this object as Name; this object is unchanged. */               \
    [[noreturn]] void raise() const override;

// clang-format off
#define KORVANE_DECLARE_PROTOCOL_EXCEPTION_(Name, code) \
  KORVANE_DECLARE_PROTOCOL_EXCEPTION_BEGIN_(Name)       \
  };
// clang-format on

namespace korvane {
namespace client {
namespace exception {

KORVANE_PROTOCOL_EXCEPTIONS_1_TO_20(KORVANE_DECLARE_PROTOCOL_EXCEPTION_)

// Same shape as the others, plus a constructor from the source alone.
KORVANE_DECLARE_PROTOCOL_EXCEPTION_BEGIN_(KorvaneInstanceNotActiveException)
// Empty message, codes -1: the liveness check ("client") and calls that may be sent no more (an address).
explicit KorvaneInstanceNotActiveException(const std::string& source);
};

KORVANE_PROTOCOL_EXCEPTIONS_22_TO_79(KORVANE_DECLARE_PROTOCOL_EXCEPTION_)

}  // namespace exception
}  // namespace client
}  // namespace korvane

#undef KORVANE_DECLARE_PROTOCOL_EXCEPTION_
#undef KORVANE_DECLARE_PROTOCOL_EXCEPTION_BEGIN_

#endif  // KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTIONS_H_
