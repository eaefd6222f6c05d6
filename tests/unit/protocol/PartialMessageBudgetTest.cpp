// PartialMessageBudget and the builders that share it, raced: reservations of many threads never pass the
// limit and add up exactly, and a connection closing while its reader files and joins fragments gives back
// everything its builder held, once.
#include "korvane/client/protocol/PartialMessageBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/util/ByteBuffer.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace {

using testing::FrameBytes;

class CountingHandler : public IMessageHandler {
 public:
  void handleMessage(connection::Connection&, std::unique_ptr<ClientMessage>) override { ++messages; }
  int messages = 0;
};

// The builder only passes the connection on; a stand-in object serves as its identity.
connection::Connection& someConnection() {
  alignas(std::max_align_t) static char standIn[sizeof(std::max_align_t)];
  return *reinterpret_cast<connection::Connection*>(standIn);
}

TEST(PartialMessageBudgetTest, ReservationsOfManyThreadsNeverPassTheLimitAndAddUpExactly) {
  const int64_t limit = 1000;
  PartialMessageBudget budget(limit);
  std::atomic<bool> passed(false);
  std::atomic<int> granted(0);
  std::atomic<bool> done(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        // Two of the larger reservations at once pass the limit.
        const int64_t bytes = (i * 7 + t * 13) % 600 + 1;
        if (!budget.tryReserve(bytes)) {
          continue;
        }
        ++granted;
        if (budget.held() > limit) {
          passed = true;
        }
        std::this_thread::yield();
        budget.release(bytes);
      }
    });
  }
  std::thread watcher([&] {
    while (!done) {
      if (budget.held() > limit) {
        passed = true;
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  done = true;
  watcher.join();
  EXPECT_FALSE(passed);
  EXPECT_EQ(0, budget.held());
  EXPECT_GT(granted.load(), 0);
}

// Fragments of several messages: first fragments, middle ones, a repeated first fragment, last ones,
// interleaved, and a first fragment left unfinished.
Bytes fragmentStream() {
  Bytes stream;
  const auto add = [&stream](int64_t id, uint8_t flags, size_t payload) {
    const Bytes frame = FrameBytes(104, id, flags).raw(Bytes(payload, 3)).bytes();
    stream.insert(stream.end(), frame.begin(), frame.end());
  };
  for (int64_t id = 1; id <= 6; ++id) add(id, 0x80, 40 + static_cast<size_t>(id));
  for (int64_t id = 1; id <= 6; ++id) add(id, 0x00, 100);
  add(3, 0x80, 10);
  add(9, 0xC0, 20);
  for (int64_t id = 1; id <= 6; id += 2) add(id, 0x40, 5);
  add(7, 0x80, 300);
  stream.resize(stream.size() - 100);
  return stream;
}

// Feeds the stream as a read handler does, in reads of `readSize` bytes, until it ends or is refused;
// resets the builder half-way through the reads when asked.
void feed(ClientMessageBuilder& builder, const Bytes& stream, size_t readSize, bool resetHalfway) {
  Bytes storage(64);
  util::ByteBuffer buffer(storage.data(), 64);
  try {
    for (size_t from = 0; from < stream.size();) {
      if (resetHalfway && from >= stream.size() / 2 && from < stream.size() / 2 + readSize) {
        builder.reset();
        return;
      }
      const size_t n = std::min({readSize, stream.size() - from, static_cast<size_t>(buffer.remaining())});
      std::memcpy(buffer.ix(), stream.data() + from, n);
      buffer.safeIncrementPosition(static_cast<uint32_t>(n));
      from += n;
      buffer.flip();
      while (buffer.hasRemaining() && builder.onData(buffer)) {
      }
      if (buffer.hasRemaining()) {
        buffer.compact();
      } else {
        buffer.clear();
      }
    }
  } catch (exception::IException&) {
    // Refused once closed.
  }
}

TEST(PartialMessageBudgetTest, ConnectionsClosingWhileTheirReadersJoinFragmentsGiveBackAllTheyHeld) {
  const Bytes stream = fragmentStream();
  std::shared_ptr<PartialMessageBudget> budget = std::make_shared<PartialMessageBudget>(1 << 20);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    CountingHandler handlerA;
    CountingHandler handlerB;
    std::unique_ptr<ClientMessageBuilder> a(new ClientMessageBuilder(handlerA, someConnection(), budget));
    std::unique_ptr<ClientMessageBuilder> b(new ClientMessageBuilder(handlerB, someConnection(), budget));
    const size_t readSize = 7 + static_cast<size_t>(round % 40);
    std::atomic<int> started(0);
    const auto reader = [&](ClientMessageBuilder& builder) {
      ++started;
      feed(builder, stream, readSize, round % 3 == 0);
    };
    // Two closers of a, as the selector thread and a caller may close one connection at once; b is only
    // raced through the budget.
    const auto closer = [&] {
      while (started < 2) {
        std::this_thread::yield();
      }
      for (int spin = 0; spin < round % 50; ++spin) {
        std::this_thread::yield();
      }
      a->close();
    };
    std::thread readerA(reader, std::ref(*a));
    std::thread readerB(reader, std::ref(*b));
    std::thread closer1(closer);
    std::thread closer2(closer);
    readerA.join();
    readerB.join();
    closer1.join();
    closer2.join();
    EXPECT_GE(budget->held(), 0);
    a.reset();
    b.reset();
    ASSERT_EQ(0, budget->held());
  }
}

}  // namespace
}  // namespace protocol
}  // namespace client
}  // namespace korvane
