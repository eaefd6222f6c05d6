// Bare test client.
#include "member/testing/RawClient.h"

#include "member/codec/MemberCodecs.h"

namespace korvane {
namespace testmember {

namespace {
// Sends frames over one socket and turns the bytes that come back into frames. Bytes pass from the
// socket through fill into the assembler; readRaw takes single frames out of it, and read hands
// those to the joiner until a message is whole. Once ended_ is set, fill tries no further receive,
// but frames already buffered are still handed out. receiveSome goes round all of this and takes
// bytes straight from the socket.
constexpr int kConnectTimeoutMs = 5000;
}

RawClient::RawClient(const std::string& host, int port)
    : socket_(Socket::connectTo(host, port, kConnectTimeoutMs)), assembler_(false, 0x7fffffff) {}

void RawClient::sendPreamble() { sendBytes(Bytes(kPreamble, kPreamble + 3)); }

void RawClient::sendBytes(const Bytes& bytes) { socket_.sendAll(bytes.data(), bytes.size()); }

int64_t RawClient::send(const Frame& frame, std::optional<int64_t> correlationId) {
  // An id passed in leaves nextId_ alone: on a new client, a send with id 1000 is followed by
  // automatic id 1.
  const int64_t id = correlationId ? *correlationId : nextId_++;
  uint8_t header[kHeaderSize];
  writeHeader(header, static_cast<int32_t>(kHeaderSize + frame.payload.size()), frame.version, frame.flags,
              frame.type, id, frame.partitionId, frame.dataOffset);
  socket_.sendAll(header, kHeaderSize, frame.payload.data(), frame.payload.size());
  return id;
}

bool RawClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (ended_) return false;
  uint8_t buf[16384];
  // duration_cast drops the fraction, so less than one millisecond left counts as expired.
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  long n = socket_.receive(buf, sizeof(buf), static_cast<int>(left.count()));
  // -2 leaves ended_ unset, so a later read can try again; zero or another negative value ends the
  // stream for good.
  if (n == -2) return false;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  assembler_.feed(buf, static_cast<size_t>(n));
  return true;
}

std::optional<Frame> RawClient::readRaw(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The assembler is asked before the socket because one receive may have brought several
    // frames.
    if (std::optional<Frame> f = assembler_.next()) return f;
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<Frame> RawClient::read(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // All fragments share one deadline. A remainder below zero is passed as zero, which still lets
    // buffered fragments complete a message.
    std::optional<Frame> f = readRaw(left.count() > 0 ? left : std::chrono::milliseconds(0));
    if (!f) return std::nullopt;
    if (std::optional<Frame> whole = joiner_.add(std::move(*f))) return whole;
  }
}

bool RawClient::waitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    fill(deadline);
  }
  return true;
}

size_t RawClient::receiveSome(uint8_t* buf, size_t n, std::chrono::milliseconds timeout) {
  long got = socket_.receive(buf, n, static_cast<int>(timeout.count()));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

Frame RawClient::authenticate(const std::string& user, const std::string& password, bool owner,
                              const std::optional<std::string>& uuid,
                              const std::optional<std::string>& ownerUuid) {
  sendPreamble();
  codec::ClientAuthenticationRequest r;
  r.username = user;
  r.password = password;
  r.uuid = uuid;
  r.ownerUuid = ownerUuid;
  r.isOwnerConnection = owner;
  r.clientType = "CPP";
  r.serializationVersion = 1;
  sendRequest(r);
  // The first whole message is returned whatever its type, so callers must be ready for an error
  // reply.
  std::optional<Frame> reply = read();
  if (!reply) throw std::runtime_error("no authentication reply");
  return *reply;
}

}  // namespace testmember
}  // namespace korvane
