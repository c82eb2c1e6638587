// SIGINT and SIGTERM turned into a call on the event loop's thread: the
// handler only writes the signal's number into a pipe the loop watches.
#include "KorvInterruptWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace quorlix {

namespace {

// The handler's only way to the watch: a plain int, set before the handlers
// are installed and cleared after they are gone.
volatile sig_atomic_t WriteEnd = -1;

void OnSignalArrived(int Signal) {
  const unsigned char byte = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t n = ::write(WriteEnd, &byte, 1);
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

struct TInterruptWatch::TState {
  std::function<void(int)> OnSignal;
  int Pipe[2] = {-1, -1};
  struct sigaction Previous[2]{};
  std::unique_ptr<QSocketNotifier> Notifier;
};

TInterruptWatch::TInterruptWatch(std::function<void(int)> OnSignal) : State_(std::make_unique<TState>()) {
  State_->OnSignal = std::move(OnSignal);
  if (::pipe2(State_->Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  WriteEnd = State_->Pipe[1];
  struct sigaction action {};
  action.sa_handler = OnSignalArrived;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &State_->Previous[i]);
  State_->Notifier = std::make_unique<QSocketNotifier>(State_->Pipe[0], QSocketNotifier::Read);
  TState* state = State_.get();
  QObject::connect(state->Notifier.get(), &QSocketNotifier::activated, [state] {
    unsigned char byte = 0;
    while (::read(state->Pipe[0], &byte, 1) == 1) state->OnSignal(byte);
  });
}

TInterruptWatch::~TInterruptWatch() {
  if (State_->Pipe[0] < 0) return;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &State_->Previous[i], nullptr);
  WriteEnd = -1;
  State_->Notifier.reset();
  ::close(State_->Pipe[0]);
  ::close(State_->Pipe[1]);
}

}  // namespace quorlix
