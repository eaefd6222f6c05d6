// Marks the client's I/O threads, on which nothing may wait for a reply: only they read the replies.
#ifndef KORVANE_CLIENT_CONNECTION_IOTHREAD_H_
#define KORVANE_CLIENT_CONNECTION_IOTHREAD_H_

namespace korvane {
namespace client {
namespace connection {

// The selector threads ("kv.inListener", "kv.outListener") mark themselves; entry and item listeners run
// in-line on "kv.inListener".
class IoThread {
 public:
  // Marks the calling thread as an I/O thread for the rest of its life.
  static void mark();
  // Whether the calling thread is marked.
  static bool isCurrent();
  // Throws IllegalStateException (source `source`) on an I/O thread: a blocking call there, such as one
  // made from a listener callback, would wait for a reply that only this thread could read, and stall
  // every connection meanwhile.
  static void checkMayBlock(const char* source);
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_IOTHREAD_H_
