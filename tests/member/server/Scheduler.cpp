// Delayed task thread.
#include "member/server/Scheduler.h"

namespace korvane {
namespace testmember {

// Runs tasks on one thread in order of due time. schedule() files a task under its deadline and
// wakes the thread, which sleeps until the earliest one. The members run() uses are declared
// before thread_, so they exist when it starts.
Scheduler::Scheduler() : thread_([this] { run(); }) {}

Scheduler::~Scheduler() { shutdown(); }

void Scheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  wake_.notify_all();
}

void Scheduler::shutdown() {
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // Swapped out so that the dropped tasks are destroyed after mu_ is released and the thread
    // joined.
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scheduler::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = tasks_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // schedule() can end this wait early; the loop then looks again for the earliest task.
      wake_.wait_until(lock, due);
      continue;
    }
    {
      std::function<void()> task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      // Released so that a task may itself call schedule().
      lock.unlock();
      try {
        task();
      } catch (...) {
        // Tasks report their own failures; one that escapes must not end the thread.
      }
    }
    lock.lock();
  }
}

}  // namespace testmember
}  // namespace korvane
