// Everything an application sets before it builds a client: group, addresses, routing, time-outs, listeners,
// serialization, properties and reliable-topic settings.
#ifndef KORVANE_CLIENT_CLIENTCONFIG_H_
#define KORVANE_CLIENT_CLIENTCONFIG_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvane/client/Address.h"
#include "korvane/client/config/GroupConfig.h"
#include "korvane/client/config/ReliableTopicConfig.h"
#include "korvane/client/config/SerializationConfig.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {

class Credentials;
class InitialMembershipListener;
class LifecycleListener;
class LoadBalancer;
class MembershipListener;
class SocketInterceptor;

// A value the application fills and a client copies once when it is built; services read only the client's
// copy. Setters return the configuration so that calls chain and check nothing. User objects (load
// balancer, listeners, socket interceptor, credentials) are borrowed: the configuration never deletes them
// and they must outlive every client built from it. The default load balancer is owned.
//
// No operation prints the configuration: it holds the group password. Nothing in it is locked: fill it on
// one thread before the client is built.
class ClientConfig {
 public:
  // Defaults: group "dev" with the default password, no addresses, smart routing on, redo off, connection
  // timeout 5000 ms, attempt limit 2, attempt period 3000 ms, and a new RoundRobinLB as default balancer.
  ClientConfig();
  // Copies every field but takes over `other`'s default load balancer (other then holds none). When there
  // is none to take over, the copy makes its own RoundRobinLB so that a client never lacks a balancer.
  ClientConfig(ClientConfig& other);
  // Deletes the default load balancer it owns.
  ~ClientConfig();

  ClientConfig(const ClientConfig&) = delete;
  ClientConfig& operator=(const ClientConfig&) = delete;

  // Inserts the address; one equal in host and port is ignored.
  ClientConfig& addAddress(const Address& address);
  ClientConfig& addAddresses(const std::vector<Address>& addresses);
  // The configured addresses, greatest first (addressComparator).
  std::set<Address, addressComparator>& getAddresses();

  // Copies the group's name and password.
  ClientConfig& setGroupConfig(config::GroupConfig& groupConfig);
  config::GroupConfig& getGroupConfig();

  ClientConfig& setConnectionAttemptLimit(int connectionAttemptLimit);
  int getConnectionAttemptLimit() const;
  // Milliseconds.
  ClientConfig& setConnectionTimeout(int connectionTimeoutInMillis);
  int getConnectionTimeout() const;
  // Milliseconds.
  ClientConfig& setAttemptPeriod(int attemptPeriodInMillis);
  int getAttemptPeriod() const;

  // true: a request that changes data is sent again after its connection was lost, like one that only reads
  // (it may then be applied twice); false (the default): it fails with IOException.
  ClientConfig& setRedoOperation(bool redoOperation);
  bool isRedoOperation() const;
  ClientConfig& setSmart(bool smart);
  bool isSmart() const;

  // Borrowed; null falls back to the default balancer.
  ClientConfig& setLoadBalancer(LoadBalancer* loadBalancer);
  // The user's balancer, else the owned default one; null only in a configuration whose default balancer a
  // copy took over and which has no user balancer.
  LoadBalancer* getLoadBalancer();

  // Borrowed.
  ClientConfig& setCredentials(Credentials* credentials);
  Credentials* getCredentials();

  // Borrowed.
  ClientConfig& setSocketInterceptor(SocketInterceptor* socketInterceptor);
  SocketInterceptor* getSocketInterceptor();

  // Borrowed listeners, each pointer filed once.
  ClientConfig& addListener(LifecycleListener* listener);
  ClientConfig& addListener(MembershipListener* listener);
  ClientConfig& addListener(InitialMembershipListener* listener);
  const std::set<LifecycleListener*>& getLifecycleListeners() const;
  const std::set<MembershipListener*>& getMembershipListeners() const;
  const std::set<InitialMembershipListener*>& getInitialMembershipListeners() const;

  // Copies the portable version and the serializer list.
  ClientConfig& setSerializationConfig(const config::SerializationConfig& serializationConfig);
  const config::SerializationConfig& getSerializationConfig() const;

  // Stores `value` under `name`, replacing an earlier one (the names, their units and defaults:
  // ClientProperties.h).
  ClientConfig& setProperty(const std::string& name, const std::string& value);
  std::map<std::string, std::string>& getProperties();

  // Sets the threshold of the process-wide logger at once, for every client of the process; not stored.
  ClientConfig& setLogLevel(util::LogLevel loggerLevel);

  // An optional allow-list of the members the client may connect to and send its credentials to; members
  // announce their own addresses and those of the others, so a client may restrict where it goes. Empty
  // lists allow every address. `addAllowedHost` allows every port of a host text, `addAllowedAddress` one
  // host and port.
  ClientConfig& addAllowedHost(const std::string& host);
  ClientConfig& addAllowedAddress(const Address& address);
  // Whether the client may connect to `address`. Any thread.
  bool isAddressAllowed(const Address& address) const;

  // Stores a copy under its name, in place of an earlier one. Entries are never changed once stored, so
  // that a pointer handed out may be read without a lock: the earlier entry stays as it was (and alive).
  ClientConfig& addReliableTopicConfig(const config::ReliableTopicConfig& reliableTopicConfig);
  // The entry stored under `name`, first storing one with read batch size 10 when there is none. The pointer
  // stays valid while the configuration lives; it keeps the values it had when it was handed out (a later
  // replacement is seen by a later call). Any thread.
  const config::ReliableTopicConfig* getReliableTopicConfig(const std::string& name);

 private:
  config::GroupConfig groupConfig_;
  config::SerializationConfig serializationConfig_;
  std::set<Address, addressComparator> addressList_;
  LoadBalancer* loadBalancer_;
  std::unique_ptr<LoadBalancer> defaultLoadBalancer_;
  std::set<MembershipListener*> membershipListeners_;
  std::set<InitialMembershipListener*> initialMembershipListeners_;
  std::set<LifecycleListener*> lifecycleListeners_;
  std::map<std::string, std::string> properties_;
  bool smart_;
  bool redoOperation_;
  int connectionTimeout_;
  int connectionAttemptLimit_;
  int attemptPeriod_;
  SocketInterceptor* socketInterceptor_;
  Credentials* credentials_;
  std::set<std::string> allowedHosts_;
  std::set<Address, addressComparator> allowedAddresses_;
  // Reliable topics of several threads may look their settings up at once. The entries themselves are
  // immutable and may be shared with copies of this configuration.
  util::Mutex reliableTopicConfigMapLock_;
  std::map<std::string, std::shared_ptr<const config::ReliableTopicConfig> > reliableTopicConfigMap_
      KORVANE_GUARDED_BY(reliableTopicConfigMapLock_);
  // Replaced entries, kept so that the pointers handed out for them stay valid.
  std::vector<std::shared_ptr<const config::ReliableTopicConfig> > replacedReliableTopicConfigs_
      KORVANE_GUARDED_BY(reliableTopicConfigMapLock_);
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CLIENTCONFIG_H_
