// The records a store holds, newest first: the default store of the test's
// data folder unless a file is named. Header only, for the suites that link
// the records store.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "RecordStore.h"

namespace quorlix::test {

inline std::vector<TFlashRecord> StoredRecords(const std::optional<std::string>& Store = std::nullopt) {
  TRecordStore store(std::get<TRecordsTarget>(ParseRecordsTarget(Store, false)));
  if (store.OpenForReading()) return {};
  auto listed = store.List({});
  if (!std::holds_alternative<std::vector<TFlashRecord>>(listed)) return {};
  return std::get<std::vector<TFlashRecord>>(listed);
}

}  // namespace quorlix::test
