// Listener registrations on members: makes and removes them for the proxies and makes them again when their
// connection is lost.
#ifndef KORVANE_CLIENT_SPI_SERVERLISTENERSERVICE_H_
#define KORVANE_CLIENT_SPI_SERVERLISTENERSERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/spi/impl/listener/EventRegistration.h"
#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/SynchronizedMap.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace connection {
class CallFuture;
class CallPromise;
class Connection;
}  // namespace connection
namespace impl {
class BaseEventHandler;
}
namespace protocol {
class ClientMessage;
namespace codec {
class IAddListenerCodec;
class IRemoveListenerCodec;
}  // namespace codec
}  // namespace protocol

namespace spi {

class ClientContext;
class ServerListenerServiceTestPeer;

// A registration is known to the application by the id of its first reply, which stays the same when it is
// made again. Its record exists before the first request is sent and follows the member-side id, correlation
// id and member address of the reply to its latest send, so a removal always names the id in force.
// Once deRegisterListener returned true, or registerListener threw, no event and no new registration reaches
// the handler.
class ServerListenerService {
 public:
  explicit ServerListenerService(ClientContext& clientContext);
  ~ServerListenerService();

  ServerListenerService(const ServerListenerService&) = delete;
  ServerListenerService& operator=(const ServerListenerService&) = delete;

  // Sends the codec's add request to a random member (or the owner of `partitionId`) with the handler
  // attached, waits and returns the registration id. Takes both over at once (the handler is an owning
  // pointer). Failures (no connection, error reply, wrong reply type) reach the caller; nothing is kept.
  // On the application's thread; never from an event handler.
  std::string registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                               client::impl::BaseEventHandler* handler);
  std::string registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                               int partitionId, client::impl::BaseEventHandler* handler);

  // False, sending nothing, when the codec's id is not recorded. Otherwise stops the handler, forgets the
  // registration and asks the member that holds it to drop it (failures of that request are ignored);
  // returns true. The codec is the caller's; it is left holding the member-side id.
  bool deRegisterListener(protocol::codec::IRemoveListenerCodec& removeListenerCodec);

  // Registrations whose connection closed, before they are handed to `retryFailedListener`: they count as
  // lost until they are sent again and answered, kept for the next owner connection, or removed.
  void noteLost(const std::vector<boost::shared_ptr<connection::CallPromise> >& listenerPromises);

  // A registration whose connection closed: sends it again (on the calling thread), or keeps it for the next
  // owner connection when that fails. Called through the invocation service's executor. Does nothing when
  // another thread is sending it again already.
  void retryFailedListener(boost::shared_ptr<connection::CallPromise> listenerPromise);

  // Sends every kept registration again, keeping those that fail. After each new owner connection, on
  // "kv.clusterListenerThread": the sending runs on the invocation service's executor.
  void triggerFailedListeners();

  // Without smart routing, on "kv.clusterListenerThread" after a new owner connection: sends every lost
  // registration that no other thread is sending on this thread, then waits up to `waitMillis` until every
  // one sent again has ended (answered, failed, kept or removed), or until `ownerConnection` has closed and
  // there is nothing left to wait for. Returns false only when the time ran out.
  bool reRegisterLostListeners(int64_t waitMillis,
                               const boost::shared_ptr<connection::Connection>& ownerConnection);

  // A send of a registration made again failed for good (an error reply, a reply that cannot be read, no
  // connection to send it on): it is no longer awaited. Any thread.
  void onRegistrationFailed(const boost::shared_ptr<connection::CallPromise>& promise);

  // A registration reply (not an error) for `promise`, on "kv.inListener". The reply the caller of
  // registerListener waits for completes its call; any other (a registration made again, or one answered
  // while the caller has not recorded the first reply yet) goes straight to the record, which takes its
  // member-side id, correlation id and address unless it holds a later one, and the registration's resend
  // count starts again. A removed or failed registration's reply is dropped.
  void onRegistrationReply(const boost::shared_ptr<connection::CallPromise>& promise,
                           std::unique_ptr<protocol::ClientMessage> reply,
                           connection::Connection& connection);

 private:
  friend class ServerListenerServiceTestPeer;

  // A record for the codec and a handler wrapping `handler`, linked to each other, before anything is sent.
  boost::shared_ptr<impl::listener::EventRegistration> newRegistration(
      std::unique_ptr<protocol::codec::IAddListenerCodec>& addListenerCodec,
      client::impl::BaseEventHandler* handler, impl::listener::ListenerEventHandler*& listener);
  std::string registerInternal(const boost::shared_ptr<impl::listener::EventRegistration>& registration,
                               connection::CallFuture& future, impl::listener::ListenerEventHandler* handler);
  // Stops the registration's handler and takes its call out of every table and of the kept list; with
  // `keepAwaitedReply` (a removal) a send waiting for its reply stays filed in the call table.
  void cancelCall(const boost::shared_ptr<connection::CallPromise>& promise,
                  impl::listener::ListenerEventHandler* handler, bool keepAwaitedReply = false);
  // Reads a registration reply's member-side id into the record; an id turning up while the registration is
  // being removed is removed as well.
  impl::listener::EventRegistration::ReplyOutcome applyRegistrationReply(
      impl::listener::EventRegistration& registration, protocol::ClientMessage& reply,
      connection::Connection& connection);
  // Sends the removal of `memberId` to `memberAddress` on the executor; nobody waits for it.
  void removeAgain(impl::listener::EventRegistration& registration, const std::string& memberId,
                   const Address& memberAddress);
  void addFailedListener(const boost::shared_ptr<connection::CallPromise>& promise);
  void resendFailedListeners(std::vector<boost::shared_ptr<connection::CallPromise> > promises);
  // Sends a lost registration again that this thread has claimed; keeps it when that fails.
  void resendClaimed(const boost::shared_ptr<connection::CallPromise>& promise);
  // Moves a lost registration to those sent again; false when it is not lost (another thread has it).
  bool claimLost(const boost::shared_ptr<connection::CallPromise>& promise);
  // The registration is answered, kept or removed: no longer lost nor awaited.
  void settle(const boost::shared_ptr<connection::CallPromise>& promise);

  util::Mutex failedListenerLock_;
  std::vector<boost::shared_ptr<connection::CallPromise> > failedListeners_
      KORVANE_GUARDED_BY(failedListenerLock_);
  // Application-side id to the record.
  util::SynchronizedMap<std::string, impl::listener::EventRegistration> registrations_;
  // Application-side id to the member-side id in force.
  util::SynchronizedMap<std::string, const std::string> registrationIdMap_;
  ClientContext& clientContext_;
  // Registrations of closed connections: not sent again yet, and sent again awaiting their reply.
  util::Mutex recoveryLock_;
  util::ConditionVariable recoveryChanged_;
  std::set<boost::shared_ptr<connection::CallPromise> > lost_ KORVANE_GUARDED_BY(recoveryLock_);
  std::set<boost::shared_ptr<connection::CallPromise> > reSent_ KORVANE_GUARDED_BY(recoveryLock_);
  // Test seam (ServerListenerServiceTestPeer): runs on the caller's thread between the first reply and its
  // recording. Empty in production.
  std::function<void(impl::listener::EventRegistration&)> beforeRecordingHook_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_SERVERLISTENERSERVICE_H_
