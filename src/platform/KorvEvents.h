// Wiring a lower component's notify events to the component above it, which
// the handlers hold weakly (a pointer that the upper component clears as it
// goes), so a lower component that outlives it then calls nothing. The events
// the upper component acts on go to its handlers; those it only re-publishes
// go out under its own names with the sender they came with.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "KorvTypes.h"

namespace quorlix {

template <class TLower, class TUpper>
using THandledEvent = std::pair<TNotifyEvent TLower::*, void (TUpper::*)(TObject* Sender)>;
template <class TLower, class TUpper>
using TRelayedEvent = std::pair<TNotifyEvent TLower::*, TNotifyEvent TUpper::*>;

template <class TLower, class TUpper, std::size_t NHandled, std::size_t NRelayed>
void WireEvents(TLower& Lower, const std::weak_ptr<TUpper*>& Upper,
                const THandledEvent<TLower, TUpper> (&Handled)[NHandled],
                const TRelayedEvent<TLower, TUpper> (&Relayed)[NRelayed]) {
  // The bindings are captured by initialisation: clang before 16 cannot
  // capture a structured binding by name.
  for (const auto& [event, handler] : Handled) {
    Lower.*event = [Upper, handler = handler](TObject* Sender) {
      if (const auto self = Upper.lock(); self && *self) ((**self).*handler)(Sender);
    };
  }
  // A relayed event counts as heard only while the upper one is, and a new
  // handler up there is passed down, so the lowest component knows what its
  // worker need not hand to the main thread.
  for (const auto& [event, relay] : Relayed) {
    (Lower.*event)
        .SetRelay(
            [Upper, relay = relay](TObject* Sender) {
              if (const auto self = Upper.lock(); self && *self && (**self).*relay) ((**self).*relay)(Sender);
            },
            [Upper, relay = relay] {
              const auto self = Upper.lock();
              return self && *self && ((**self).*relay).Heard();
            });
    if (const auto self = Upper.lock(); self && *self)
      ((**self).*relay).SetWatch((Lower.*event).ChangeNotice());
  }
}

}  // namespace quorlix
