// The host-side framing of a 3964R telegram, written out plainly for test
// partners so that they do not check the protocol component with its own code.
#pragma once

#include <cstdint>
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

}  // namespace quorlix::test
