// Concurrent use of one SerializationService: conversions, class definitions and registrations from many
// threads at once (this suite runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Inner;
using korvane::testing::Outer;
using korvane::testing::PersonV1;
using korvane::testing::PersonV2;

// Nothing is converted with it. The type id is what counts, as it decides whether a registration
// is accepted.
class NoopSerializer : public SerializerBase {
 public:
  explicit NoopSerializer(int typeId) : typeId_(typeId) {}
  int getTypeId() const override { return typeId_; }
  void write(ObjectDataOutput&, const void*) override {}
  void read(ObjectDataInput&, void*) override {}

 private:
  int typeId_;
};

// Threads share no object but the service, the counters and `versioned`. That one is made before
// they start and merely read afterwards.
TEST(SerializationServiceConcurrencyTest, ThreadsShareOneServiceSafely) {
  config::SerializationConfig config;
  SerializationService service(config);
  PersonV1 v1;
  v1.a = 3;
  Data versioned = service.toData(&v1);
  const int kThreads = 8;
  const int kRounds = 200;
  std::atomic<int> failures(0);
  std::atomic<int> registered(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and lives until after the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Outer outer;
        // Ids differ between threads and rounds, since i stays below 1000, so data mixed up
        // between threads would show.
        outer.id = t * 1000 + i;
        outer.in.reset(new Inner(i));
        outer.arr = {Inner(t)};
        Data data = service.toData(&outer);
        std::unique_ptr<Outer> back = service.toObject<Outer>(data);
        if (!back || back->id != outer.id || !back->in || back->in->x != i || back->arr.size() != 1) {
          ++failures;
        }
        // Reading old data into the newer class records its class version. Threads race to do so
        // with the same number, which is accepted.
        std::unique_ptr<PersonV2> morphed = service.toObject<PersonV2>(versioned);
        if (!morphed || morphed->a != 3) {
          ++failures;
        }
        int value = i;
        if (*service.toObject<int>(service.toData(&value)) != i) {
          ++failures;
        }
        // i % 10 gives the ids 5000 to 5009, each tried 20 times by 8 threads. One of those 160
        // attempts may succeed, hence the total of 10.
        if (service.registerSerializer(
                boost::shared_ptr<SerializerBase>(new NoopSerializer(5000 + i % 10)))) {
          ++registered;
        }
      }
    });
  }
  // A std::thread destroyed before it is joined ends the program, and the counters are final only
  // after the last join.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(10, registered.load());
  EXPECT_EQ(2, service.getPortableContext().getClassVersion(5, 1));
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
