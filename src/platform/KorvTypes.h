// Types shared by every communication component: the object root that serves
// as an event sender, and the two event shapes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Place: reporting site; Code: Win32-style error or a counter; Msg: German
// text; Noise: 0 error, 1 warning, 2 message.
using TNotifyErrorEvent = std::function<void(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                             const std::string& Msg, std::uint8_t Noise)>;

}  // namespace quorlix
