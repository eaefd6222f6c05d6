// One thread that runs delayed tasks (delayed replies, lock time-outs) at their time.
#ifndef KORVANE_TESTMEMBER_SERVER_SCHEDULER_H_
#define KORVANE_TESTMEMBER_SERVER_SCHEDULER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace korvane {
namespace testmember {

// Tasks run on the scheduler's thread, one at a time, and must not call the cluster's control operations.
// shutdown() drops tasks not yet due and joins the thread.
class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void schedule(std::chrono::milliseconds delay, std::function<void()> task);
  void shutdown();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_SCHEDULER_H_
