#pragma once

// Qt is not built with the thread sanitizer: the mutexes with which
// QThreadPool, QFuture and queued events hand data from one thread to another
// are futexes it cannot see. A job handed to the pool marks the hand-over
// itself (release before start, acquire first thing in the job), so the data
// it captured counts as ordered. One token for every hand-over: the job can
// reach it before it reads anything it captured. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace UtilsThreadHandOver {

#if defined(__SANITIZE_THREAD__)
inline char token;
#endif

inline void handOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&token);
#endif
}

inline void takeOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&token);
#endif
}

} // namespace UtilsThreadHandOver
