// Types shared by every communication component: the object root that serves
// as an event sender, and the two event shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quorlix {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A component that can own other components (the form, or a test fixture).
using TComponent = TObject;

class TNotifyEvent;

// What a notify event takes as its handler.
template <class F>
concept TNotifyHandler = !std::is_same_v<std::remove_cvref_t<F>, TNotifyEvent> &&
                         std::is_constructible_v<std::function<void(TObject* Sender)>, F>;

// A notify event: the handler it runs, or none. An event that only passes
// itself on to an event of the component above can say whether that one gets
// to a handler, and tells the event it is passed on from when its own handler
// changes. So the lowest component of a chain can tell, without raising
// anything, which of its events some handler up the chain acts on, and its
// worker need not wake the main thread for the others. Main thread only.
class TNotifyEvent {
 public:
  using THandler = std::function<void(TObject* Sender)>;

  TNotifyEvent() = default;
  TNotifyEvent(std::nullptr_t) {}
  template <TNotifyHandler F>
  TNotifyEvent(F&& Handler) : Handler_(std::forward<F>(Handler)) {}
  // A copy takes the handler, not whoever is told of changes to the original.
  TNotifyEvent(const TNotifyEvent& Other) : Handler_(Other.Handler_), Heard_(Other.Heard_) {}
  TNotifyEvent& operator=(const TNotifyEvent& Other);
  TNotifyEvent& operator=(std::nullptr_t);
  template <TNotifyHandler F>
  TNotifyEvent& operator=(F&& Handler) {
    Handler_ = std::forward<F>(Handler);
    Heard_ = nullptr;
    Changed();
    return *this;
  }
  ~TNotifyEvent() = default;

  explicit operator bool() const noexcept { return static_cast<bool>(Handler_); }
  void operator()(TObject* Sender) const { Handler_(Sender); }

  // Installs a handler that only passes the event on; Heard says whether that
  // reaches a handler now.
  void SetRelay(THandler Handler, std::function<bool()> Heard);
  // Whether raising the event now runs a handler that acts on it.
  bool Heard() const { return Handler_ && (!Heard_ || Heard_()); }
  // Watch runs after every change of the handler (one watcher; the last wins).
  void SetWatch(std::function<void()> Watch);
  // For the event this one relays to: tells this event's watcher that what it
  // passes on to changed. Does nothing once this event is gone.
  std::function<void()> ChangeNotice() const;

 private:
  void Changed() const;
  std::shared_ptr<std::function<void()>>& WatchSlot() const;

  THandler Handler_;
  std::function<bool()> Heard_;
  // Shared with the notices handed out, which hold it weakly.
  mutable std::shared_ptr<std::function<void()>> Watch_;
};

// Place: reporting site; Code: Win32-style error or a counter; Msg: German
// text; Noise: 0 error, 1 warning, 2 message.
using TNotifyErrorEvent = std::function<void(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                             const std::string& Msg, std::uint8_t Noise)>;

}  // namespace quorlix
