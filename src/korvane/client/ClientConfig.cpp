// The application's client settings and the client's own copy of them.
#include "korvane/client/ClientConfig.h"

#include "korvane/client/impl/RoundRobinLB.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {

namespace {
// Collects the settings an application makes for a client and lets them be copied into the
// client's own configuration. The plain setters store what they get without checking it and return
// the same object, so calls can be chained. Listeners, credentials, the socket interceptor and a
// custom load balancer are held as bare pointers that nothing here deletes, so the caller must
// keep them alive. Only the reliable topic map is guarded by a lock; the other settings should be
// in place before threads share the object.
const int kDefaultConnectionTimeoutMillis = 5000;
const int kDefaultConnectionAttemptLimit = 2;
const int kDefaultAttemptPeriodMillis = 3000;
}  // namespace

// Starts with a round-robin balancer of its own, so getLoadBalancer has something to return when
// setLoadBalancer is not called.
ClientConfig::ClientConfig()
    : loadBalancer_(nullptr),
      defaultLoadBalancer_(new impl::RoundRobinLB()),
      smart_(true),
      redoOperation_(false),
      connectionTimeout_(kDefaultConnectionTimeoutMillis),
      connectionAttemptLimit_(kDefaultConnectionAttemptLimit),
      attemptPeriod_(kDefaultAttemptPeriodMillis),
      socketInterceptor_(nullptr),
      credentials_(nullptr) {}

// Takes a non-const source because it moves the default balancer out of it. Pointers to listeners,
// credentials and the interceptor are copied as they are, so both objects refer to the same
// instances. The list of replaced topic configurations is not carried over.
ClientConfig::ClientConfig(ClientConfig& other)
    : groupConfig_(other.groupConfig_),
      serializationConfig_(other.serializationConfig_),
      addressList_(other.addressList_),
      loadBalancer_(other.loadBalancer_),
      defaultLoadBalancer_(std::move(other.defaultLoadBalancer_)),
      membershipListeners_(other.membershipListeners_),
      initialMembershipListeners_(other.initialMembershipListeners_),
      lifecycleListeners_(other.lifecycleListeners_),
      properties_(other.properties_),
      smart_(other.smart_),
      redoOperation_(other.redoOperation_),
      connectionTimeout_(other.connectionTimeout_),
      connectionAttemptLimit_(other.connectionAttemptLimit_),
      attemptPeriod_(other.attemptPeriod_),
      socketInterceptor_(other.socketInterceptor_),
      credentials_(other.credentials_),
      allowedHosts_(other.allowedHosts_),
      allowedAddresses_(other.allowedAddresses_) {
  // A configuration whose balancer an earlier copy took over must still give its next copy a balancer of
  // its own: the client dereferences it for every random pick.
  if (loadBalancer_ == nullptr && !defaultLoadBalancer_) {
    defaultLoadBalancer_.reset(new impl::RoundRobinLB());
  }
  // getReliableTopicConfig can insert into the source's map from another thread, so the map is
  // copied under the source's lock. The entries themselves are shared, not duplicated, which works
  // because they are const.
  util::LockGuard guard(other.reliableTopicConfigMapLock_);
  reliableTopicConfigMap_ = other.reliableTopicConfigMap_;
}

ClientConfig::~ClientConfig() = default;

ClientConfig& ClientConfig::addAddress(const Address& address) {
  // The set drops an address whose host and port match one already present.
  addressList_.insert(address);
  return *this;
}

ClientConfig& ClientConfig::addAddresses(const std::vector<Address>& addresses) {
  for (const Address& address : addresses) {
    addAddress(address);
  }
  return *this;
}

std::set<Address, addressComparator>& ClientConfig::getAddresses() { return addressList_; }

ClientConfig& ClientConfig::setGroupConfig(config::GroupConfig& groupConfig) {
  groupConfig_ = groupConfig;
  return *this;
}

config::GroupConfig& ClientConfig::getGroupConfig() { return groupConfig_; }

ClientConfig& ClientConfig::setConnectionAttemptLimit(int connectionAttemptLimit) {
  connectionAttemptLimit_ = connectionAttemptLimit;
  return *this;
}

int ClientConfig::getConnectionAttemptLimit() const { return connectionAttemptLimit_; }

ClientConfig& ClientConfig::setConnectionTimeout(int connectionTimeoutInMillis) {
  connectionTimeout_ = connectionTimeoutInMillis;
  return *this;
}

int ClientConfig::getConnectionTimeout() const { return connectionTimeout_; }

ClientConfig& ClientConfig::setAttemptPeriod(int attemptPeriodInMillis) {
  attemptPeriod_ = attemptPeriodInMillis;
  return *this;
}

int ClientConfig::getAttemptPeriod() const { return attemptPeriod_; }

ClientConfig& ClientConfig::setRedoOperation(bool redoOperation) {
  redoOperation_ = redoOperation;
  return *this;
}

bool ClientConfig::isRedoOperation() const { return redoOperation_; }

ClientConfig& ClientConfig::setSmart(bool smart) {
  smart_ = smart;
  return *this;
}

bool ClientConfig::isSmart() const { return smart_; }

ClientConfig& ClientConfig::setLoadBalancer(LoadBalancer* loadBalancer) {
  loadBalancer_ = loadBalancer;
  return *this;
}

LoadBalancer* ClientConfig::getLoadBalancer() {
  // A balancer given to setLoadBalancer wins; passing null there brings back the built-in one, as
  // long as this object still holds it.
  return loadBalancer_ != nullptr ? loadBalancer_ : defaultLoadBalancer_.get();
}

ClientConfig& ClientConfig::setCredentials(Credentials* credentials) {
  credentials_ = credentials;
  return *this;
}

Credentials* ClientConfig::getCredentials() { return credentials_; }

ClientConfig& ClientConfig::setSocketInterceptor(SocketInterceptor* socketInterceptor) {
  socketInterceptor_ = socketInterceptor;
  return *this;
}

SocketInterceptor* ClientConfig::getSocketInterceptor() { return socketInterceptor_; }

ClientConfig& ClientConfig::addListener(LifecycleListener* listener) {
  lifecycleListeners_.insert(listener);
  return *this;
}

ClientConfig& ClientConfig::addListener(MembershipListener* listener) {
  membershipListeners_.insert(listener);
  return *this;
}

ClientConfig& ClientConfig::addListener(InitialMembershipListener* listener) {
  initialMembershipListeners_.insert(listener);
  return *this;
}

const std::set<LifecycleListener*>& ClientConfig::getLifecycleListeners() const {
  return lifecycleListeners_;
}

const std::set<MembershipListener*>& ClientConfig::getMembershipListeners() const {
  return membershipListeners_;
}

const std::set<InitialMembershipListener*>& ClientConfig::getInitialMembershipListeners() const {
  return initialMembershipListeners_;
}

ClientConfig& ClientConfig::setSerializationConfig(const config::SerializationConfig& serializationConfig) {
  serializationConfig_ = serializationConfig;
  return *this;
}

const config::SerializationConfig& ClientConfig::getSerializationConfig() const {
  return serializationConfig_;
}

ClientConfig& ClientConfig::setProperty(const std::string& name, const std::string& value) {
  properties_[name] = value;
  return *this;
}

std::map<std::string, std::string>& ClientConfig::getProperties() { return properties_; }

ClientConfig& ClientConfig::setLogLevel(util::LogLevel loggerLevel) {
  // Takes effect at once on the logger that ILogger returns; the level is not stored here, so
  // copying the configuration does not carry it.
  util::ILogger::getLogger()->setLogLevel(loggerLevel);
  return *this;
}

ClientConfig& ClientConfig::addAllowedHost(const std::string& host) {
  allowedHosts_.insert(host);
  return *this;
}

ClientConfig& ClientConfig::addAllowedAddress(const Address& address) {
  allowedAddresses_.insert(address);
  return *this;
}

bool ClientConfig::isAddressAllowed(const Address& address) const {
  // With neither list filled there is no restriction. Once either has an entry, an address must
  // match one of them: allowing only host "a" admits a:5701 and a:5702 but refuses b:5701.
  if (allowedHosts_.empty() && allowedAddresses_.empty()) {
    return true;
  }
  return allowedHosts_.count(address.getHost()) != 0 || allowedAddresses_.count(address) != 0;
}

ClientConfig& ClientConfig::addReliableTopicConfig(const config::ReliableTopicConfig& reliableTopicConfig) {
  std::shared_ptr<const config::ReliableTopicConfig> entry =
      std::make_shared<const config::ReliableTopicConfig>(reliableTopicConfig);
  util::LockGuard guard(reliableTopicConfigMapLock_);
  std::shared_ptr<const config::ReliableTopicConfig>& slot = reliableTopicConfigMap_[entry->getName()];
  if (slot) {
    // getReliableTopicConfig hands out bare pointers to these entries, so a replaced entry is kept
    // here; otherwise a pointer obtained earlier would dangle.
    replacedReliableTopicConfigs_.push_back(slot);
  }
  slot = entry;
  return *this;
}

const config::ReliableTopicConfig* ClientConfig::getReliableTopicConfig(const std::string& name) {
  util::LockGuard guard(reliableTopicConfigMapLock_);
  // For an unknown name operator[] adds an empty slot, which is then filled with a default
  // configuration. The result is therefore not null, and repeated calls return the same object
  // until addReliableTopicConfig replaces it. The pointer stays valid as long as this ClientConfig
  // exists.
  std::shared_ptr<const config::ReliableTopicConfig>& slot = reliableTopicConfigMap_[name];
  if (!slot) {
    slot = std::make_shared<const config::ReliableTopicConfig>(name.c_str());
  }
  return slot.get();
}

}  // namespace client
}  // namespace korvane
