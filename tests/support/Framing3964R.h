// The framing of a 3964R telegram, written out plainly for test partners so
// that they do not check the protocol component with its own code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorlix::test {

// Data with every DLE doubled, then DLE ETX and the XOR of all of it.
inline std::vector<std::uint8_t> Frame3964R(const std::vector<std::uint8_t>& Data) {
  constexpr std::uint8_t kDle = 0x10;
  constexpr std::uint8_t kEtx = 0x03;
  std::vector<std::uint8_t> framed;
  for (const std::uint8_t b : Data) {
    framed.push_back(b);
    if (b == kDle) framed.push_back(kDle);
  }
  framed.push_back(kDle);
  framed.push_back(kEtx);
  std::uint8_t bcc = 0;
  for (const std::uint8_t b : framed) bcc ^= b;
  framed.push_back(bcc);
  return framed;
}

// The data of a received frame, or nothing when it does not end in DLE ETX and
// a matching XOR, or holds a DLE that is not doubled.
inline std::optional<std::vector<std::uint8_t>> Unframe3964R(const std::vector<std::uint8_t>& Frame) {
  constexpr std::uint8_t kDle = 0x10;
  constexpr std::uint8_t kEtx = 0x03;
  const std::size_t n = Frame.size();
  if (n < 3 || Frame[n - 3] != kDle || Frame[n - 2] != kEtx) return std::nullopt;
  std::uint8_t bcc = 0;
  for (const std::uint8_t b : Frame) bcc ^= b;
  if (bcc != 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i + 3 < n; ++i) {
    data.push_back(Frame[i]);
    if (Frame[i] == kDle) {
      if (i + 1 >= n - 3 || Frame[i + 1] != kDle) return std::nullopt;
      ++i;
    }
  }
  return data;
}

}  // namespace quorlix::test
