// The typed transactional front ends and their raw-pointer adaptors: every member of each template
// compiles for the types applications use, and each proxy names its service. Nothing here is sent: making a
// transactional proxy never touches its transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/client/TransactionalList.h"
#include "korvane/client/TransactionalMap.h"
#include "korvane/client/TransactionalMultiMap.h"
#include "korvane/client/TransactionalQueue.h"
#include "korvane/client/TransactionalSet.h"
#include "korvane/client/adaptor/RawPointerTransactionalMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalMultiMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalQueue.h"

namespace korvane {
namespace client {

template class TransactionalMap<std::string, std::string>;
template class TransactionalMap<int, std::vector<int> >;
template class TransactionalMultiMap<std::string, int>;
template class TransactionalQueue<std::string>;
template class TransactionalSet<int>;
template class TransactionalList<std::string>;
namespace adaptor {
template class RawPointerTransactionalMap<std::string, std::string>;
template class RawPointerTransactionalMultiMap<std::string, int>;
template class RawPointerTransactionalQueue<int>;
}  // namespace adaptor

namespace {

TEST(TransactionalFrontEndsTest, EachProxyNamesItsServiceAndObject) {
  TransactionalMap<std::string, std::string> map("m", nullptr);
  TransactionalMultiMap<std::string, int> multiMap("mm", nullptr);
  TransactionalQueue<std::string> queue("q", nullptr);
  TransactionalSet<int> set("s", nullptr);
  TransactionalList<std::string> list("l", nullptr);
  const proxy::TransactionalObject* objects[] = {&map, &multiMap, &queue, &set, &list};
  const char* services[] = {"kv:impl:mapService", "kv:impl:multiMapService", "kv:impl:queueService",
                            "kv:impl:setService", "kv:impl:listService"};
  const char* names[] = {"m", "mm", "q", "s", "l"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(services[i], objects[i]->getServiceName());
    EXPECT_EQ(names[i], objects[i]->getName());
  }
  // A copy is another handle of the same object.
  TransactionalMap<std::string, std::string> copy = map;
  EXPECT_EQ("m", copy.getName());
}

TEST(TransactionalFrontEndsTest, APutGivesNoTimeToLiveOfItsOwn) {
  EXPECT_EQ(-1, proxy::TransactionalMapImpl::kNoTimeToLive);
}

}  // namespace
}  // namespace client
}  // namespace korvane
