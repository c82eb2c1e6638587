// Records that could not reach their store yet, one JSON line each, kept in
// the data folder until a later run can write them. Every access holds an
// exclusive lock on the file, so two programs neither interleave their
// lines nor lose one appended while the other empties the spool. A line
// that is no record (torn by a full disk, say) is set aside once into a
// quarantine file beside the spool, so it never holds up the records after it.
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
  // Where lines that are no record are set aside.
  std::string QuarantinePath() const { return Path_ + ".quarantine"; }
  std::optional<std::string> Append(const TFlashRecord& Record) const;
  std::optional<std::string> Append(const std::vector<TFlashRecord>& Records) const;

  struct TDrained {
    // Write's problem; the spool is left as it was.
    std::optional<std::string> Problem;
    // What was set aside, for people; empty when nothing was.
    std::string Note;
  };
  // Hands the spooled records (each id once) to Write under the lock and
  // removes the spool when Write succeeds, after moving the lines that are
  // no record into the quarantine. Without a spool, Write gets an empty list.
  using TWrite = std::function<std::optional<std::string>(const std::vector<TFlashRecord>&)>;
  TDrained Drain(const TWrite& Write) const;
  // What is spooled now, each id once, for a look without writing.
  std::vector<TFlashRecord> Read() const;

 private:
  std::string Path_;
};

}  // namespace quorlix
