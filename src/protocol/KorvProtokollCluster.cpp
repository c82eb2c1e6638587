// One telegram of the protocol layer: its buffer and the byte edits and
// checksums the procedures apply to it.
#include "KorvProtokollCluster.h"

#include <algorithm>
#include <utility>

#include "KorvAlgorithmen.h"
#include "KorvProtokollFraming.h"

namespace quorlix {

TKorvProtokollCluster::TKorvProtokollCluster(std::vector<std::uint8_t> Data) : Data_(std::move(Data)) {}

// The bytes are copied, so the caller keeps its own; null leaves the telegram empty whatever Count
// says.
TKorvProtokollCluster::TKorvProtokollCluster(const std::uint8_t* Bytes, std::uint32_t Count) {
  if (Bytes != nullptr) Data_.assign(Bytes, Bytes + Count);
}

std::vector<std::uint8_t> TKorvProtokollCluster::TakeData() {
  std::vector<std::uint8_t> taken = std::move(Data_);
  // A moved-from vector has no guaranteed content; clearing it makes the telegram reliably empty.
  Data_.clear();
  return taken;
}

// Dest must have room for the whole telegram, as no size is passed to check against.
void TKorvProtokollCluster::CopyTo(std::uint8_t* Dest) const {
  if (Dest != nullptr) std::copy(Data_.begin(), Data_.end(), Dest);
}

// An index past the end reads as 0, the same as a stored 0 byte.
std::uint8_t TKorvProtokollCluster::GetByte(std::uint32_t Index) const {
  return Index < Data_.size() ? Data_[Index] : 0;
}

void TKorvProtokollCluster::DeleteByte(std::uint32_t Index) {
  if (Index < Data_.size()) Data_.erase(Data_.begin() + Index);
}

void TKorvProtokollCluster::InsertByte(std::uint32_t Index, std::uint8_t Value) {
  // An index equal to the size is allowed and appends; a larger one is ignored.
  if (Index <= Data_.size()) Data_.insert(Data_.begin() + Index, Value);
}

std::uint8_t TKorvProtokollCluster::XorSum() const {
  std::uint8_t sum = 0;
  for (std::uint8_t b : Data_) sum ^= b;
  return sum;
}

// Afterwards XorSum over the whole buffer is 0: 0x10 0x03 gets 0x13 appended.
void TKorvProtokollCluster::AppendXorSum() {
  Data_.push_back(XorSum());
}

bool TKorvProtokollCluster::CheckCrc32Tail() const {
  return HasCrc32Tail(Data_);
}

void TKorvProtokollCluster::CopyWithCrc32(std::uint8_t* Dest) const {
  if (Dest != nullptr) CopyWithCrc32Ending(Data_, Dest);
}

std::uint16_t TKorvProtokollCluster::Crc16() const {
  return Crc16Block(Data_);
}

void TKorvProtokollCluster::AppendCrc16() {
  // Taken before either push, or the checksum would cover its own high byte, which goes first.
  const std::uint16_t crc = Crc16();
  Data_.push_back(static_cast<std::uint8_t>(crc >> 8));
  Data_.push_back(static_cast<std::uint8_t>(crc));
}

}  // namespace quorlix
