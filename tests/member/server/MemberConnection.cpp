// Connection reader loop and writes.
#include "member/server/MemberConnection.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "member/server/Dispatcher.h"
#include "member/server/MemberServer.h"
#include "member/server/TestCluster.h"
#include "member/wire/FrameAssembler.h"

namespace korvane {
namespace testmember {

namespace {
// Runs one client connection on its own thread: bytes from the socket go through a frame
// assembler, and each complete frame goes to the dispatcher, whose replies may be written from
// this or other threads. Writes share writeMu_ and pending_, which gathers replies while more
// requests are already buffered. close() and reset() only ask for the end; the reader notices,
// leaves its loop and closes the socket in finish(). start() needs the object to be owned by a
// shared_ptr.
constexpr int kPollMs = 20;
constexpr size_t kReadChunk = 64 * 1024;

// The connection whose reader thread this is, while it dispatches a frame that more buffered bytes follow:
// its whole-buffer writes to that connection are gathered.
thread_local MemberConnection* gatheringFor = nullptr;
}  // namespace

MemberConnection::MemberConnection(TestCluster& cluster, MemberServer& member, int id, Socket socket)
    : cluster_(cluster), member_(member), id_(id), socket_(std::move(socket)) {}

MemberConnection::~MemberConnection() {
  if (thread_.joinable()) {
    // The reader holds a reference to the connection, so the last one may be dropped on that very
    // thread. It cannot join itself, and destroying a joinable std::thread would terminate the
    // process.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      close();
      thread_.join();
    }
  }
}

void MemberConnection::start() {
  std::shared_ptr<MemberConnection> self = shared_from_this();
  // The captured pointer keeps the connection alive until run() has returned.
  thread_ = std::thread([self] { self->run(); });
}

void MemberConnection::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int MemberConnection::memberIndex() const { return member_.index(); }

void MemberConnection::setIdentity(const std::string& clientUuid, bool owner) {
  std::lock_guard<std::mutex> lock(identityMu_);
  clientUuid_ = clientUuid;
  owner_ = owner;
  authenticated_ = true;
}

bool MemberConnection::authenticated() const {
  std::lock_guard<std::mutex> lock(identityMu_);
  return authenticated_;
}

std::string MemberConnection::clientUuid() const {
  std::lock_guard<std::mutex> lock(identityMu_);
  return clientUuid_;
}

bool MemberConnection::isOwner() const {
  std::lock_guard<std::mutex> lock(identityMu_);
  return owner_;
}

// Copies all three fields under one lock; separate calls to the accessors could straddle a
// setIdentity().
MemberConnection::Identity MemberConnection::identity() const {
  std::lock_guard<std::mutex> lock(identityMu_);
  Identity identity;
  identity.clientUuid = clientUuid_;
  identity.owner = owner_;
  identity.authenticated = authenticated_;
  return identity;
}

bool MemberConnection::send(const Frame& frame) {
  // The header and the payload leave together, without a joined copy of a large payload.
  uint8_t header[kHeaderSize];
  writeHeader(header, static_cast<int32_t>(kHeaderSize + frame.payload.size()), frame.version, frame.flags,
              frame.type, frame.correlationId, frame.partitionId, frame.dataOffset);
  return sendWhole(header, kHeaderSize, frame.payload.data(), frame.payload.size());
}

bool MemberConnection::sendTogether(const std::vector<Frame>& frames) {
  Bytes all;
  for (const Frame& f : frames) {
    const size_t at = all.size();
    all.resize(at + kHeaderSize + f.payload.size());
    writeHeader(all.data() + at, static_cast<int32_t>(kHeaderSize + f.payload.size()), f.version, f.flags,
                f.type, f.correlationId, f.partitionId, f.dataOffset);
    std::copy(f.payload.begin(), f.payload.end(),
              all.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize));
  }
  return sendBytes(all);
}

// The caller holds writeMu_. Gathered bytes go before the new ones, so passing no bytes simply
// flushes. pending_ is emptied even when the send fails, so nothing is sent twice.
bool MemberConnection::writeLocked(const uint8_t* bytes, size_t n) {
  if (pending_.empty()) return n == 0 || socket_.sendAll(bytes, n);
  if (n > 0) pending_.insert(pending_.end(), bytes, bytes + n);
  const bool ok = socket_.sendAll(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

void MemberConnection::flushPending() {
  std::lock_guard<std::mutex> lock(writeMu_);
  if (!pending_.empty() && !closed_.load()) writeLocked(nullptr, 0);
  pending_.clear();
}

bool MemberConnection::sendWhole(const uint8_t* first, size_t firstSize, const uint8_t* second,
                                 size_t secondSize) {
  std::lock_guard<std::mutex> lock(writeMu_);
  if (closed_.load() || closeRequested_.load()) return false;
  // Another thread's write must not overtake gathered replies, so it is appended to them and the
  // whole is sent at once. On the gathering thread, true means queued, not yet written.
  if (gatheringFor == this || !pending_.empty()) {
    pending_.insert(pending_.end(), first, first + firstSize);
    pending_.insert(pending_.end(), second, second + secondSize);
    return gatheringFor == this || writeLocked(nullptr, 0);
  }
  return socket_.sendAll(first, firstSize, second, secondSize);
}

bool MemberConnection::sendBytes(const Bytes& bytes, const std::vector<size_t>& chunks) {
  if (chunks.empty()) return sendWhole(bytes.data(), bytes.size(), nullptr, 0);
  std::lock_guard<std::mutex> lock(writeMu_);
  if (closed_.load() || closeRequested_.load()) return false;
  // Split writes keep their segments: what was gathered before goes out first, on its own.
  if (!writeLocked(nullptr, 0)) return false;
  size_t at = 0;
  for (size_t c : chunks) {
    if (at >= bytes.size()) break;
    // A chunk size of 0 counts as 1 so that the loop advances. For 10 bytes and chunks 3 and 0,
    // the writes are 3, 1 and the remaining 6 bytes.
    size_t n = std::min(c == 0 ? size_t{1} : c, bytes.size() - at);
    if (!socket_.sendAll(bytes.data() + at, n)) return false;
    at += n;
    // The pause gives each chunk a chance to leave as a segment of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (at < bytes.size() && !socket_.sendAll(bytes.data() + at, bytes.size() - at)) return false;
  return true;
}

void MemberConnection::close() {
  std::lock_guard<std::mutex> lock(writeMu_);
  // Replies gathered before the close was asked for still leave, as they would have one by one.
  if (!closed_.load() && !closeRequested_.load()) writeLocked(nullptr, 0);
  pending_.clear();
  // Set under writeMu_, so a sender that gets the lock later sees it and returns false. The socket
  // is only shut down here; finish() closes it.
  closeRequested_ = true;
  socket_.shutdownBoth();
}

// Takes effect when the reader next checks the flag, so a frame being dispatched is finished
// first.
void MemberConnection::reset() { resetRequested_ = true; }

void MemberConnection::setReading(bool reading) { reading_ = reading; }

void MemberConnection::run() {
  try {
    // An exception leaving the thread function would terminate the process; after a caught one,
    // finish() still closes the socket and tells the cluster.
    readLoop();
  } catch (const std::exception& e) {
    cluster_.diagnostics().error("connection " + std::to_string(id_) + ": " + e.what());
  }
  finish();
}

void MemberConnection::readLoop() {
  FrameAssembler assembler(true, cluster_.options().maxFrameLength);
  std::vector<uint8_t> buf(kReadChunk);
  std::shared_ptr<MemberConnection> self = shared_from_this();
  // One blocking receive bounded by the poll period, instead of a poll and a receive.
  socket_.setReceiveTimeout(kPollMs);
  auto stopping = [this] { return closeRequested_.load() || resetRequested_.load(); };
  while (!stopping()) {
    if (!reading_.load() || member_.paused()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    try {
      // Frames already buffered go first: reading may have been stopped between two of them.
      while (reading_.load() && !member_.paused() && !stopping() && assembler.preambleDone()) {
        std::optional<Frame> frame = assembler.next();
        if (!frame) break;
        // Gathers only if at least a header's worth of bytes is left. With three whole requests in
        // the buffer, the first two replies are queued and the third, sent with gathering off,
        // takes them along in one write.
        gatheringFor = assembler.buffered() >= kHeaderSize ? this : nullptr;
        cluster_.dispatcher().onFrame(self, std::move(*frame));
        gatheringFor = nullptr;
      }
    } catch (const MalformedFrame& e) {
      gatheringFor = nullptr;
      cluster_.diagnostics().error("member " + std::to_string(member_.index()) + " connection " +
                                   std::to_string(id_) + ": " + e.what() + "; closing");
      return;
    } catch (...) {
      // The pointer is cleared before unwinding, or writes made later on this thread would be
      // queued instead of sent.
      gatheringFor = nullptr;
      throw;
    }
    // Must come before the receive: when the last frame brought no reply, gathered ones would
    // otherwise wait for more input.
    flushPending();
    // The frame just handled may have stopped reading or asked for a close, so the state is
    // checked again before taking more bytes.
    if (!reading_.load() || member_.paused() || stopping()) continue;
    long n = socket_.receiveWithin(buf.data(), buf.size());
    // -2 means try again, which returns to the loop condition; 0 and other negative results end
    // the connection.
    if (n == -2) continue;
    if (n <= 0) return;
    assembler.feed(buf.data(), static_cast<size_t>(n));
  }
}

void MemberConnection::finish() {
  {
    std::lock_guard<std::mutex> lock(writeMu_);
    if (!closed_.load() && !closeRequested_.load()) writeLocked(nullptr, 0);
    pending_.clear();
    // Set under the write lock, so no sender can use the socket once it is closed.
    closed_ = true;
    if (resetRequested_.load()) {
      socket_.resetClose();
    } else {
      socket_.close();
    }
  }
  // Called after the lock is released, so the cluster may call methods here that take writeMu_.
  cluster_.onConnectionClosed(*this);
}

}  // namespace testmember
}  // namespace korvane
