// A bare protocol client for the member's own tests: hand-built frames out, whole frames back.
#ifndef KORVANE_TESTMEMBER_TESTING_RAWCLIENT_H_
#define KORVANE_TESTMEMBER_TESTING_RAWCLIENT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "member/server/Socket.h"
#include "member/wire/Frame.h"
#include "member/wire/FrameAssembler.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

// Not thread-safe. Every read is bounded by its time-out. Fragments are joined unless raw reads are asked
// for.
class RawClient {
 public:
  // Connects; throws std::runtime_error.
  RawClient(const std::string& host, int port);
  explicit RawClient(const Address& address) : RawClient(address.host, address.port) {}

  void sendPreamble();
  void sendBytes(const Bytes& bytes);
  // Sends a frame with the next correlation id of this client (first 1) unless one is given.
  int64_t send(const Frame& frame, std::optional<int64_t> correlationId = std::nullopt);
  template <typename Request>
  int64_t sendRequest(const Request& r) {
    return send(Frame::of(r, 0));
  }

  // The next whole message (fragments joined), or nothing when none came in time or the stream ended.
  std::optional<Frame> read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // The next frame as it came on the wire, fragments not joined.
  std::optional<Frame> readRaw(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // True when the member closed the connection (within the time-out), reading and dropping what comes.
  bool waitClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Bytes as they arrive (one receive, bypassing the framing), for tests of write patterns and malformed
  // frames. Returns 0 when nothing came in time.
  size_t receiveSome(uint8_t* buf, size_t n, std::chrono::milliseconds timeout);

  // Preamble, then authentication 0x0002 with the given credentials; returns the reply (107 or another).
  Frame authenticate(const std::string& user, const std::string& password, bool owner,
                     const std::optional<std::string>& uuid = std::nullopt,
                     const std::optional<std::string>& ownerUuid = std::nullopt);
  int64_t lastCorrelationId() const { return nextId_ - 1; }
  void close() { socket_.close(); }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  Socket socket_;
  FrameAssembler assembler_;
  FragmentJoiner joiner_;
  int64_t nextId_ = 1;
  bool ended_ = false;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_TESTING_RAWCLIENT_H_
