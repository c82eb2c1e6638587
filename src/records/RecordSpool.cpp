// The spool file, appended and emptied under its lock.
#include "RecordSpool.h"

#include <QDir>
#include <QFileInfo>
#include <sstream>

#include "KorvLockedFile.h"
#include "KorvText.h"

namespace quorlix {

namespace {

std::string SpoolProblem(const std::string& Path, const TFileProblem& Problem) {
  return Fill(Tr("Records", "cannot keep the record in %1: %2"), Path, Problem.Message);
}

}  // namespace

std::optional<std::string> TRecordSpool::Append(const TFlashRecord& Record) const {
  QDir().mkpath(QFileInfo(QString::fromStdString(Path_)).absolutePath());
  const TLockedFile file(Path_, TFileAccess::faAppend, TFileLock::flExclusive);
  if (!file.IsOpen()) return SpoolProblem(Path_, file.OpenProblem());
  if (auto problem = file.WriteAll(RecordJsonLine(Record) + '\n')) return SpoolProblem(Path_, *problem);
  if (auto problem = file.Sync()) return SpoolProblem(Path_, *problem);
  return std::nullopt;
}

std::optional<std::string> TRecordSpool::Drain(const TWrite& Write) const {
  const TLockedFile file(Path_, TFileAccess::faReadWrite, TFileLock::flExclusive);
  if (!file.IsOpen()) return Write({});
  std::vector<TFlashRecord> records;
  std::string kept;
  std::istringstream lines(file.ReadAll());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (auto record = RecordFromJsonLine(line))
      records.push_back(std::move(*record));
    else
      kept += line + '\n';
  }
  if (auto problem = Write(records)) return problem;
  // Emptied, not removed: an appender waiting for the lock holds this very
  // file open and appends to it next.
  if (!file.Truncate() && !kept.empty()) file.WriteAll(kept);
  return std::nullopt;
}

std::vector<TFlashRecord> TRecordSpool::Read() const {
  std::vector<TFlashRecord> records;
  const TLockedFile file(Path_, TFileAccess::faRead, TFileLock::flExclusive);
  if (!file.IsOpen()) return records;
  std::istringstream lines(file.ReadAll());
  for (std::string line; std::getline(lines, line);)
    if (auto record = RecordFromJsonLine(line)) records.push_back(std::move(*record));
  return records;
}

}  // namespace quorlix
