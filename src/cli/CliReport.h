// What `quorlix flash` tells about its ports while the runs go: drawn for a
// person (TProgressBoard) or written as JSON lines for a program
// (TJsonReport). The runs report here and nowhere else, so a JSON reader
// never finds anything else on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FirmwareImage.h"
#include "FlashResult.h"

namespace quorlix {

// How the ports of one command ended, each counted once.
struct TRunTally {
  std::size_t Written = 0;       // written, and the exit status says so
  std::size_t Current = 0;       // left alone by --if-older
  std::size_t MaybeWritten = 0;  // stopped after the write command: may hold the image
  std::size_t Failed = 0;        // every other ending
};

class TFlashReport {
 public:
  virtual ~TFlashReport() = default;

  virtual void Started(std::size_t Port) = 0;
  // Still no answer: the request is being offered for the Request-th of Of times.
  virtual void Waiting(std::size_t Port, int Request, int Of) = 0;
  virtual void Answered(std::size_t Port, const TFlashAnswer& Answer) = 0;
  // Done of Total block telegrams sent; Percent as the window's gauge shows it.
  virtual void Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) = 0;
  // The run's result as it told it; Record says where its record went
  // (RecordStateKey's words).
  virtual void Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) = 0;
  virtual void Summary(const TRunTally& Tally, double Seconds) = 0;
  // Asks a person on the terminal; nothing when no one can be asked or no
  // answer came.
  virtual std::optional<std::string> Ask(std::size_t Port, const std::string& Question) = 0;
  // A person is there to Ask.
  virtual bool CanAsk() const { return false; }
};

}  // namespace quorlix
