// txn_queue_sample: offers four cities to the queue "txQueue" inside one committed transaction, through the
// raw-pointer transactional queue.
#include <iostream>
#include <string>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionalQueue.h"
#include "korvane/client/adaptor/RawPointerTransactionalQueue.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  TransactionContext context = client.newTransactionContext();
  context.beginTransaction();

  TransactionalQueue<std::string> queue = context.getQueue<std::string>("txQueue");
  adaptor::RawPointerTransactionalQueue<std::string> rawQueue(queue);
  rawQueue.offer("Tokyo");
  rawQueue.offer("Istanbul");
  rawQueue.offer("Paris");
  rawQueue.offer("New York");

  context.commitTransaction();
  std::cout << "Finished loading transactional queue" << std::endl;
  return 0;
}
