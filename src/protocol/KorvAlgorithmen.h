// The two block checksums of the framing: the standard CRC-32 (block mode) and
// a 16-bit table checksum (HDLC-NRM frames) that pairs the MSB-first CCITT
// table with the right-shifting update step, so it matches no published CRC-16.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorlix {

// CRC-32/ISO-HDLC: reflected, init 0xFFFFFFFF, final complement.
std::uint32_t Crc32Block(const std::uint8_t* Data, std::uint32_t Count);
std::uint32_t Crc32Block(std::span<const std::uint8_t> Data);

// Start 0xFFFF; crc = (crc >> 8) ^ T[(crc ^ b) & 0xFF]; no final XOR.
std::uint16_t Crc16Block(const std::uint8_t* Data, std::uint32_t Count);
std::uint16_t Crc16Block(std::span<const std::uint8_t> Data);

// The lookup tables, exposed so their entries can be checked.
const std::array<std::uint32_t, 256>& Crc32Table();
const std::array<std::uint16_t, 256>& Crc16Table();

}  // namespace quorlix
