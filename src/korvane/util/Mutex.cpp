// POSIX mutex shell.
#include "korvane/util/Mutex.h"

#include <cerrno>

namespace korvane {
namespace util {

// Wraps a pthread mutex with default attributes, so a thread must not lock it again while it
// already holds it.
Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::lock() { pthread_mutex_lock(&mutex_); }

void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

bool Mutex::tryLock() { return pthread_mutex_trylock(&mutex_) != EBUSY; }

}  // namespace util
}  // namespace korvane
