// `quorlix records`: its options, the filters, and the forms of output. The
// records stream from the store to the output one at a time, so a store of
// any size is listed in flat memory.
#include "RecordsCommand.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <ostream>
#include <tuple>

#include "CommandLine.h"
#include "KorvCommandLine.h"
#include "RecordJournal.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "RecordSummary.h"
#include "RecordTable.h"
#include "RecordWords.h"
#include "RecordsSpreadsheet.h"

namespace quorlix {

namespace {

// The options as one object, so that the parser, the help text and the later lookups in FilterOf
// and RunRecordsCommand all work from the same definitions.
struct TRecordsOptionSet {
  QCommandLineOption Since{
      QStringList{"since"},
      OptionText(
          Tr("CommandLine",
             "only runs started at or after TIME: today, yesterday, -8h, -30m,\n-2d, 2024-05-01, 21:23, "
             "2024-05-01T10:00 (local time) or\n2024-05-01T08:00Z")),
      "TIME"};
  QCommandLineOption Until{
      QStringList{"until"},
      OptionText(Tr("CommandLine", "only runs started before TIME, written as for --since")), "TIME"};
  QCommandLineOption Port{QStringList{"port"},
                          OptionText(Tr("CommandLine", "only runs on this port, named as in the run")),
                          "DEV"};
  QCommandLineOption Campaign{QStringList{"campaign"},
                              OptionText(Tr("CommandLine", "only the attempts of this campaign")), "NAME"};
  QCommandLineOption Outcome{
      QStringList{"outcome"},
      OptionText(Tr("CommandLine",
                    "only runs with one of these outcomes, comma-separated: written,\nalready-current, "
                    "not-written, device-error, time-out, failed,\nunknown")),
      "OUTCOME,..."};
  QCommandLineOption Summary{
      QStringList{"summary"},
      OptionText(Tr("CommandLine", "counts per outcome, the yield and the most frequent reasons"))};
  // RunRecordsCommand carries out the implied --summary by testing for either option; the parser
  // knows nothing of the link.
  QCommandLineOption By{
      QStringList{"by"},
      OptionText(Tr("CommandLine", "the summary per day, port, host, image or reason\n(implies --summary)")),
      "GROUP"};
  QCommandLineOption Csv{QStringList{"csv"},
                         OptionText(Tr("CommandLine", "CSV (RFC 4180) with a header row, for scripts"))};
  QCommandLineOption Json{QStringList{"json"},
                          OptionText(Tr("CommandLine", "one JSON object per record and line"))};
  QCommandLineOption Xlsx{
      QStringList{"xlsx"},
      OptionText(Tr("CommandLine", "a spreadsheet FILE (.xlsx) with dates, numbers and texts as such")),
      "FILE"};
  QCommandLineOption Records{
      QStringList{"records"},
      OptionText(Tr("CommandLine", "the store to list: an SQLite FILE or postgresql://USER@HOST:PORT/DB")),
      "FILE|URL"};
  // Accepted by the parser only so that RunRecordsCommand can answer it with a usage error of its
  // own.
  QCommandLineOption NoRecords{QStringList{"no-records"},
                               OptionText(Tr("CommandLine", "no store: nothing to list"))};
  QCommandLineOption Backup{
      QStringList{"backup"},
      OptionText(Tr("CommandLine",
                    "copy the SQLite store to FILE, consistent while stations write,\ninstead of listing")),
      "FILE"};
  // RunRecordsCommand does not read this value; the option is in the set so that the parser
  // accepts it and the help lists it.
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};

  // Feeds both the parser and the help. A new option must be added here too, or the parser rejects
  // it as unknown and the help leaves it out.
  QList<QCommandLineOption> All() const {
    return {Since, Until, Port, Campaign, Outcome, Summary, By, Csv, Json, Xlsx, Records, NoRecords, Backup, Lang, Help};
  }
};

// Returns the exit status as well as printing, so that a failed check can end the command with a
// single return statement.
int Usage(std::ostream& Err, const std::string& Text) {
  Err << "quorlix records: " << Text << " " << Fill(Tr("CommandLine", "(see %1 --help)"), "quorlix records")
      << "\n";
  return kExitUsage;
}

// The separator goes in front of a word once there is text before it, so "a" and "b" give "a, b"
// and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& Words) {
  std::string text;
  for (const std::string& word : Words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

// The filter the options ask for, or the usage error.
std::variant<TRecordFilter, std::string> FilterOf(const QCommandLineParser& Parser,
                                                  const TRecordsOptionSet& Set) {
  TRecordFilter filter;
  // Taken once for both bounds, so relative times count from the same moment: --since -8h --until
  // -30m spans exactly seven and a half hours.
  const QDateTime now = QDateTime::currentDateTime();
  // Each tuple ties an option to its name for the message and to the address of its field in the
  // filter, so one loop body parses and stores both bounds.
  for (const auto& [option, name, bound] :
       {std::tuple{&Set.Since, "--since", &filter.Since}, std::tuple{&Set.Until, "--until", &filter.Until}}) {
    // An option that was not given leaves its bound unset.
    if (!Parser.isSet(*option)) continue;
    const std::string value = Parser.value(*option).toStdString();
    *bound = ParseRecordTime(value, now);
    if (!*bound)
      return Fill(
          Tr("CommandLine",
             "%1 takes today, yesterday, -8h, -30m, -2d, a date, a time of day or a date and time, not %2"),
          name, value);
  }
  // The parser returns an empty text for an option that was not given, so these two need no isSet
  // test.
  filter.Port = Parser.value(Set.Port).toStdString();
  filter.Campaign = Parser.value(Set.Campaign).toStdString();
  if (Parser.isSet(Set.Outcome)) {
    const auto& known = RecordOutcomes();
    // Trimming lets a quoted "written, failed" pass. Each word must match a known outcome exactly,
    // and the first that does not ends the command with the list of valid ones.
    for (const QString& word : Parser.value(Set.Outcome).split(',')) {
      const std::string outcome = word.trimmed().toStdString();
      if (std::find(known.begin(), known.end(), outcome) == known.end())
        return Fill(Tr("CommandLine", "unknown outcome \"%1\"; the outcomes are %2"), outcome, Joined(known));
      filter.Outcomes.push_back(outcome);
    }
  }
  return filter;
}

// Matches a minus sign, digits and one unit, such as -8h or -30m, but not -8 or -8hours.
// JoinedTimes and the value check in RunRecordsCommand share it, so both agree on what a relative
// time is. The static expression is built on the first call and reused.
const QRegularExpression& RelativeTime() {
  static const QRegularExpression relative("^-\\d+[mhd]$");
  return relative;
}

// "--since -8h" as "--since=-8h": the parser would take -8h for options of
// its own.
std::vector<std::string> JoinedTimes(const std::vector<std::string>& Args) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    // The length test comes before Args[i + 1] is read, so a trailing --since without a value is
    // passed on unchanged for the parser to judge.
    if ((Args[i] == "--since" || Args[i] == "--until") && i + 1 < Args.size() &&
        RelativeTime().match(QString::fromStdString(Args[i + 1])).hasMatch()) {
      // The extra step of i skips the value just merged: --since -8h --csv becomes --since=-8h
      // --csv. Without it, -8h would be passed on a second time.
      args.push_back(Args[i] + "=" + Args[i + 1]);
      ++i;
      continue;
    }
    args.push_back(Args[i]);
  }
  return args;
}

// --backup FILE: the store as of one moment, into a file of its own.
int BackUp(const TRecordsTarget& Target, const std::string& File, std::ostream& Out, std::ostream& Err) {
  // The store is a temporary that is gone before either message is printed; only the problem, if
  // there was one, outlives it.
  if (const auto problem = TRecordStore(Target).Backup(File)) {
    Err << "quorlix: " << problem->Text << "\n";
    return kExitFailed;
  }
  Out << Fill(Tr("CommandLine", "%1 backed up to %2"), Target.Describe(), File) << "\n";
  return kExitWritten;
}

}  // namespace

// Settles all usage questions before it touches a store, then sends each record to one form of
// output. Bad arguments return kExitUsage, trouble with the store or the spreadsheet kExitFailed,
// and a finished listing, backup or help text kExitWritten.
int RunRecordsCommand(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  const TRecordsOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  if (const auto problem = ParseOptions(parser, JoinedTimes(Args))) return Usage(Err, *problem);
  // Help comes ahead of the checks on values and combinations, so --csv --json --help still prints
  // it.
  if (parser.isSet(set.Help)) {
    Out << Tr("CommandLine",
              "usage: quorlix records [--since TIME] [--until TIME] [--port DEV]\n"
              "                       [--outcome OUTCOME,...] [--summary [--by GROUP]]\n"
              "                       [--csv | --json | --xlsx FILE] [--records FILE|URL]\n"
              "\n"
              "Lists the records of the flash runs kept in the store, newest first: when each\n"
              "run started (local time with its offset), the port, the outcome and its\n"
              "reason, the exit status, the device's version before, the image's version,\n"
              "SHA-256 and file, the seconds, the blocks sent and the host; CSV, JSON and the\n"
              "spreadsheet hold every field, times in UTC. --summary counts the outcomes\n"
              "instead, with the yield (written of all runs but those already current).\n"
              "\n")
        << OptionHelp(set.All());
    return kExitWritten;
  }
  // "-8h" reads like an option but is a time.
  for (const auto& [option, name] : {std::pair{&set.Since, "--since"}, std::pair{&set.Until, "--until"}}) {
    const QStringList values = parser.values(*option);
    // Only a single relative time skips CheckValues. A repeated option, even with relative times,
    // and every other form of value still go through it.
    if (values.size() == 1 && RelativeTime().match(values.front()).hasMatch()) continue;
    if (const auto problem = CheckValues(parser, {{*option, name}})) return Usage(Err, *problem);
  }
  if (const auto problem = CheckValues(parser, {{set.Port, "--port"},
                                                {set.Campaign, "--campaign"},
                                                {set.Outcome, "--outcome"},
                                                {set.By, "--by"},
                                                {set.Xlsx, "--xlsx"},
                                                {set.Records, "--records"},
                                                {set.Backup, "--backup"}}))
    return Usage(Err, *problem);
  const std::vector<std::pair<const QCommandLineOption*, const char*>> forms = {
      {&set.Csv, "--csv"}, {&set.Json, "--json"}, {&set.Xlsx, "--xlsx"}};
  // Starting b after a tests each pair once: csv with json, csv with xlsx, json with xlsx.
  for (std::size_t a = 0; a < forms.size(); ++a)
    for (std::size_t b = a + 1; b < forms.size(); ++b)
      if (parser.isSet(*forms[a].first) && parser.isSet(*forms[b].first))
        return Usage(
            Err, Fill(Tr("CommandLine", "%1 and %2 exclude each other"), forms[a].second, forms[b].second));
  if (parser.isSet(set.NoRecords))
    return Usage(Err, Tr("CommandLine", "--no-records leaves no store to list"));
  auto filtered = FilterOf(parser, set);
  if (const auto* problem = std::get_if<std::string>(&filtered)) return Usage(Err, *problem);
  const TRecordFilter filter = std::get<TRecordFilter>(filtered);
  // --by alone is enough for a summary, while --summary alone leaves the grouping at sbNone.
  const bool summarise = parser.isSet(set.Summary) || parser.isSet(set.By);
  TSummaryBy by = TSummaryBy::sbNone;
  if (parser.isSet(set.By)) {
    const auto named = SummaryByNamed(parser.value(set.By).toStdString());
    if (!named)
      return Usage(Err, Fill(Tr("CommandLine", "--by takes day, port, host, image or reason, not %1"),
                             parser.value(set.By).toStdString()));
    by = *named;
  }
  // Left unset, it tells ParseRecordsTarget that no store was named, which differs from a name
  // that was given but is empty.
  std::optional<std::string> value;
  if (parser.isSet(set.Records)) value = parser.value(set.Records).toStdString();
  auto parsed = ParseRecordsTarget(value, false);
  if (const auto* problem = std::get_if<TProblem>(&parsed)) return Usage(Err, problem->Text);
  const TRecordsTarget target = std::get<TRecordsTarget>(parsed);
  if (target.PasswordInUrl) Err << "quorlix: " << PasswordInUrlWarning() << "\n";
  // A backup ends the command here: filters and output forms have been checked but play no part,
  // and neither the recovery of ended runs nor the note on spooled records below happens.
  if (parser.isSet(set.Backup)) return BackUp(target, parser.value(set.Backup).toStdString(), Out, Err);
  // Runs that a process now gone left open wait with the spooled records.
  if (target.Kind != TRecordsTarget::TKind::rkOff) RecoverEndedRuns(target.SpoolPath());

  TRecordStore store(target);
  // The store is opened before the spreadsheet because opening the latter empties FILE; a store
  // that cannot be opened thus leaves an existing spreadsheet as it was.
  if (auto problem = store.OpenForReading()) {
    Err << "quorlix: " << problem->Text << "\n";
    return kExitFailed;
  }
  std::optional<TRecordsSpreadsheet> sheet;
  if (parser.isSet(set.Xlsx)) {
    sheet.emplace(parser.value(set.Xlsx).toStdString());
    // For a summary the workbook is not begun here, since WriteSummary begins it itself and a
    // workbook must be begun only once.
    if (!summarise)
      if (auto problem = sheet->OpenRecords()) {
        Err << "quorlix: " << *problem << "\n";
        return kExitFailed;
      }
  }
  std::optional<TRecordSummary> summary;
  std::optional<TTextTable> table;
  // A summary takes precedence over the form, which then decides only how the counts are written
  // at the end. CSV needs its header before the first row; JSON lines need no preparation, so
  // neither summary nor table is set for them.
  if (summarise)
    summary.emplace(by);
  else if (parser.isSet(set.Csv))
    Out << RecordCsvHeader();
  else if (!parser.isSet(set.Json) && !sheet)
    table.emplace(Out, RecordTableHeader());
  std::optional<std::string> failed;
  // The summary is tested first because with --summary --xlsx both summary and sheet are set, and
  // records must then be counted, not written as rows. The result turns false once AddRecord has
  // reported a problem.
  const auto each = [&](const TFlashRecord& R) {
    if (summary)
      summary->Add(R);
    else if (sheet)
      failed = sheet->AddRecord(R);
    else if (table)
      table->Add(RecordTableRow(R));
    else if (parser.isSet(set.Csv))
      Out << RecordCsvRow(R);
    else
      Out << RecordJsonLine(R) << '\n';
    return !failed;
  };
  // A problem from the store replaces one from the sheet; if ForEach reports none, the message of
  // AddRecord stays in failed.
  if (auto problem = store.ForEach(filter, each)) failed = problem->Text;
  if (table) table->Finish();
  // Counts over only part of the records would look like a full result, so a summary is written
  // only if reading succeeded. The table, in contrast, is finished in either case.
  if (summary && !failed) {
    if (sheet)
      failed = sheet->WriteSummary(*summary);
    else if (parser.isSet(set.Csv))
      WriteSummaryCsv(Out, *summary);
    else if (parser.isSet(set.Json))
      WriteSummaryJson(Out, *summary);
    else
      WriteSummaryTable(Out, *summary);
  }
  // After a failure the sheet is left to its destructor, which closes the workbook without
  // reporting, so the first problem remains the one shown.
  if (sheet && !failed) failed = sheet->Close();
  // Flushed before anything more goes to Err, so that on a shared terminal the messages follow the
  // list.
  Out.flush();
  if (failed) {
    Err << "quorlix: " << *failed << "\n";
    return kExitFailed;
  }
  // Records that wait for this store are not in the list yet; say so.
  const auto spooled = TRecordSpool(target.SpoolPath()).Read().size();
  // The count covers the whole spool, including records that the filter would leave out. It goes
  // to Err, so CSV and JSON on Out stay parseable, and the exit status does not change.
  if (spooled > 0)
    Err << "quorlix: "
        << Fill(Tr("CommandLine", "%1 more record(s) wait in %2 until a run can write them to the store"),
                spooled, target.SpoolPath())
        << "\n";
  return kExitWritten;
}

}  // namespace quorlix
