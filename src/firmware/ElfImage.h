// Images in 32-bit ELF files, as the GNU toolchain for the M16C links them:
// the loadable segments, at their physical (load) addresses, are the flash's
// contents; what is not loaded (symbols, debug sections, .bss) is ignored. A
// relocatable file without segments (objcopy's output) gives its allocated
// sections instead. A reader of our own: the little it needs is the two header
// tables, bounds-checked here and under the fuzzer, with our own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ImageRecords.h"

namespace quorlix {

// Reads the whole file File into Image, which the caller passes erased. A
// fault's Line is the segment (or section) at fault, from 1.
std::optional<TRecordFault> ReadElfImage(std::span<const std::uint8_t> File, TFirmwareImage& Image);

}  // namespace quorlix
