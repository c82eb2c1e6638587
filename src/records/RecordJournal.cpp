// Journal lines: {"event":"start"|"end"|"kept"|"dropped","id":ID,"at":UTC[,"record":{...}]}.
#include "RecordJournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <map>
#include <sstream>
#include <vector>

#include "KorvLockedFile.h"
#include "KorvText.h"
#include "RecordSpool.h"

namespace quorlix {

namespace {

// "…/records-spool-KEY.jsonl" gives "…/records-spool-KEY".
QString Stem(const std::string& SpoolPath) {
  QString stem = QString::fromStdString(SpoolPath);
  if (stem.endsWith(".jsonl")) stem.chop(6);
  return stem;
}

QString JournalPattern(const std::string& SpoolPath) {
  return QFileInfo(Stem(SpoolPath)).fileName() + ".journal-*.jsonl";
}

std::string JournalProblem(const std::string& Path, const TFileProblem& Problem) {
  return Fill(Tr("Records", "cannot keep the run's journal %1: %2"), Path, Problem.Message);
}

struct TJournalRun {
  // When its last event was written: as late as the run is known to have gone on.
  std::string LastSeenUtc;
  std::optional<TFlashRecord> Known;
  std::optional<TFlashRecord> Record;
  bool Closed = false;
};

std::optional<TFlashRecord> RecordOf(const QJsonObject& Line) {
  if (!Line.value("record").isObject()) return std::nullopt;
  return RecordFromJsonLine(
      QJsonDocument(Line.value("record").toObject()).toJson(QJsonDocument::Compact).toStdString());
}

// The runs of a journal in the order they started; torn lines are skipped
// (the event they stood for never completed).
std::vector<TJournalRun> ReadRuns(const std::string& Text) {
  std::map<std::string, std::size_t> index;
  std::vector<TJournalRun> runs;
  std::istringstream lines(Text);
  for (std::string line; std::getline(lines, line);) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!document.isObject()) continue;
    const QJsonObject o = document.object();
    const std::string id = o.value("id").toString().toStdString();
    const QString event = o.value("event").toString();
    if (id.empty()) continue;
    auto [at, added] = index.emplace(id, runs.size());
    if (added) runs.emplace_back();
    TJournalRun& run = runs[at->second];
    run.LastSeenUtc = o.value("at").toString().toStdString();
    if (event == "start") {
      run.Known = RecordOf(o);
    } else if (event == "end") {
      run.Record = RecordOf(o);
    } else if (event == "kept" || event == "dropped") {
      run.Closed = true;
    }
  }
  return runs;
}

TFlashRecord EndedUnexpectedly(TFlashRecord Known, const std::string& LastSeenUtc) {
  Known.EndedUtc = LastSeenUtc.empty() ? Known.StartedUtc : LastSeenUtc;
  // Both in UTC: no time zone is read, which another thread may be doing.
  const QDateTime started =
      QDateTime::fromString(QString::fromStdString(Known.StartedUtc), Qt::ISODateWithMs);
  const QDateTime ended = QDateTime::fromString(QString::fromStdString(Known.EndedUtc), Qt::ISODateWithMs);
  if (started.isValid() && ended >= started) Known.Seconds = started.msecsTo(ended) / 1000.0;
  Known.Outcome = kUnknownOutcome;
  Known.Reason = kEndedUnexpectedly;
  Known.ExitStatus = 1;
  Known.Confirmed = false;
  Known.Hint = Tr("Records",
                  "The program ended during this run: the gateway may hold a part or all of the new image. "
                  "Check its version or flash it again.");
  return Known;
}

}  // namespace

TRunJournal::TRunJournal(std::string SpoolPath) : SpoolPath_(std::move(SpoolPath)) {}

TRunJournal::~TRunJournal() {
  if (!File_ || !Open_.empty()) return;
  // Removed while still locked, so no recovering program reads it half gone.
  RemoveFile(Path_);
}

std::optional<std::string> TRunJournal::Started(const TFlashRecord& Known) {
  Open_.insert(Known.Id);
  return Write("start", Known.Id, &Known);
}

std::optional<std::string> TRunJournal::Ended(const TFlashRecord& Record) {
  Open_.insert(Record.Id);
  return Write("end", Record.Id, &Record);
}

std::optional<std::string> TRunJournal::Kept(const std::string& Id) {
  Open_.erase(Id);
  return Write("kept", Id, nullptr);
}

std::optional<std::string> TRunJournal::Dropped(const std::string& Id) {
  Open_.erase(Id);
  return Write("dropped", Id, nullptr);
}

std::optional<std::string> TRunJournal::Write(const char* Event, const std::string& Id,
                                              const TFlashRecord* Record) {
  if (!File_ && Record == nullptr) return std::nullopt;
  if (!File_) {
    const QString stem = Stem(SpoolPath_);
    QDir().mkpath(QFileInfo(stem).absolutePath());
    const QString tag = QString::number(QCoreApplication::applicationPid()) + "-" +
                        QUuid::createUuid().toString(QUuid::Id128).left(8);
    // Locked under a name no recovering program looks for, then named: a
    // journal is never seen unlocked while its process lives.
    const std::string fresh = (stem + ".new-" + tag + ".jsonl").toStdString();
    const std::string path = (stem + ".journal-" + tag + ".jsonl").toStdString();
    auto file = std::make_unique<TLockedFile>(fresh, TFileAccess::faAppend, TFileLock::flExclusive);
    if (!file->IsOpen()) return JournalProblem(path, file->OpenProblem());
    if (auto problem = RenameFile(fresh, path)) {
      RemoveFile(fresh);
      return JournalProblem(path, *problem);
    }
    SyncFolder(QFileInfo(stem).absolutePath().toStdString());
    File_ = std::move(file);
    Path_ = path;
  }
  // Every run closed: nothing in the journal is needed any more, and a
  // station's journal stays small however long its session.
  if (Open_.empty() && Record == nullptr && !File_->Truncate()) return std::nullopt;
  QJsonObject line{
      {"event", Event}, {"id", QString::fromStdString(Id)}, {"at", QString::fromStdString(UtcNowText())}};
  if (Record != nullptr)
    line.insert("record",
                QJsonDocument::fromJson(QByteArray::fromStdString(RecordJsonLine(*Record))).object());
  if (auto problem = File_->AppendLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString()))
    return JournalProblem(Path_, *problem);
  return std::nullopt;
}

TRecovered RecoverEndedRuns(const std::string& SpoolPath) {
  TRecovered recovered;
  const QFileInfo stem(Stem(SpoolPath));
  const QDir folder(stem.absolutePath());
  const TRecordSpool spool(SpoolPath);
  // A journal its process never got to name: nothing was written to it yet.
  for (const QString& name : folder.entryList({stem.fileName() + ".new-*.jsonl"}, QDir::Files)) {
    const std::string path = folder.filePath(name).toStdString();
    const TLockedFile file(path, TFileAccess::faRead, TFileLock::flExclusive, TLockWait::lwDontWait);
    if (file.IsOpen() && file.IsNamedBy(path)) RemoveFile(path);
  }
  for (const QString& name : folder.entryList({JournalPattern(SpoolPath)}, QDir::Files, QDir::Name)) {
    const std::string path = folder.filePath(name).toStdString();
    // A journal whose lock is held belongs to a process that still runs.
    const TLockedFile file(path, TFileAccess::faReadWrite, TFileLock::flExclusive, TLockWait::lwDontWait);
    if (!file.IsOpen() || !file.IsNamedBy(path)) continue;
    std::vector<TFlashRecord> records;
    for (const TJournalRun& run : ReadRuns(file.ReadAll())) {
      if (run.Closed) continue;
      if (run.Record)
        records.push_back(*run.Record);
      else if (run.Known)
        records.push_back(EndedUnexpectedly(*run.Known, run.LastSeenUtc));
    }
    if (auto problem = spool.Append(records)) {
      recovered.Problem = problem;
      continue;
    }
    recovered.Records += records.size();
    RemoveFile(path);
  }
  return recovered;
}

}  // namespace quorlix
