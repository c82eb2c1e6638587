// Framing without state: 3964R blocks with doubled DLEs and the BCC, the CRC-32
// ending of block mode, and HDLC-NRM frames.
#include "KorvProtokollFraming.h"

#include <algorithm>

#include "KorvAlgorithmen.h"

namespace quorlix {

std::vector<std::uint8_t> Frame3964R(std::span<const std::uint8_t> Data) {
  std::vector<std::uint8_t> framed;
  // Room for one doubled DLE in eight data bytes; with more of them the vector simply grows.
  framed.reserve(Data.size() + Data.size() / 8 + kBccEndingSize);
  std::uint8_t bcc = 0;
  for (std::uint8_t b : Data) {
    framed.push_back(b);
    if (b == kDle)
      framed.push_back(kDle);  // a doubled DLE adds nothing to the BCC
    else
      bcc ^= b;
  }
  framed.push_back(kDle);
  framed.push_back(kEtx);
  // The closing DLE and ETX count towards the BCC, so the XOR over the whole frame is 0, which is
  // what HasBccEnding tests. Data 41 10 (hex) becomes 41 10 10 10 03 with BCC 41^10^03 = 52.
  framed.push_back(bcc ^ kDle ^ kEtx);
  return framed;
}

namespace {

// The DLE at Block[At] closes the data only when it is not the second half
// of a doubled DLE: the run of DLEs it ends has odd length.
bool ClosingDleStands(std::span<const std::uint8_t> Block, std::size_t At) {
  std::size_t dles = 0;
  // Counts backwards from At. The break at index 0 keeps the unsigned i from wrapping. In 10 10 03
  // the run is 2, a doubled data DLE; in 10 10 10 03 it is 3, so the last DLE closes.
  for (std::size_t i = At; Block[i] == kDle; --i) {
    ++dles;
    if (i == 0) break;
  }
  return dles % 2 == 1;
}

}  // namespace

bool EndsTelegram(std::span<const std::uint8_t> Block) {
  const std::size_t n = Block.size();
  if (n < kBccEndingSize || Block[n - 3] != kDle || Block[n - 2] != kEtx) return false;
  return ClosingDleStands(Block, n - 3);
}

bool HasBccEnding(std::span<const std::uint8_t> Block) {
  const std::size_t n = Block.size();
  if (n < kBccEndingSize || Block[n - 3] != kDle || Block[n - 2] != kEtx) return false;
  if (!ClosingDleStands(Block, n - 3)) return false;
  std::uint8_t sum = 0;
  for (std::uint8_t b : Block) sum ^= b;
  return sum == 0;
}

bool HasCrc32Tail(std::span<const std::uint8_t> Block) {
  // Also keeps the subtraction below from wrapping and leaves the CRC at least one byte to cover.
  if (Block.size() <= 4) return false;
  const std::size_t body = Block.size() - 4;
  const std::uint32_t tail = (std::uint32_t{Block[body]} << 24) | (std::uint32_t{Block[body + 1]} << 16) |
                             (std::uint32_t{Block[body + 2]} << 8) | std::uint32_t{Block[body + 3]};
  return tail == Crc32Block(Block.first(body));
}

bool HasCrc32Ending(std::span<const std::uint8_t> Block) {
  const std::size_t n = Block.size();
  if (n < kCrc32EndingSize || Block[n - 6] != kDle || Block[n - 5] != kEtx) return false;
  // The CRC runs over the bytes as transmitted, doubled DLEs and the closing DLE ETX included.
  return ClosingDleStands(Block, n - 6) && HasCrc32Tail(Block);
}

bool UndoubleDle(std::vector<std::uint8_t>& Data) {
  std::size_t out = 0;
  std::size_t i = 0;
  const std::size_t n = Data.size();
  while (i < n) {
    const std::uint8_t b = Data[i];
    // out never overtakes i, so writing in place cannot destroy a byte still to be read.
    Data[out++] = b;
    // A DLE in last place has no partner to check and is kept: 10 10 10 shrinks to 10 10.
    if (b == kDle && i + 1 < n) {
      if (Data[i + 1] != kDle) {
        Data.clear();
        return false;
      }
      i += 2;
    } else {
      ++i;
    }
  }
  Data.resize(out);
  return true;
}

void CopyWithCrc32Ending(std::span<const std::uint8_t> Stored, std::uint8_t* Dest) {
  if (Stored.empty()) return;
  // Only the BCC is dropped, and four CRC bytes replace it, hence the net growth of 3.
  const std::span<const std::uint8_t> body = Stored.first(Stored.size() - 1);
  std::uint8_t* tail = std::copy(body.begin(), body.end(), Dest);
  const std::uint32_t crc = Crc32Block(body);
  for (int shift = 24; shift >= 0; shift -= 8) *tail++ = static_cast<std::uint8_t>(crc >> shift);
}

std::vector<std::uint8_t> WithCrc32Ending(std::span<const std::uint8_t> Stored) {
  if (Stored.empty()) return {};
  std::vector<std::uint8_t> out(Stored.size() + 3);
  CopyWithCrc32Ending(Stored, out.data());
  return out;
}

std::vector<std::uint8_t> FrameHdlcNrm(std::span<const std::uint8_t> Data) {
  constexpr std::uint8_t kFlag = 0x7E;
  if (Data.size() > kMaxHdlcNrmTelegram) return {};
  std::vector<std::uint8_t> frame;
  frame.reserve(Data.size() + 8);
  frame.push_back(kFlag);
  // An empty telegram takes the other branch and is sent with length 0.
  if (Data.size() == 1) {
    frame.insert(frame.end(), {Data[0], 0x00, 0x00});
  } else {
    // The size check above makes this cast lossless; 300 bytes give 01 2C.
    const auto length = static_cast<std::uint16_t>(Data.size());
    frame.insert(frame.end(),
                 {kDle, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    frame.insert(frame.end(), Data.begin(), Data.end());
  }
  // Taken before the checksum bytes are appended, and without the opening flag.
  const std::uint16_t crc = Crc16Block(std::span(frame).subspan(1));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(kFlag);
  return frame;
}

}  // namespace quorlix
