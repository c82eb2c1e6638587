// The notify event's bookkeeping of relays and of who is told of changes.
#include "KorvTypes.h"

namespace quorlix {

TNotifyEvent& TNotifyEvent::operator=(const TNotifyEvent& Other) {
  if (this == &Other) return *this;
  Handler_ = Other.Handler_;
  Heard_ = Other.Heard_;
  // Watch_ is not copied: this event keeps its own watcher, which is told here.
  Changed();
  return *this;
}

TNotifyEvent& TNotifyEvent::operator=(std::nullptr_t) {
  Handler_ = nullptr;
  Heard_ = nullptr;
  Changed();
  return *this;
}

void TNotifyEvent::SetRelay(THandler Handler, std::function<bool()> Heard) {
  Handler_ = std::move(Handler);
  Heard_ = std::move(Heard);
  Changed();
}

void TNotifyEvent::SetWatch(std::function<void()> Watch) {
  *WatchSlot() = std::move(Watch);
}

std::function<void()> TNotifyEvent::ChangeNotice() const {
  // Captures the slot weakly rather than the function in it, so a watch installed later by
  // SetWatch is still the one that runs.
  return [slot = std::weak_ptr<std::function<void()>>(WatchSlot())] {
    if (const auto watch = slot.lock(); watch && *watch) (*watch)();
  };
}

void TNotifyEvent::Changed() const {
  if (Watch_ && *Watch_) (*Watch_)();
}

std::shared_ptr<std::function<void()>>& TNotifyEvent::WatchSlot() const {
  // Made on first use, so a notice can be handed out before there is a watcher.
  if (!Watch_) Watch_ = std::make_shared<std::function<void()>>();
  return Watch_;
}

}  // namespace quorlix
