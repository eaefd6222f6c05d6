// txn_multimap_sample: loads four entries, two under one key, into the multimap "txMultiMap" inside one
// committed transaction, through the raw-pointer transactional multimap.
#include <iostream>
#include <string>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionalMultiMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalMultiMap.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  TransactionContext context = client.newTransactionContext();
  context.beginTransaction();

  TransactionalMultiMap<std::string, std::string> multiMap =
      context.getMultiMap<std::string, std::string>("txMultiMap");
  adaptor::RawPointerTransactionalMultiMap<std::string, std::string> rawMultiMap(multiMap);
  rawMultiMap.put("1", "Tokyo");
  rawMultiMap.put("1", "Istanbul");
  rawMultiMap.put("2", "Paris");
  rawMultiMap.put("3", "New York");

  context.commitTransaction();
  std::cout << "Finished loading transactional multimap" << std::endl;
  return 0;
}
