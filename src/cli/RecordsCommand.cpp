// `quorlix records`: its options, the filters, and the three forms of output.
#include "RecordsCommand.h"

#include <QCommandLineParser>
#include <ostream>

#include "CommandLine.h"
#include "KorvCommandLine.h"
#include "RecordJournal.h"
#include "RecordSpool.h"
#include "RecordStore.h"

namespace quorlix {

namespace {

struct TRecordsOptionSet {
  QCommandLineOption Since{
      QStringList{"since"},
      OptionText(Tr("CommandLine",
                    "only runs started at or after this time: 2024-05-01,\n2024-05-01T10:00 (local time) or "
                    "2024-05-01T08:00Z")),
      "TIME"};
  QCommandLineOption Port{QStringList{"port"},
                          OptionText(Tr("CommandLine", "only runs on this port, named as in the run")),
                          "DEV"};
  QCommandLineOption Outcome{
      QStringList{"outcome"},
      OptionText(Tr("CommandLine",
                    "only runs with this outcome: written, not-written, device-error,\ntime-out, failed or "
                    "already-current")),
      "OUTCOME"};
  QCommandLineOption Csv{
      QStringList{"csv"},
      OptionText(Tr("CommandLine", "CSV (RFC 4180) with a header row, for spreadsheets and scripts"))};
  QCommandLineOption Json{QStringList{"json"},
                          OptionText(Tr("CommandLine", "one JSON object per record and line"))};
  QCommandLineOption Records{
      QStringList{"records"},
      OptionText(Tr("CommandLine", "the store to list: an SQLite FILE or postgresql://USER@HOST:PORT/DB")),
      "FILE|URL"};
  QCommandLineOption NoRecords{QStringList{"no-records"},
                               OptionText(Tr("CommandLine", "no store: nothing to list"))};
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};

  QList<QCommandLineOption> All() const {
    return {Since, Port, Outcome, Csv, Json, Records, NoRecords, Lang, Help};
  }
};

int Usage(std::ostream& Err, const std::string& Text) {
  Err << "quorlix records: " << Text << " " << Fill(Tr("CommandLine", "(see %1 --help)"), "quorlix records")
      << "\n";
  return kExitUsage;
}

}  // namespace

int RunRecordsCommand(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  const TRecordsOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  if (const auto problem = ParseOptions(parser, Args)) return Usage(Err, *problem);
  if (parser.isSet(set.Help)) {
    Out << Tr("CommandLine",
              "usage: quorlix records [--since TIME] [--port DEV] [--outcome OUTCOME]\n"
              "                       [--csv | --json] [--records FILE|URL]\n"
              "\n"
              "Lists the records of the flash runs kept in the store, newest first: when each\n"
              "run started and ended (UTC), the host, the port and its stable identity, the\n"
              "controller variant, the device's version before, the image's version, SHA-256\n"
              "and file, the outcome, the exit status, whether the device confirmed it, the\n"
              "seconds, the blocks sent, the telegrams repeated, the NAKs seen and the hint.\n"
              "\n")
        << OptionHelp(set.All());
    return kExitWritten;
  }
  if (const auto problem = CheckValues(parser, {{set.Since, "--since"},
                                                {set.Port, "--port"},
                                                {set.Outcome, "--outcome"},
                                                {set.Records, "--records"}}))
    return Usage(Err, *problem);
  if (parser.isSet(set.Csv) && parser.isSet(set.Json))
    return Usage(Err, Fill(Tr("CommandLine", "%1 and %2 exclude each other"), "--csv", "--json"));
  if (parser.isSet(set.NoRecords))
    return Usage(Err, Tr("CommandLine", "--no-records leaves no store to list"));
  TRecordFilter filter;
  if (parser.isSet(set.Since)) {
    filter.Since = ParseSinceTime(parser.value(set.Since).toStdString());
    if (!filter.Since)
      return Usage(Err, Fill(Tr("CommandLine", "--since needs a date or a date and time, not %1"),
                             parser.value(set.Since).toStdString()));
  }
  filter.Port = parser.value(set.Port).toStdString();
  filter.Outcome = parser.value(set.Outcome).toStdString();
  if (parser.isSet(set.Outcome)) {
    const QStringList known{"written",  "not-written", "device-error",
                            "time-out", "failed",      "already-current"};
    if (!known.contains(parser.value(set.Outcome)))
      return Usage(Err, Fill(Tr("CommandLine", "unknown outcome: %1"), filter.Outcome));
  }
  std::optional<std::string> value;
  if (parser.isSet(set.Records)) value = parser.value(set.Records).toStdString();
  auto parsed = ParseRecordsTarget(value, false);
  if (const auto* problem = std::get_if<std::string>(&parsed)) return Usage(Err, *problem);
  const TRecordsTarget target = std::get<TRecordsTarget>(parsed);
  // Runs that a process now gone left open wait with the spooled records.
  if (target.Kind != TRecordsTarget::TKind::rkOff) RecoverEndedRuns(target.SpoolPath());

  TRecordStore store(target);
  if (auto problem = store.OpenForReading()) {
    Err << "quorlix: " << *problem << "\n";
    return kExitFailed;
  }
  auto listed = store.List(filter);
  if (const auto* problem = std::get_if<std::string>(&listed)) {
    Err << "quorlix: " << *problem << "\n";
    return kExitFailed;
  }
  const auto& records = std::get<std::vector<TFlashRecord>>(listed);
  if (parser.isSet(set.Json)) {
    for (const TFlashRecord& r : records) Out << RecordJsonLine(r) << '\n';
  } else if (parser.isSet(set.Csv)) {
    Out << RecordCsvHeader();
    for (const TFlashRecord& r : records) Out << RecordCsvRow(r);
  } else {
    Out << RecordTable(records);
  }
  Out.flush();
  // Records that wait for this store are not in the list yet; say so.
  const auto spooled = TRecordSpool(target.SpoolPath()).Read().size();
  if (spooled > 0)
    Err << "quorlix: "
        << Fill(Tr("CommandLine", "%1 more record(s) wait in %2 until a run can write them to the store"),
                spooled, target.SpoolPath())
        << "\n";
  return kExitWritten;
}

}  // namespace quorlix
