// Records that could not reach their store yet, one JSON line each, kept in
// the data folder until a later run can write them. Every access holds an
// exclusive lock on the file, so two programs neither interleave their
// lines nor lose one appended while the other empties the spool.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FlashRecord.h"

namespace quorlix {

class TRecordSpool {
 public:
  explicit TRecordSpool(std::string Path) : Path_(std::move(Path)) {}

  const std::string& Path() const { return Path_; }
  std::optional<std::string> Append(const TFlashRecord& Record) const;
  // Hands the spooled records to Write under the lock and empties the spool
  // when Write succeeds (lines that are no record stay). Without a spool,
  // Write gets an empty list. Returns Write's problem.
  using TWrite = std::function<std::optional<std::string>(const std::vector<TFlashRecord>&)>;
  std::optional<std::string> Drain(const TWrite& Write) const;
  // What is spooled now, for a look without writing.
  std::vector<TFlashRecord> Read() const;

 private:
  std::string Path_;
};

}  // namespace quorlix
