// The object an application builds to use the cluster: it owns and starts every client service.
#ifndef KORVANE_CLIENT_KORVANECLIENT_H_
#define KORVANE_CLIENT_KORVANECLIENT_H_

#include <string>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "korvane/client/Cluster.h"
#include "korvane/client/IAtomicLong.h"
#include "korvane/client/ICountDownLatch.h"
#include "korvane/client/IList.h"
#include "korvane/client/ILock.h"
#include "korvane/client/IMap.h"
#include "korvane/client/IQueue.h"
#include "korvane/client/ISemaphore.h"
#include "korvane/client/ISet.h"
#include "korvane/client/IdGenerator.h"
#include "korvane/client/MultiMap.h"
#include "korvane/client/ReliableTopic.h"
#include "korvane/client/Ringbuffer.h"
#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionOptions.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/spi/LifecycleService.h"
#include "korvane/client/spi/PartitionService.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {

class LifecycleListener;
class KorvaneClientTestPeer;

// A constructed client is started: its services run and STARTED was fired, or the constructor threw.
// Front ends handed out by the client, and the Cluster reference, must not be used after it is destroyed.
// The user objects of the configuration (load balancer, listeners, socket interceptor, credentials) are
// borrowed and must outlive the client.
//
// What holds for the operations of every front end (maps, multimaps, queues, sets, lists, ringbuffers,
// reliable topics, locks, semaphores, latches, atomic longs, id generators, and the transactional objects of
// TransactionContext.h); each front end's header adds its own:
//
// Failures. An operation blocks its caller until the member answers, then returns or throws, with the
// exception's own class (all derive from exception::IException; exception/ProtocolExceptions.h lists them):
// - an error reply of the member: the class registered for its error code (IllegalArgumentException,
//   IllegalMonitorStateException, ExecutionException, ...; UndefinedErrorCodeException for a code without
//   one). Errors that mean "try elsewhere" (a migrating partition, a member that left or is not the target)
//   are first sent again, as lost requests are;
// - a lost connection: IOException ("Connection closed.") for a request that changes data, which is not sent
//   again because the member may have applied it (ClientConfig::setRedoOperation(true) sends those again
//   too); a request that only reads is sent again to a member the client can reach;
// - no member reachable when the call starts: IOException (the last connect failure);
// - sent again more often than the property "korvane_client_request_retry_count" (20) allows:
//   KorvaneInstanceNotActiveException, whose source is the address the request last went to;
// - a connection that stops answering heartbeats while the call waits: sent again as above, else
//   TimeoutException;
// - after shutdown(): KorvaneInstanceNotActiveException for a new call; IllegalStateException ("Invocation
//   service is not open.") for a call that was still waiting when the client shut down;
// - made from an entry or item listener (on "kv.inListener", the thread that reads the replies):
//   IllegalStateException at once instead of a wait that could never end (docs/developers-guide.md).
//
// Time units. Every time-to-live, lease and time-out argument of a front end is in milliseconds (the
// platform's long) and goes to the member unchanged; the values with a meaning of their own (0, -1) are
// given with each operation. In seconds are only TransactionOptions::setTimeout and the client properties
// (ClientProperties.h); ClientConfig's connection time-out and attempt period are milliseconds.
//
// Threads. The front ends handed out here may be shared by any number of threads and copied freely: they
// hold their names and the client's context, and what state they keep is locked (an IdGenerator's block, a
// ReliableTopic's listeners, a Ringbuffer's remembered capacity); a blocking call blocks only its caller.
// Not to be shared: a TransactionContext and the transactional objects taken from it belong to one thread
// (the transaction carries its thread's id); a query::PagingPredicate serves one query at a time; the
// DataArray and EntryArray results of the raw-pointer adaptors deserialize on first access without a lock.
// The client itself: any thread may take front ends; shutdown() from any thread but a lifecycle callback.
// Listener callbacks run on the library's threads (docs/developers-guide.md).
class KorvaneClient {
 public:
  // Copies `config` (taking over its default load balancer), builds the services, starts them and
  // initialises the load balancer. Throws IllegalStateException ("KorvaneClient", "KorvaneClient could not
  // be started!") when the start fails; any exception after the start began (such as a listener's) first
  // shuts the client down, so no thread is left running.
  explicit KorvaneClient(ClientConfig& config);
  // Shuts down (once) and never lets an exception out.
  ~KorvaneClient();

  KorvaneClient(const KorvaneClient&) = delete;
  KorvaneClient& operator=(const KorvaneClient&) = delete;

  // The one shut-down of the client: later calls do nothing. Any thread but a lifecycle callback.
  void shutdown();

  // The client's own copy of the configuration.
  ClientConfig& getClientConfig();
  Cluster& getCluster();

  // Front ends of distributed objects by name. Each call makes a new one locally (nothing is sent); two of
  // one name address the same cluster object. They belong to the caller, must not be used after the client
  // is destroyed, and after shutdown every request through them fails.
  template <typename K, typename V>
  IMap<K, V> getMap(const std::string& name);
  template <typename K, typename V>
  MultiMap<K, V> getMultiMap(const std::string& name);
  template <typename E>
  IQueue<E> getQueue(const std::string& name);
  template <typename E>
  ISet<E> getSet(const std::string& name);
  template <typename E>
  IList<E> getList(const std::string& name);
  IdGenerator getIdGenerator(const std::string& name);
  IAtomicLong getIAtomicLong(const std::string& name);
  ICountDownLatch getICountDownLatch(const std::string& name);
  ISemaphore getISemaphore(const std::string& name);
  ILock getILock(const std::string& name);

  // A new proxy of the ringbuffer `name`, owned by the caller.
  template <typename E>
  boost::shared_ptr<Ringbuffer<E> > getRingbuffer(const std::string& name);
  // A new reliable topic `name` over a new proxy of the ringbuffer "_kv_rb_" + name; a new object on every
  // call, owned by the caller.
  template <typename E>
  boost::shared_ptr<ReliableTopic<E> > getReliableTopic(const std::string& name);

  // A new transaction context on a random connection (5 attempts): throws the connection failure when no
  // member is reachable. The default options: time-out 120 s, durability 1, two-phase.
  TransactionContext newTransactionContext();
  TransactionContext newTransactionContext(const TransactionOptions& options);

  // Borrowed; forwarded to the lifecycle service.
  void addLifecycleListener(LifecycleListener* lifecycleListener);
  bool removeLifecycleListener(LifecycleListener* lifecycleListener);

 private:
  friend class spi::ClientContext;
  friend class KorvaneClientTestPeer;

  struct Unstarted {};
  // Builds every member and starts none: nothing connects and no thread runs (for tests that drive one
  // service without a cluster).
  KorvaneClient(ClientConfig& config, Unstarted);

  ClientConfig clientConfig_;
  ClientProperties clientProperties_;
  spi::ClientContext clientContext_;
  spi::LifecycleService lifecycleService_;
  serialization::pimpl::SerializationService serializationService_;
  connection::ConnectionManager connectionManager_;
  spi::ClusterService clusterService_;
  spi::PartitionService partitionService_;
  spi::InvocationService invocationService_;
  spi::ServerListenerService serverListenerService_;
  Cluster cluster_;
  const std::string topicRingbufferPrefix_;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/KorvaneClient-inl.h"

#endif  // KORVANE_CLIENT_KORVANECLIENT_H_
