// Running a worker's code on the main thread and waiting for it, including the
// hand-over that a component closing its port can withdraw.
#include "KorvMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quorlix {

namespace {
// Qt hands a queued call over inside itself, where thread checkers cannot see
// it; posting under this mutex and taking it before the call runs makes the
// hand-over of the call's captured state visible to them.
std::mutex PostMutex;
}  // namespace

bool IsMainThread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool RunOnMainThread(const std::function<void()>& fn) {
  // A blocking queued call, with the wait on our own mutex so that thread
  // checkers see the hand-over (Qt's own blocking connection waits inside Qt).
  return std::make_shared<TKorvHandOver>()->Run(fn);
}

bool PostToMainThread(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  std::lock_guard post(PostMutex);
  QMetaObject::invokeMethod(
      app,
      [fn = std::move(fn)] {
        { std::lock_guard posted(PostMutex); }
        fn();
      },
      Qt::QueuedConnection);
  return true;
}

bool TKorvHandOver::Run(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  std::unique_lock lock(Mutex_);
  if (Shut_) return false;
  const std::uint64_t token = ++Token_;
  Fn_ = std::move(fn);
  State_ = TState::Posted;
  Delivered_ = false;
  std::weak_ptr<TKorvHandOver> self = weak_from_this();
  {
    std::lock_guard post(PostMutex);
    QMetaObject::invokeMethod(
        app,
        [self, token] {
          { std::lock_guard posted(PostMutex); }
          if (auto me = self.lock()) me->Execute(token);
        },
        Qt::QueuedConnection);
  }
  Done_.wait(lock, [&] { return Token_ != token || State_ == TState::Idle; });
  return Token_ == token && Delivered_;
}

void TKorvHandOver::Execute(std::uint64_t token) {
  std::function<void()> fn;
  {
    std::lock_guard lock(Mutex_);
    if (token != Token_ || State_ != TState::Posted) return;
    State_ = TState::Running;
    fn = std::move(Fn_);
    Fn_ = nullptr;
  }
  fn();
  {
    std::lock_guard lock(Mutex_);
    State_ = TState::Idle;
    Delivered_ = true;
  }
  Done_.notify_all();
}

TKorvHandOver::TState TKorvHandOver::State() const {
  std::lock_guard lock(Mutex_);
  return State_;
}

void TKorvHandOver::Withdraw() {
  {
    std::lock_guard lock(Mutex_);
    if (State_ != TState::Posted) return;
    State_ = TState::Idle;
    Delivered_ = false;
    Fn_ = nullptr;
  }
  Done_.notify_all();
}

void TKorvHandOver::Shutdown() {
  {
    std::lock_guard lock(Mutex_);
    Shut_ = true;
  }
  Withdraw();
}

}  // namespace quorlix
