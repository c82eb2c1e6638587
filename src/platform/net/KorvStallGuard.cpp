/*
 * Each guard runs a thread that sleeps until the destructor wakes it or the bound passes;
 * LibpqSocket finds the descriptor to guard.
 */
#include "KorvStallGuard.h"

#include <dlfcn.h>
#include <sys/socket.h>

namespace quorlix {

TStallGuard::TStallGuard(int Socket, std::chrono::milliseconds Bound) {
  if (Socket < 0) return;
  Thread_ = std::thread([this, Socket, Bound] {
    std::unique_lock lock(Mutex_);
    // Done_ is checked before sleeping too, so a guard destroyed early is not missed.
    if (Wake_.wait_for(lock, Bound, [this] { return Done_; })) return;
    Fired_ = true;
    ::shutdown(Socket, SHUT_RDWR);
  });
}

TStallGuard::~TStallGuard() {
  {
    std::lock_guard lock(Mutex_);
    Done_ = true;
  }
  Wake_.notify_all();
  // Joined with the mutex free, which the thread needs to finish; afterwards no shutdown can hit a
  // reused descriptor.
  if (Thread_.joinable()) Thread_.join();
}

bool TStallGuard::Fired() const {
  std::lock_guard lock(Mutex_);
  return Fired_;
}

int LibpqSocket(const void* Connection) {
  if (Connection == nullptr) return -1;
  // Qt's driver loads libpq privately; only a library already loaded is asked.
  void* library = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  using TSocketOf = int (*)(const void*);
  const auto socketOf = reinterpret_cast<TSocketOf>(::dlsym(library, "PQsocket"));
  // Asked before dlclose gives back the reference dlopen took.
  const int socket = socketOf != nullptr ? socketOf(Connection) : -1;
  ::dlclose(library);
  return socket;
}

}  // namespace quorlix
