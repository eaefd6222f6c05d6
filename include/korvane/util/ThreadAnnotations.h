// Clang thread-safety annotations; `clang++ -Wthread-safety` checks the lock discipline they declare.
// Other compilers see empty macros.
#ifndef KORVANE_UTIL_THREADANNOTATIONS_H_
#define KORVANE_UTIL_THREADANNOTATIONS_H_

#if defined(__clang__)
#define KORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Expands to nothing, so annotated declarations compile unchanged here but their locking is not
// checked.
#define KORVANE_THREAD_ANNOTATION(x)
#endif

#define KORVANE_CAPABILITY(x) KORVANE_THREAD_ANNOTATION(capability(x))
// Marks a class whose constructor acquires and whose destructor releases, as `LockGuard` does.
#define KORVANE_SCOPED_CAPABILITY KORVANE_THREAD_ANNOTATION(scoped_lockable)
#define KORVANE_GUARDED_BY(x) KORVANE_THREAD_ANNOTATION(guarded_by(x))
#define KORVANE_REQUIRES(...) KORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KORVANE_EXCLUDES(...) KORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// With no argument the lock meant is the object itself, as in `Mutex::lock`; `LockGuard` names its
// parameter instead.
#define KORVANE_ACQUIRE(...) KORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KORVANE_RELEASE(...) KORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken: `true` for
// `Mutex::tryLock`.
#define KORVANE_TRY_ACQUIRE(...) KORVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KORVANE_NO_THREAD_SAFETY_ANALYSIS KORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // KORVANE_UTIL_THREADANNOTATIONS_H_
