// Tables for people on a terminal: the records listing and the summary.
// A table is written as its rows come, so a listing of a million records
// neither waits for the last one nor holds them all.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "FlashRecord.h"

namespace quorlix {

// Columns two spaces apart, each as wide as the widest of its cells among
// the first rows; a later, wider cell widens only its own line.
class TTextTable {
 public:
  TTextTable(std::ostream& Out, std::vector<std::string> Header);
  ~TTextTable();
  TTextTable(const TTextTable&) = delete;
  TTextTable& operator=(const TTextTable&) = delete;

  void Add(std::vector<std::string> Row);
  // Writes what is still held; the destructor does it too.
  void Finish();

 private:
  void Write(const std::vector<std::string>& Row);

  std::ostream& Out_;
  std::vector<std::vector<std::string>> Held_;
  std::vector<std::size_t> Widths_;
  bool Streaming_ = false;
};

// The listing's header and one record's row, in the user's language: when
// it started (local time with offset), port, outcome, reason, exit status,
// version before, image version, the first 12 characters of its SHA-256,
// its file's name, seconds, blocks and host.
std::vector<std::string> RecordTableHeader();
std::vector<std::string> RecordTableRow(const TFlashRecord& Record);

// Records as one table, in the order given.
std::string RecordTable(const std::vector<TFlashRecord>& Records);

}  // namespace quorlix
