// Fixture of the ringbuffer and reliable-topic suites: a client against 1 or 3 test members, front ends
// made as the client's accessors make them, and a listener that records what it receives.
#ifndef KORVANE_TESTS_MEMBER_RINGBUFFER_RINGBUFFERFIXTURE_H_
#define KORVANE_TESTS_MEMBER_RINGBUFFER_RINGBUFFERFIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/Member.h"
#include "korvane/client/ReliableTopic.h"
#include "korvane/client/Ringbuffer.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/proxy/RingbufferImpl.h"
#include "korvane/client/topic/ReliableMessageListener.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Thread.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/service/RingbufferService.h"
#include "member/wire/PayloadReader.h"

namespace korvane {
namespace client {
namespace test {

using topic::impl::reliable::ReliableTopicMessage;

class RecordingListener;

class RingbufferFixture : public ClientClusterFixture {
 protected:
  // Topics made in a test body are gone by now; runners ended on listener threads are freed (their
  // threads joined) before the listeners go.
  void TearDown() override;

  // A listener that lives until the fixture's TearDown, so that it outlives every topic of the test.
  RecordingListener& newListener(int64_t initialSequence = -1);

  // The prefix of the ringbuffer behind a reliable topic.
  static constexpr const char* kPrefix = "_kv_rb_";

  template <typename E>
  boost::shared_ptr<Ringbuffer<E> > ringbuffer(const std::string& name) {
    return boost::shared_ptr<Ringbuffer<E> >(new proxy::RingbufferImpl<E>(name, &context()));
  }
  template <typename E>
  boost::shared_ptr<ReliableTopic<E> > reliableTopic(const std::string& name) {
    return boost::shared_ptr<ReliableTopic<E> >(
        new ReliableTopic<E>(name, &context(), ringbuffer<ReliableTopicMessage>(kPrefix + name)));
  }

  testmember::RingbufferStore& store() { return cluster().ringbuffers(); }

  // The requests of one type recorded by the members, decoded, in arrival order.
  template <typename Request>
  std::vector<Request> recorded() {
    std::vector<Request> out;
    for (const testmember::JournalEntry& e : cluster().journal().ofType(Request::kType)) {
      testmember::PayloadReader in(e.payload.data(), e.payload.size());
      out.push_back(Request::decode(in));
    }
    return out;
  }

  // Runs `work` on another thread; waiting on the future is the caller's hang guard.
  template <typename F>
  static auto onOtherThread(F work) -> std::future<decltype(work())> {
    return std::async(std::launch::async, work);
  }
  template <typename T>
  static bool finishes(std::future<T>& f) {
    return f.wait_for(kWaitLimit) == std::future_status::ready;
  }

  std::vector<std::unique_ptr<RecordingListener> > listeners_;
};

// Sends standard output (where log lines go) to a temporary file while it lives; the text can be read at any
// time. Also lowers the log threshold to `level` for its lifetime.
class OutputCapture {
 public:
  explicit OutputCapture(int level = 50) : file_(std::tmpfile()), saved_(-1) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
    util::ILogger::getLogger()->setLogLevel(level);
  }
  ~OutputCapture() {
    util::ILogger::getLogger()->setLogLevel(50);
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string text() {
    std::fflush(stdout);
    std::string out;
    char chunk[4096];
    off_t offset = 0;
    ssize_t n;
    while ((n = pread(fileno(file_), chunk, sizeof(chunk), offset)) > 0) {
      out.append(chunk, static_cast<size_t>(n));
      offset += n;
    }
    return out;
  }
  bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
  // Waits (bounded) until `part` was written.
  bool waitFor(const std::string& part) {
    return eventually([&] { return contains(part); });
  }
  // The lines that contain every one of `parts`.
  std::vector<std::string> lines(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    std::string all = text();
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      bool match = true;
      for (const std::string& p : parts) match = match && line.find(p) != std::string::npos;
      if (match) out.push_back(line);
      start = end + 1;
    }
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// What a RecordingListener saw of one message.
struct Received {
  std::optional<std::string> object;
  std::string name;
  std::string source;
  int64_t publishTime = 0;
  std::optional<Address> publisher;
  std::string threadName;
};

// Records every call; thread-safe. The behaviour hooks are set before the listener is added.
class RecordingListener : public topic::ReliableMessageListener<std::string> {
 public:
  explicit RecordingListener(int64_t initialSequence = -1) : initialSequence_(initialSequence) {}

  void onMessage(std::unique_ptr<topic::Message<std::string> > message) override {
    Received r;
    if (message->getMessageObject() != nullptr) r.object = *message->getMessageObject();
    r.name = message->getName();
    r.source = message->getSource();
    r.publishTime = message->getPublishTime();
    if (message->getPublishingMember() != nullptr) r.publisher = message->getPublishingMember()->getAddress();
    util::Thread* thread = util::Thread::current();
    r.threadName = thread != nullptr ? thread->getThreadName() : "";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(r);
    }
    changed_.notify_all();
    if (onMessageHook) onMessageHook(r);
  }
  int64_t retrieveInitialSequence() const override {
    if (initialSequenceHook) initialSequenceHook();
    return initialSequence_;
  }
  void storeSequence(int64_t sequence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    stored_.push_back(sequence);
  }
  bool isLossTolerant() const override { return lossTolerant; }
  bool isTerminal(const exception::IException& e) const override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminalCalls_.push_back(e.what());
    }
    changed_.notify_all();
    if (isTerminalHook) isTerminalHook();
    return terminal;
  }

  // Waits (bounded) until `n` messages were received; returns whether they were.
  bool waitForMessages(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return received_.size() >= n; });
  }
  bool waitForTerminalCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return terminalCalls_.size() >= n; });
  }
  std::vector<Received> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<std::string> objects() const {
    std::vector<std::string> out;
    for (const Received& r : received()) out.push_back(r.object ? *r.object : "<null>");
    return out;
  }
  std::vector<int64_t> stored() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
  }
  std::vector<std::string> terminalCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminalCalls_;
  }

  bool lossTolerant = false;
  bool terminal = false;
  std::function<void(const Received&)> onMessageHook;
  std::function<void()> initialSequenceHook;
  std::function<void()> isTerminalHook;

 private:
  const int64_t initialSequence_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Received> received_;
  std::vector<int64_t> stored_;
  mutable std::vector<std::string> terminalCalls_;
};

inline void RingbufferFixture::TearDown() {
  ClientClusterFixture::TearDown();
  EXPECT_TRUE(eventually([] {
    topic::impl::reliable::ReliableTopicExecutor::reapRetired();
    return topic::impl::reliable::ReliableTopicExecutor::retiredCount() == 0;
  })) << "a listener thread did not end";
  listeners_.clear();
}

inline RecordingListener& RingbufferFixture::newListener(int64_t initialSequence) {
  listeners_.emplace_back(new RecordingListener(initialSequence));
  return *listeners_.back();
}

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RINGBUFFER_RINGBUFFERFIXTURE_H_
