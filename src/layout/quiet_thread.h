// Threads the library starts take no signals: those are for the caller's own threads.
#pragma once

#include <thread>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#endif

namespace ringstar {

// Every signal blocked on this thread while the object lives, as a new
// thread starts with its maker's mask; the mask as it was afterwards.
class SignalsBlocked {
 public:
#if defined(__linux__)
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &kept_, nullptr); }
#else
  SignalsBlocked() {}
#endif
  SignalsBlocked(const SignalsBlocked &) = delete;
  SignalsBlocked &operator=(const SignalsBlocked &) = delete;

 private:
#if defined(__linux__)
  sigset_t kept_;
#endif
};

// A thread running f, named name where the system names threads (as top -H
// and /proc show it), with every signal blocked. Throws as std::thread does.
template <class F>
std::thread quiet_thread(const char *name, F &&f) {
  const SignalsBlocked blocked;
  std::thread th(std::forward<F>(f));
#if defined(__linux__)
  pthread_setname_np(th.native_handle(), name);
#else
  (void)name;
#endif
  return th;
}

}  // namespace ringstar
