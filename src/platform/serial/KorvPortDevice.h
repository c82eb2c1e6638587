// The device behind every serial component: a network port for a network
// name, the terminal device for any other name.
#pragma once

#include <memory>

#include "KorvSerialDevice.h"

namespace quorlix {

std::unique_ptr<TKorvSerialDevice> CreateSerialDevice();

}  // namespace quorlix
