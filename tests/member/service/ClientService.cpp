// Client-level request handlers.
#include "member/service/ClientService.h"

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/MemberConnection.h"
#include "member/server/Script.h"
#include "member/server/TestCluster.h"
#include "member/service/ListService.h"
#include "member/service/MapStore.h"
#include "member/service/MultiMapStore.h"
#include "member/service/QueueService.h"
#include "member/service/RingbufferService.h"
#include "member/service/SetStore.h"

namespace korvane {
namespace testmember {

namespace {
// Answers the requests that concern a client as a whole rather than one data structure. The
// handlers are free functions without state of their own: they decode the request, work on the
// cluster reached through the context, and reply. Authentication comes in two request forms that
// are reduced to one, judged, recorded and answered in a single function. Test scripts held by the
// cluster can change the authentication status, leave out the address and set the order of the
// membership answers.
constexpr uint8_t kAuthenticated = 0;
constexpr uint8_t kInvalidCredentials = 1;
constexpr uint8_t kSerializationVersion = 1;
// The two response types below are sent with replyPayload() and a payload written by hand, so
// their numbers are needed here.
constexpr uint16_t kRegistrationIdResponse = 104;
constexpr uint16_t kDistributedObjectsResponse = 110;
const char* const kMapService = "kv:impl:mapService";

// Builds a prefix that places a message, such as "member 0 connection 3: ".
std::string where(RequestContext& ctx) {
  return "member " + std::to_string(ctx.member()) + " connection " + std::to_string(ctx.connectionId()) +
         ": ";
}

// The fields that both authentication requests share, with the credential check already reduced to
// a yes or no.
struct AuthRequest {
  std::optional<std::string> uuid;
  std::optional<std::string> ownerUuid;
  bool owner = false;
  bool credentialsOk = false;
};

// Serves both authentication types and tells them apart by ctx.type(). The record is filled along
// the way, so refused attempts are recorded as well, with the uuids the client sent but without an
// assigned one.
void authenticate(RequestContext& ctx) {
  TestCluster& cluster = ctx.cluster();
  AuthRecord record;
  record.member = ctx.member();
  record.connectionId = ctx.connectionId();
  record.correlationId = ctx.correlationId();
  AuthRequest req;
  if (ctx.type() == codec::ClientAuthenticationRequest::kType) {
    auto m = ctx.decode<codec::ClientAuthenticationRequest>();
    req.uuid = m.uuid;
    req.ownerUuid = m.ownerUuid;
    req.owner = m.isOwnerConnection;
    req.credentialsOk =
        m.username == cluster.options().groupName && m.password == cluster.options().groupPassword;
    record.username = m.username;
    record.clientType = m.clientType;
  } else {
    auto m = ctx.decode<codec::ClientAuthenticationCustomRequest>();
    req.uuid = m.uuid;
    req.ownerUuid = m.ownerUuid;
    req.owner = m.isOwnerConnection;
    const std::optional<Bytes>& expected = cluster.options().expectedCredentials;
    // With no expected credentials configured, custom credentials of any content are accepted;
    // otherwise the bytes must match exactly.
    req.credentialsOk = !expected || *expected == m.credentials;
    record.custom = true;
    record.clientType = m.clientType;
  }
  record.sentUuid = req.uuid;
  record.sentOwnerUuid = req.ownerUuid;
  record.ownerConnection = req.owner;

  codec::AuthenticationResponse r;
  r.serializationVersion = kSerializationVersion;
  // A scripted status wins over the credential check in both directions: it can refuse a correct
  // password or accept a wrong one.
  std::optional<uint8_t> scripted = cluster.script().takeAuthStatus();
  if (scripted) {
    cluster.clients().noteAuthScripted();
    r.status = *scripted;
  } else {
    r.status = req.credentialsOk ? kAuthenticated : kInvalidCredentials;
    if (!req.credentialsOk) cluster.clients().noteAuthScripted();
  }
  // Tests the final status, not credentialsOk, so a scripted acceptance also gets an identity, and
  // a scripted refusal gets none.
  if (r.status == kAuthenticated) {
    // The uuid from the request and a newly made one are both handed over; the returned one
    // becomes the client's identity on the connection, in the reply and in the record.
    std::string client =
        cluster.clients().clientFor(req.uuid, ctx.correlationId(), cluster.newUuid(), where(ctx));
    ctx.connection().setIdentity(client, req.owner);
    if (!cluster.script().authAddressOmitted()) r.address = cluster.address(ctx.member());
    r.uuid = client;
    // The owner uuid in the reply is that of the member answering, whatever owner uuid the client
    // sent.
    r.ownerUuid = cluster.uuid(ctx.member());
    record.assignedUuid = client;
  }
  record.status = r.status;
  // Recorded before the reply goes out, so the record is already there when the client sees the
  // answer.
  cluster.clients().record(record);
  ctx.reply(r);
}

void addMembershipListener(RequestContext& ctx) {
  TestCluster& cluster = ctx.cluster();
  ctx.decode<codec::ClientAddMembershipListenerRequest>();
  // Registering comes before reading the member list, so a membership change between the two steps
  // cannot miss both.
  std::string id = cluster.addMembershipRegistration(ctx.connectionPtr(), ctx.correlationId());
  codec::MemberListEvent list;
  list.members = cluster.memberList();
  // The event carries the correlation id of the registration request, which is how the client ties
  // it to its listener.
  Frame event = Frame::of(list, ctx.correlationId());
  // Replaces the flags set by Frame::of, marking the frame as a complete event instead of a
  // response.
  event.flags = kFlagWhole | kFlagEvent;
  PayloadWriter reply;
  write(reply, id);
  // The client reads until it has both; the order is the script's choice.
  if (cluster.script().memberListBeforeReply()) {
    ctx.sendEvent(event);
    ctx.replyPayload(kRegistrationIdResponse, reply.take());
  } else {
    ctx.replyPayload(kRegistrationIdResponse, reply.take());
    ctx.sendEvent(event);
  }
}

void getPartitions(RequestContext& ctx) {
  codec::PartitionsResponse r;
  r.partitions = ctx.cluster().partitionTable();
  ctx.reply(r);
}

void ping(RequestContext& ctx) { ctx.reply(codec::VoidResponse()); }

// Compares the service name with the stores the cluster holds; at most one matches. The hooks run
// for any service name, and the reply is the same whether or not something was destroyed.
void destroyProxy(RequestContext& ctx) {
  auto m = ctx.decode<codec::ClientDestroyProxyRequest>();
  if (m.serviceName == kMapService) ctx.cluster().maps().destroy(m.name);
  if (m.serviceName == "kv:impl:ringbufferService") ctx.cluster().ringbuffers().destroy(m.name);
  if (m.serviceName == "kv:impl:queueService") ctx.cluster().queues().destroy(m.name);
  if (m.serviceName == "kv:impl:listService") ctx.cluster().lists().destroy(m.name);
  if (m.serviceName == "kv:impl:multiMapService") ctx.cluster().multiMaps().destroy(m.name);
  if (m.serviceName == "kv:impl:setService") ctx.cluster().sets().destroy(m.name);
  // The services whose objects live with their handlers (locks, semaphores, latches, atomic longs).
  ctx.cluster().hooks().destroy(m.serviceName, m.name);
  ctx.reply(codec::VoidResponse());
}
// Creates nothing: atomic longs and lists, for instance, come into being when their name is first
// used.
void createProxy(RequestContext& ctx) {
  ctx.decode<codec::ClientCreateProxyRequest>();
  ctx.reply(codec::VoidResponse());
}

void removeAllListeners(RequestContext& ctx) { ctx.reply(codec::VoidResponse()); }

// The objects that hold data: the maps with entries.
void getDistributedObjects(RequestContext& ctx) {
  // Starts empty and stays so when no map is reported; the client then gets an empty list, not an
  // error.
  std::vector<DistributedObjectInfo> objects;
  for (const std::string& name : ctx.cluster().maps().mapNames())
    objects.push_back(DistributedObjectInfo{kMapService, name});
  PayloadWriter w;
  write(w, objects);
  ctx.replyPayload(kDistributedObjectsResponse, w.take());
}
}  // namespace

// Both authentication types lead to the same handler. A handler added here needs the plain
// signature that takes a RequestContext reference.
void installClientService(Dispatcher& d) {
  d.add(codec::ClientAuthenticationRequest::kType, authenticate);
  d.add(codec::ClientAuthenticationCustomRequest::kType, authenticate);
  d.add(codec::ClientAddMembershipListenerRequest::kType, addMembershipListener);
  d.add(codec::ClientGetPartitionsRequest::kType, getPartitions);
  d.add(codec::ClientPingRequest::kType, ping);
  d.add(codec::ClientDestroyProxyRequest::kType, destroyProxy);
  d.add(codec::ClientCreateProxyRequest::kType, createProxy);
  d.add(codec::ClientRemoveAllListenersRequest::kType, removeAllListeners);
  d.add(codec::ClientGetDistributedObjectsRequest::kType, getDistributedObjects);
}

}  // namespace testmember
}  // namespace korvane
