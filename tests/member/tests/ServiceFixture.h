// Fixture of the data-structure service tests: one started member, a client, and short forms for a request
// and its decoded answer.
#ifndef KORVANE_TESTMEMBER_TESTS_SERVICEFIXTURE_H_
#define KORVANE_TESTMEMBER_TESTS_SERVICEFIXTURE_H_

#include <memory>
#include <optional>

#include "member/tests/MemberFixture.h"

namespace korvane {
namespace testmember {

class ServiceFixture : public MemberFixture {
 protected:
  void SetUp() override {
    startCluster();
    client_ = connect(0, false);
  }

  // Sends the request and returns the next message (an empty frame, after a failure, when none came).
  template <typename Request>
  Frame call(const Request& r, RawClient* c = nullptr) {
    RawClient* via = c != nullptr ? c : client_.get();
    via->sendRequest(r);
    std::optional<Frame> reply = via->read();
    EXPECT_TRUE(reply) << "no answer to request 0x" << std::hex << Request::kType;
    return reply ? *reply : Frame();
  }
  template <typename Request>
  bool boolean(const Request& r, RawClient* c = nullptr) {
    return decode<codec::BoolResponse>(call(r, c)).response;
  }
  template <typename Request>
  int32_t integer(const Request& r, RawClient* c = nullptr) {
    return decode<codec::IntResponse>(call(r, c)).response;
  }
  template <typename Request>
  int64_t longValue(const Request& r, RawClient* c = nullptr) {
    return decode<codec::LongResponse>(call(r, c)).response;
  }
  template <typename Request>
  int32_t errorCode(const Request& r, RawClient* c = nullptr) {
    return decodeError(call(r, c)).errorCode;
  }
  template <typename Request>
  static Request named(const std::string& name) {
    Request r;
    r.name = name;
    return r;
  }

  std::unique_ptr<RawClient> client_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_TESTS_SERVICEFIXTURE_H_
