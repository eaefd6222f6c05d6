// ExecutionCallback<T>: receives the outcome of an operation that runs on another thread.
#ifndef KORVANE_CLIENT_IMPL_EXECUTIONCALLBACK_H_
#define KORVANE_CLIENT_IMPL_EXECUTIONCALLBACK_H_

namespace korvane {
namespace client {
namespace exception {
class ProtocolException;
}
namespace impl {

// Exactly one of the two is called per operation, on the thread that ran it. Both arguments are borrowed
// for the call only.
template <typename T>
class ExecutionCallback {
 public:
  virtual ~ExecutionCallback() {}

  virtual void onResponse(T* response) = 0;
  virtual void onFailure(const exception::ProtocolException* e) = 0;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_EXECUTIONCALLBACK_H_
