// One client connection accepted by a member: its reader thread, its identity and its writes.
#ifndef KORVANE_TESTMEMBER_SERVER_MEMBERCONNECTION_H_
#define KORVANE_TESTMEMBER_SERVER_MEMBERCONNECTION_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "member/server/Socket.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

class MemberServer;
class TestCluster;

// The reader thread reads the preamble and then frames, and hands each frame to the cluster's dispatcher.
// Writes may come from any thread and are serialized by the write mutex. Only the reader thread closes the
// descriptor; other threads ask for a close (which wakes the reader) or a reset.
//
// While the reader thread works through several frames that arrived together, its own whole-buffer writes
// to this connection are gathered and leave in one write after the last of them (or before any other write,
// close or reset of the connection), so the bytes and their order on the wire are those of one write each.
class MemberConnection : public std::enable_shared_from_this<MemberConnection> {
 public:
  MemberConnection(TestCluster& cluster, MemberServer& member, int id, Socket socket);
  ~MemberConnection();
  MemberConnection(const MemberConnection&) = delete;
  MemberConnection& operator=(const MemberConnection&) = delete;

  // Starts the reader thread. REQUIRES: owned by a shared_ptr.
  void start();
  // Waits for the reader thread. REQUIRES: not called on the reader thread.
  void join();

  int id() const { return id_; }
  int memberIndex() const;

  // Identity, set once the connection authenticated.
  struct Identity {
    std::string clientUuid;
    bool owner = false;
    bool authenticated = false;
  };
  void setIdentity(const std::string& clientUuid, bool owner);
  bool authenticated() const;
  std::string clientUuid() const;
  bool isOwner() const;
  // All three at once.
  Identity identity() const;

  // Each send writes whole frames; false once the connection is closed or the write failed.
  bool send(const Frame& frame);
  // Several frames in a single write.
  bool sendTogether(const std::vector<Frame>& frames);
  // Raw bytes, in chunks of the given sizes (each chunk one write; the rest after the last size), with a
  // short pause between chunks so that they leave as separate segments.
  bool sendBytes(const Bytes& bytes, const std::vector<size_t>& chunks = {});
  // Writes what the reader thread has gathered (see above). Any thread.
  void flushPending();

  // Orderly close from any thread; the reader thread notices and ends.
  void close();
  // Close with a TCP reset, performed by the reader thread.
  void reset();
  // Stop or resume reading frames (a connection that stops reading lets the client's writes pile up).
  void setReading(bool reading);
  bool closed() const { return closed_.load(); }

 private:
  void run();
  void readLoop();
  void finish();
  // Sends the gathered bytes, then `bytes` (may be null), as one write. REQUIRES: writeMu_ held.
  bool writeLocked(const uint8_t* bytes, size_t n);
  // A whole-buffer write of `first` followed by `second`, gathered or sent as one (see above).
  bool sendWhole(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize);

  TestCluster& cluster_;
  MemberServer& member_;
  const int id_;
  mutable std::mutex writeMu_;
  Socket socket_;
  // The reader thread's gathered writes, guarded by writeMu_.
  Bytes pending_;
  std::atomic<bool> closeRequested_{false};
  std::atomic<bool> resetRequested_{false};
  std::atomic<bool> reading_{true};
  std::atomic<bool> closed_{false};
  mutable std::mutex identityMu_;
  std::string clientUuid_;
  bool owner_ = false;
  bool authenticated_ = false;
  std::thread thread_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_MEMBERCONNECTION_H_
