// libFuzzer target: the S-record and Intel HEX readers. The input is read as
// either format (its first byte chooses). A refusal must name a line the
// input has and an address that explains it; an accepted file must read the
// same with CRLF line ends, and the image it gave must read back unchanged
// when written out as records again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "ImageRecords.h"

namespace {

using namespace quorlix;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct TOutcome {
  std::optional<TRecordFault> Fault;
  TFirmwareImage Image;
};

TOutcome Read(const std::string& Text, TImageFormat Format) {
  std::istringstream in(Text);
  TOutcome outcome;
  outcome.Fault = ReadImageRecords(in, Format, outcome.Image);
  return outcome;
}

bool InFlash(std::uint64_t Address) {
  return Address >= TFirmwareImage::kFlashBase &&
         Address < TFirmwareImage::kFlashBase + TFirmwareImage::kSize;
}

std::string Hex(std::uint32_t Value, int Digits) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(Digits), '0');
  for (int i = Digits - 1; i >= 0; --i, Value >>= 4) text[static_cast<std::size_t>(i)] = digits[Value & 15];
  return text;
}

// Every non-erased byte of Image as one record of its own, S3 or Intel HEX.
std::string Records(const TFirmwareImage& Image, TImageFormat Format) {
  std::string text;
  const auto bytes = Image.Bytes();
  for (std::uint32_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0xFF) continue;
    const std::uint32_t address = TFirmwareImage::kFlashBase + i;
    if (Format == TImageFormat::ifSRecord) {
      const unsigned sum =
          6 + (address >> 24) + (address >> 16 & 0xFF) + (address >> 8 & 0xFF) + (address & 0xFF) + bytes[i];
      text += "S306" + Hex(address, 8) + Hex(bytes[i], 2) + Hex(~sum & 0xFF, 2) + "\n";
    } else {
      const unsigned upper = address >> 16;
      text += ":02000004" + Hex(upper, 4) +
              Hex((0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF, 2) + "\n";
      const unsigned sum = 1 + (address >> 8 & 0xFF) + (address & 0xFF) + bytes[i];
      text += ":01" + Hex(address & 0xFFFF, 4) + "00" + Hex(bytes[i], 2) +
              Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\n";
    }
  }
  return text + (Format == TImageFormat::ifSRecord ? "S70500000000FA\n" : ":00000001FF\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TImageFormat format = (data[0] & 1U) != 0 ? TImageFormat::ifIntelHex : TImageFormat::ifSRecord;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const TOutcome outcome = Read(text, format);
  const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') + 1);

  if (outcome.Fault) {
    const TRecordFault& fault = *outcome.Fault;
    Check(fault.Line <= lines);
    Check(fault.Problem == TImageProblem::ipNoEndRecord || fault.Line >= 1);
    if (fault.Problem == TImageProblem::ipOutOfRange) Check(!InFlash(fault.Address));
    if (fault.Problem == TImageProblem::ipOverlap)
      Check(InFlash(fault.Address) && fault.EarlierLine >= 1 && fault.EarlierLine < fault.Line);
    return 0;
  }

  // Line ends do not matter, as long as no line grows past what a record can be.
  std::string crlf;
  std::size_t longest = 0;
  std::size_t current = 0;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
    current = c == '\n' ? 0 : current + 1;
    longest = std::max(longest, current);
  }
  if (longest < 500) {
    const TOutcome again = Read(crlf, format);
    Check(!again.Fault && again.Image == outcome.Image);
  }
  for (TImageFormat out : {TImageFormat::ifSRecord, TImageFormat::ifIntelHex}) {
    const TOutcome written = Read(Records(outcome.Image, out), out);
    Check(!written.Fault && written.Image == outcome.Image);
  }
  return 0;
}
