#include "ElfImage.h"

namespace quorlix {

namespace {

constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kSegmentEntrySize = 32;
constexpr std::size_t kSectionEntrySize = 40;
constexpr std::uint32_t kLoadSegment = 1;      // PT_LOAD
constexpr std::uint32_t kNoBitsSection = 8;    // SHT_NOBITS: .bss, nothing in the file
constexpr std::uint32_t kAllocatedFlag = 0x2;  // SHF_ALLOC
constexpr std::uint16_t kExtendedCount = 0xFFFF;

class TElfFile {
 public:
  explicit TElfFile(std::span<const std::uint8_t> Bytes) : Bytes_(Bytes) {}

  bool Has(std::uint64_t Offset, std::uint64_t Size) const {
    return Offset <= Bytes_.size() && Size <= Bytes_.size() - Offset;
  }
  // Only where Has(Offset, 4) (or 2) holds.
  std::uint32_t U32(std::uint64_t Offset) const {
    const auto* p = &Bytes_[static_cast<std::size_t>(Offset)];
    return Little() ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24
                    : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                          std::uint32_t{p[0]} << 24;
  }
  std::uint16_t U16(std::uint64_t Offset) const {
    const auto* p = &Bytes_[static_cast<std::size_t>(Offset)];
    return static_cast<std::uint16_t>(Little() ? p[0] | p[1] << 8 : p[1] | p[0] << 8);
  }
  std::span<const std::uint8_t> At(std::uint64_t Offset, std::uint64_t Size) const {
    return Bytes_.subspan(static_cast<std::size_t>(Offset), static_cast<std::size_t>(Size));
  }
  bool Little() const { return Bytes_[5] == 1; }

 private:
  std::span<const std::uint8_t> Bytes_;
};

TRecordFault Damaged(std::uint32_t Entry = 0) {
  return {TImageProblem::ipBadElf, Entry, 0, 0};
}

}  // namespace

std::optional<TRecordFault> ReadElfImage(std::span<const std::uint8_t> File, TFirmwareImage& Image) {
  const TElfFile elf(File);
  if (File.size() < 6) return Damaged();
  if (File[4] != 1) return TRecordFault{TImageProblem::ipElfClass, 0, 0, 0};
  if (File.size() < kHeaderSize || (File[5] != 1 && File[5] != 2)) return Damaged();
  TImagePlacement placement(Image);
  const std::uint32_t segmentsAt = elf.U32(28);
  const std::uint16_t segmentSize = elf.U16(42);
  const std::uint16_t segments = elf.U16(44);
  if (segments == kExtendedCount) return Damaged();
  if (segments > 0) {
    if (segmentSize < kSegmentEntrySize || !elf.Has(segmentsAt, std::uint64_t{segments} * segmentSize))
      return Damaged();
    for (std::uint32_t i = 0; i < segments; ++i) {
      const std::uint64_t entry = segmentsAt + std::uint64_t{i} * segmentSize;
      if (elf.U32(entry) != kLoadSegment) continue;
      const std::uint32_t offset = elf.U32(entry + 4);
      const std::uint32_t address = elf.U32(entry + 12);  // physical: where it is loaded from
      const std::uint32_t size = elf.U32(entry + 16);     // in the file; the rest is zeroed RAM
      if (size == 0) continue;
      if (!elf.Has(offset, size)) return Damaged(i + 1);
      if (auto fault = placement.Place(address, elf.At(offset, size), i + 1)) return fault;
    }
    return std::nullopt;
  }
  const std::uint32_t sectionsAt = elf.U32(32);
  const std::uint16_t sectionSize = elf.U16(46);
  const std::uint16_t sections = elf.U16(48);
  if (sections == 0) return std::nullopt;
  if (sectionSize < kSectionEntrySize || !elf.Has(sectionsAt, std::uint64_t{sections} * sectionSize))
    return Damaged();
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::uint64_t entry = sectionsAt + std::uint64_t{i} * sectionSize;
    if ((elf.U32(entry + 8) & kAllocatedFlag) == 0 || elf.U32(entry + 4) == kNoBitsSection) continue;
    const std::uint32_t address = elf.U32(entry + 12);
    const std::uint32_t offset = elf.U32(entry + 16);
    const std::uint32_t size = elf.U32(entry + 20);
    if (size == 0) continue;
    if (!elf.Has(offset, size)) return Damaged(i + 1);
    if (auto fault = placement.Place(address, elf.At(offset, size), i + 1)) return fault;
  }
  return std::nullopt;
}

}  // namespace quorlix
