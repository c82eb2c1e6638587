// The spool file, appended and emptied under its lock.
#include "RecordSpool.h"

#include <QDir>
#include <QFileInfo>
#include <set>
#include <sstream>

#include "KorvLockedFile.h"
#include "KorvText.h"

namespace quorlix {

namespace {

std::string SpoolProblem(const std::string& Path, const TFileProblem& Problem) {
  return Fill(Tr("Records", "cannot keep the record in %1: %2"), Path, Problem.Message);
}

struct TSpooled {
  std::vector<TFlashRecord> Records;
  std::vector<std::string> Unreadable;
};

// A record spooled twice (by two runs that each gave up on the store, or a
// journal recovered twice) is one record.
TSpooled Parse(const std::string& Text) {
  TSpooled spooled;
  std::set<std::string> ids;
  std::istringstream lines(Text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (auto record = RecordFromJsonLine(line)) {
      if (ids.insert(record->Id).second) spooled.Records.push_back(std::move(*record));
    } else {
      spooled.Unreadable.push_back(std::move(line));
    }
  }
  return spooled;
}

}  // namespace

std::optional<std::string> TRecordSpool::Append(const TFlashRecord& Record) const {
  return Append(std::vector<TFlashRecord>{Record});
}

std::optional<std::string> TRecordSpool::Append(const std::vector<TFlashRecord>& Records) const {
  if (Records.empty()) return std::nullopt;
  QDir().mkpath(QFileInfo(QString::fromStdString(Path_)).absolutePath());
  // A drain that emptied the spool removed it: append to the file now named so.
  const auto file = OpenLockedCurrent(Path_, TFileAccess::faAppend, TFileLock::flExclusive);
  if (!file->IsOpen()) return SpoolProblem(Path_, file->OpenProblem());
  std::string lines;
  for (const TFlashRecord& record : Records) lines += (lines.empty() ? "" : "\n") + RecordJsonLine(record);
  if (auto problem = file->AppendLine(lines)) return SpoolProblem(Path_, *problem);
  return std::nullopt;
}

TRecordSpool::TDrained TRecordSpool::Drain(const TWrite& Write) const {
  const auto file = OpenLockedCurrent(Path_, TFileAccess::faReadWrite, TFileLock::flExclusive);
  if (!file->IsOpen()) return {Write({}), {}};
  const TSpooled spooled = Parse(file->ReadAll());
  if (auto problem = Write(spooled.Records)) return {problem, {}};
  TDrained drained;
  if (!spooled.Unreadable.empty()) {
    const std::string quarantine = QuarantinePath();
    const TLockedFile aside(quarantine, TFileAccess::faAppend, TFileLock::flExclusive);
    std::string lines;
    for (const std::string& line : spooled.Unreadable) lines += (lines.empty() ? "" : "\n") + line;
    std::optional<TFileProblem> problem = aside.IsOpen() ? aside.AppendLine(lines) : aside.OpenProblem();
    if (problem) {
      // Kept where they are rather than lost; the records are in the store.
      if (!file->Truncate()) file->AppendLine(lines);
      drained.Note = SpoolProblem(quarantine, *problem);
      return drained;
    }
    drained.Note = Fill(Tr("Records", "%1 line(s) of %2 are no record and were moved to %3"),
                        spooled.Unreadable.size(), Path_, quarantine);
  }
  // Removed while still locked: an appender that opened it meanwhile finds
  // the name gone once it has the lock, and makes a new spool.
  RemoveFile(Path_);
  return drained;
}

std::vector<TFlashRecord> TRecordSpool::Read() const {
  const auto file = OpenLockedCurrent(Path_, TFileAccess::faRead, TFileLock::flExclusive);
  if (!file->IsOpen()) return {};
  return Parse(file->ReadAll()).Records;
}

}  // namespace quorlix
