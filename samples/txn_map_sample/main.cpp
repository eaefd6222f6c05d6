// txn_map_sample: loads three entries into the map "txMap" inside one committed transaction, through the
// raw-pointer transactional map.
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionalMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalMap.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  TransactionContext context = client.newTransactionContext();
  context.beginTransaction();

  TransactionalMap<std::string, std::string> map = context.getMap<std::string, std::string>("txMap");
  adaptor::RawPointerTransactionalMap<std::string, std::string> rawMap(map);
  // The previous values, if any, are dropped unread.
  rawMap.put("1", "Tokyo");
  rawMap.put("2", "Paris");
  rawMap.put("3", "New York");

  context.commitTransaction();
  std::cout << "Finished loading transactional map" << std::endl;
  return 0;
}
