// The campaign as the store holds it now, for people and for scripts.
#include "CampaignStatus.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <limits>
#include <ostream>
#include <sstream>

#include "FlashRecord.h"
#include "FlashResult.h"
#include "KorvInterruptWatch.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Gateways ended over this span make the rate.
constexpr std::int64_t kRateSpanMs = 10 * 60 * 1000;

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

std::string LocalMsText(std::int64_t Ms) {
  // Only the time of day, in this host's time zone; CountsJson gives the same instant with its
  // date, in UTC.
  return QDateTime::fromMSecsSinceEpoch(Ms).toLocalTime().toString("HH:mm:ss").toStdString();
}

struct TGroupStatus {
  std::string Name;
  TGatewayCounts Counts;
  // Empty when AllowedFailures yields no limit: the JSON then carries null and the text leaves out
  // the "failed %1 of %2 allowed" part.
  std::optional<int> Allowed;
};

// One snapshot that both StatusJson and StatusText print from, so the two forms cannot disagree on
// the numbers. SecondsLeft stays empty while gateways are left and none ended recently enough to
// give a rate.
struct TStatus {
  TCampaign Campaign;
  std::vector<TGroupStatus> Groups;
  TGatewayCounts All;
  double PerMinute = 0;
  std::optional<double> SecondsLeft;
};

// Loads the campaign, then its gateways, then the clock, and hands back the first problem met, so
// a caller never sees a half-filled status.
std::variant<TStatus, TCampaignProblem> ReadStatus(const std::string& Name, TCampaignStore& Store) {
  TStatus status;
  auto loaded = Store.Load(Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&loaded)) return *problem;
  status.Campaign = std::get<TCampaign>(loaded);
  auto gateways = Store.Gateways(Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&gateways)) return *problem;
  // Leases, retries and the rate are judged by the store's clock, not this host's, so a host with
  // a wrong clock still reports the same counts.
  auto nowOrProblem = Store.Now();
  if (auto* problem = std::get_if<TCampaignProblem>(&nowOrProblem)) return *problem;
  const std::int64_t now = std::get<std::int64_t>(nowOrProblem);
  const auto& rows = std::get<std::vector<TCampaignGateway>>(gateways);
  std::vector<std::vector<TCampaignGateway>> byGroup;
  int recent = 0;
  for (const TCampaignGateway& g : rows) {
    // Groups are slotted by their index, which keeps campaign order however the rows arrive. An
    // index with no gateways leaves an empty slot, skipped below because front() needs at least
    // one row.
    if (static_cast<std::size_t>(g.GroupIndex) >= byGroup.size()) byGroup.resize(g.GroupIndex + 1u);
    byGroup[static_cast<std::size_t>(g.GroupIndex)].push_back(g);
    // Only gateways that are done and were updated within the last ten minutes count towards the
    // rate; one updated exactly ten minutes ago is already out.
    if (g.Done() && g.UpdatedMs && *g.UpdatedMs > now - kRateSpanMs) ++recent;
  }
  for (const auto& group : byGroup) {
    if (group.empty()) continue;
    TGroupStatus s;
    s.Name = group.front().Group;
    s.Counts = CountGateways(group, now);
    s.Allowed = AllowedFailures(status.Campaign.Settings.MaxFailures, s.Counts.Total);
    status.Groups.push_back(std::move(s));
  }
  status.All = CountGateways(rows, now);
  // The divisor is 10.0 minutes: 25 gateways ended in the span give 2.5 per minute, and with 50
  // left that makes 50 / 2.5 * 60 = 1200 seconds.
  status.PerMinute = recent / (kRateSpanMs / 60000.0);
  // Forgiven failures are subtracted too, since Failed holds both kinds; pending and claimed
  // gateways remain in the figure.
  const int left = status.All.Total - status.All.Written - status.All.Current - status.All.Failed;
  if (status.PerMinute > 0) status.SecondsLeft = left / status.PerMinute * 60.0;
  // Comes after the rate-based estimate so that a finished campaign shows zero even when nothing
  // ended lately and the rate is 0.
  if (left == 0) status.SecondsLeft = 0;
  return status;
}

QJsonObject StatusJson(const TStatus& S) {
  QJsonArray groups;
  for (const TGroupStatus& g : S.Groups) {
    QJsonObject o = CountsJson(g.Counts);
    o["group"] = Q(g.Name);
    // The share uses only failures that count against the threshold, while "failed" from
    // CountsJson includes forgiven ones. With 10 gateways, 3 failed and 1 of those forgiven,
    // "failed" is 3 and the share 0.2.
    o["failure_share"] =
        g.Counts.Total > 0 ? static_cast<double>(g.Counts.FailedCounting) / g.Counts.Total : 0.0;
    o["allowed_failures"] = g.Allowed ? QJsonValue(*g.Allowed) : QJsonValue();
    groups.append(o);
  }
  QJsonObject o = CountsJson(S.All);
  o["campaign"] = Q(S.Campaign.Name);
  o["halted"] = S.Campaign.Halted;
  o["halted_by_group"] = S.Campaign.Halted ? QJsonValue(Q(S.Campaign.HaltGroup)) : QJsonValue();
  o["per_minute"] = S.PerMinute;
  o["seconds_left"] = S.SecondsLeft ? QJsonValue(*S.SecondsLeft) : QJsonValue();
  o["groups"] = groups;
  return o;
}

std::string StatusText(const TStatus& S) {
  std::ostringstream out;
  out << Fill(Tr("Campaign", "campaign %1: image %2, %3"), S.Campaign.Name, S.Campaign.ImageVersion,
              CountsText(S.All))
      << '\n';
  if (S.Campaign.Halted) {
    // HaltGroup holds a name, so the group's counts are looked up by it; if no group matches, no
    // HALTED line is printed.
    for (const TGroupStatus& g : S.Groups)
      if (g.Name == S.Campaign.HaltGroup)
        out << Fill(Tr("Campaign",
                       "HALTED: %1 of %2 gateways of group %3 failed, more than the %4 allowed "
                       "(--max-failures %5); campaign resume goes on"),
                    g.Counts.FailedCounting, g.Counts.Total, g.Name, g.Allowed.value_or(0),
                    S.Campaign.Settings.MaxFailures)
            << '\n';
  }
  for (const TGroupStatus& g : S.Groups) {
    // A group without a name prints as "-" here, whereas the JSON keeps the empty string.
    out << "  " << Fill(Tr("Campaign", "group %1: %2"), g.Name.empty() ? "-" : g.Name, CountsText(g.Counts));
    if (g.Allowed)
      out << "; " << Fill(Tr("Campaign", "failed %1 of %2 allowed"), g.Counts.FailedCounting, *g.Allowed);
    out << '\n';
  }
  out << Fill(Tr("Campaign", "rate %1 per minute over the last 10 minutes; time left %2"),
              QString::number(S.PerMinute, 'f', 1).toStdString(),
              S.SecondsLeft ? MinutesSeconds(*S.SecondsLeft) : std::string("?"))
      << '\n';
  return out.str();
}

// The report's columns, as the CSV has them.
const std::vector<std::string>& ReportColumns() {
  static const std::vector<std::string> columns = {
      "name",         "group",       "port",      "host",           "state",         "attempts",  "failures",
      "last_outcome", "last_reason", "last_hint", "version_before", "version_after", "record_ids"};
  return columns;
}

// Cells are matched to ReportColumns by position alone, so a column added, removed or moved must
// change in both places. The host cell prefers the present claim holder and falls back to Host
// when nobody holds a claim.
std::vector<std::string> ReportCells(const TCampaignGateway& G) {
  return {G.Name,
          G.Group,
          G.Port,
          G.ClaimedBy.empty() ? G.Host : G.ClaimedBy,
          G.State,
          std::to_string(G.Attempts),
          std::to_string(G.Failures),
          G.LastOutcome,
          G.LastReason,
          G.LastHint,
          G.VersionBefore,
          G.VersionAfter,
          G.RecordIds};
}

// Counts as numbers, every other cell as text, so a spreadsheet runs no
// value as a formula.
std::optional<std::string> WriteReportSheet(const std::string& File,
                                            const std::vector<TCampaignGateway>& Rows) {
  lxw_workbook* book = workbook_new(File.c_str());
  if (book == nullptr)
    return Fill(Tr("Records", "cannot write %1: %2"), File, lxw_strerror(LXW_ERROR_CREATING_TMPFILE));
  lxw_worksheet* sheet = workbook_add_worksheet(book, "campaign");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_error error = LXW_NO_ERROR;
  // Keeps the first error only, so the message names what went wrong first while the remaining
  // cells are still tried.
  const auto note = [&](lxw_error Result) {
    if (error == LXW_NO_ERROR) error = Result;
  };
  const auto& columns = ReportColumns();
  for (lxw_col_t c = 0; c < columns.size(); ++c)
    note(worksheet_write_string(sheet, 0, c, columns[c].c_str(), bold));
  worksheet_freeze_panes(sheet, 1, 0);
  lxw_row_t row = 1;
  for (const TCampaignGateway& g : Rows) {
    const auto cells = ReportCells(g);
    for (lxw_col_t c = 0; c < cells.size(); ++c) {
      // 5 and 6 are the positions of "attempts" and "failures" in ReportColumns and must follow
      // them if columns move. Both cells come from std::to_string of a count, so stod can parse
      // them.
      if (c == 5 || c == 6)
        note(worksheet_write_number(sheet, row, c, std::stod(cells[c]), nullptr));
      else if (!cells[c].empty())
        note(worksheet_write_string(sheet, row, c, cells[c].c_str(), nullptr));
    }
    ++row;
  }
  // The library writes the file and frees the workbook here, so this runs even after a cell
  // failed. Its own error is reported only if no earlier one was noted.
  const lxw_error closed = workbook_close(book);
  if (error == LXW_NO_ERROR) error = closed;
  if (error != LXW_NO_ERROR) return Fill(Tr("Records", "cannot write %1: %2"), File, lxw_strerror(error));
  return std::nullopt;
}

}  // namespace

// A single pass that serves both one group and the whole campaign. With the default NowMs no lease
// lies before now, so claims stay claimed, and any set retry time counts as still ahead.
TGatewayCounts CountGateways(const std::vector<TCampaignGateway>& Gateways, std::int64_t NowMs) {
  TGatewayCounts c;
  for (const TCampaignGateway& g : Gateways) {
    ++c.Total;
    if (g.State == kGatewayWritten) ++c.Written;
    if (g.State == kGatewayCurrent) ++c.Current;
    if (g.State == kGatewayFailed) {
      ++c.Failed;
      if (!g.Forgiven) ++c.FailedCounting;
    }
    // A lease is held through its last millisecond: one until 1000 still holds at 1000 and has run
    // out at 1001. A claim with no lease time does not run out.
    const bool ranOut = g.State == kGatewayClaimed && g.LeaseUntilMs && *g.LeaseUntilMs < NowMs;
    if (g.State == kGatewayClaimed && !ranOut) ++c.Claimed[g.ClaimedBy];
    // A run-out claim lands here instead of in Claimed, so no gateway is counted in both.
    if (g.State == kGatewayPending || ranOut) {
      ++c.Pending;
      if (g.RetryAtMs && *g.RetryAtMs > NowMs) {
        ++c.Retrying;
        // Keeps the earliest retry. It is set whenever Retrying is raised, which CountsText relies
        // on when it dereferences NextRetryMs.
        if (!c.NextRetryMs || *g.RetryAtMs < *c.NextRetryMs) c.NextRetryMs = g.RetryAtMs;
      }
    }
  }
  return c;
}

QJsonObject CountsJson(const TGatewayCounts& C) {
  QJsonObject claimed;
  for (const auto& [host, count] : C.Claimed) claimed[Q(host)] = count;
  return {
      {"total", C.Total},
      {"pending", C.Pending},
      {"retrying", C.Retrying},
      {"next_retry_utc",
       C.NextRetryMs
           ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*C.NextRetryMs, Qt::UTC).toString(Qt::ISODateWithMs))
           : QJsonValue()},
      {"claimed", claimed},
      {"written", C.Written},
      {"current", C.Current},
      {"failed", C.Failed}};
}

// Claims are summed over hosts for the main figure and then listed: a with 2 and b with 1 gives "3
// claimed" and a trailing " (a 2, b 1)".
std::string CountsText(const TGatewayCounts& C) {
  std::string claimed;
  int claims = 0;
  for (const auto& [host, count] : C.Claimed) {
    claimed += (claimed.empty() ? "" : ", ") + host + " " + std::to_string(count);
    claims += count;
  }
  std::string text =
      Fill(Tr("Campaign", "%1 gateways: %2 pending, %3 claimed, %4 written, %5 current, %6 failed"), C.Total,
           C.Pending, claims, C.Written, C.Current, C.Failed);
  if (!claimed.empty()) text += " (" + claimed + ")";
  if (C.Retrying > 0)
    text += "; " + Fill(Tr("Campaign", "%1 retrying, next at %2"), C.Retrying, LocalMsText(*C.NextRetryMs));
  return text;
}

int CampaignStatus(const std::string& Name, bool Json, bool Watch, TCampaignStore& Store,
                   TCliStreams Streams) {
  // Prints one look at the campaign. A value is the exit status to end with; nothing means keep
  // watching, which happens only under Watch while gateways are left and the campaign is not
  // halted.
  const auto once = [&]() -> std::optional<int> {
    auto status = ReadStatus(Name, Store);
    if (auto* problem = std::get_if<TCampaignProblem>(&status)) {
      Streams.Err << "quorlix: " << problem->Text << '\n';
      return problem->Kind == TCampaignProblemKind::cpNotFound ? kExitUsage : kExitFailed;
    }
    // JSON adds one compact line per look. Text watched on an interactive stream first homes the
    // cursor and clears the screen, so it redraws in place; otherwise each look is appended.
    const TStatus& s = std::get<TStatus>(status);
    if (Json)
      Streams.Out << QJsonDocument(StatusJson(s)).toJson(QJsonDocument::Compact).toStdString() << '\n';
    else
      Streams.Out << (Watch && Streams.Interactive ? "\x1b[H\x1b[J" : "") << StatusText(s);
    // Without the flush, a reader on a pipe could wait many rounds for buffered output.
    Streams.Out.flush();
    const int left = s.All.Total - s.All.Written - s.All.Current - s.All.Failed;
    if (!Watch || left == 0 || s.Campaign.Halted) return kExitWritten;
    return std::nullopt;
  };
  // The first look runs before the event loop, because QCoreApplication::exit has no effect until
  // exec is running. A plain status, or a campaign already finished, returns here.
  if (auto status = once()) return *status;
  int result = kExitWritten;
  // An interrupt only leaves the event loop; result is untouched, so stopping a watch by hand ends
  // with kExitWritten.
  TInterruptWatch interrupts([&](int) { QCoreApplication::exit(0); });
  QTimer timer;
  // A store problem during the watch ends it too, with the failure status from that look. The
  // lambda captures locals by reference, which holds because the timer is destroyed before them.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto status = once()) {
      result = *status;
      QCoreApplication::exit(0);
    }
  });
  timer.start(2000);
  QCoreApplication::exec();
  return result;
}

// When several formats are asked for, Xlsx wins over Csv, Csv over Json, and plain text is the
// fallback.
int CampaignReport(const std::string& Name, bool Csv, bool Json, const std::optional<std::string>& Xlsx,
                   TCampaignStore& Store, TCliStreams Streams) {
  // Loaded only for its problem, so an unknown campaign ends with kExitUsage and not with an empty
  // report.
  auto loaded = Store.Load(Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&loaded)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return problem->Kind == TCampaignProblemKind::cpNotFound ? kExitUsage : kExitFailed;
  }
  auto gateways = Store.Gateways(Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&gateways)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return kExitFailed;
  }
  const auto& rows = std::get<std::vector<TCampaignGateway>>(gateways);
  if (Xlsx) {
    if (auto problem = WriteReportSheet(*Xlsx, rows)) {
      Streams.Err << "quorlix: " << *problem << '\n';
      return kExitFailed;
    }
    return kExitWritten;
  }
  if (Csv) {
    Streams.Out << CsvRow(ReportColumns());
    for (const TCampaignGateway& g : rows) Streams.Out << CsvRow(ReportCells(g));
    return kExitWritten;
  }
  if (Json) {
    for (const TCampaignGateway& g : rows) {
      QJsonArray ids;
      // RecordIds is one space-separated string; "a b" becomes two array entries and an empty
      // string an empty array.
      for (const QString& id : Q(g.RecordIds).split(' ', Qt::SkipEmptyParts)) ids.append(id);
      const QJsonObject o{
          {"name", Q(g.Name)},
          {"group", Q(g.Group)},
          {"port", Q(g.Port)},
          {"state", Q(g.State)},
          {"attempts", g.Attempts},
          {"failures", g.Failures},
          {"claimed_by", g.ClaimedBy.empty() ? QJsonValue() : QJsonValue(Q(g.ClaimedBy))},
          {"last_outcome", g.LastOutcome.empty() ? QJsonValue() : QJsonValue(Q(g.LastOutcome))},
          {"last_reason", g.LastReason.empty() ? QJsonValue() : QJsonValue(Q(g.LastReason))},
          {"last_hint", g.LastHint.empty() ? QJsonValue() : QJsonValue(Q(g.LastHint))},
          {"version_before", g.VersionBefore.empty() ? QJsonValue() : QJsonValue(Q(g.VersionBefore))},
          {"version_after", g.VersionAfter.empty() ? QJsonValue() : QJsonValue(Q(g.VersionAfter))},
          {"record_ids", ids}};
      Streams.Out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    return kExitWritten;
  }
  for (const TCampaignGateway& g : rows) {
    Streams.Out << g.Name << "  " << (g.Group.empty() ? "-" : g.Group) << "  " << g.State << "  "
                << Fill(Tr("Campaign", "%1 attempts"), g.Attempts);
    // Shown once either version is known, with "?" for the missing side.
    if (!g.VersionBefore.empty() || !g.VersionAfter.empty())
      Streams.Out << "  " << (g.VersionBefore.empty() ? "?" : g.VersionBefore) << " -> "
                  << (g.VersionAfter.empty() ? "?" : g.VersionAfter);
    // A reason may linger from an earlier attempt, so it is left out for gateways that ended
    // written or current; the hint appears only for failed ones.
    if (!g.LastReason.empty() && g.State != kGatewayWritten && g.State != kGatewayCurrent)
      Streams.Out << "  " << g.LastReason;
    if (!g.LastHint.empty() && g.State == kGatewayFailed) Streams.Out << "  (" << g.LastHint << ")";
    Streams.Out << '\n';
  }
  return kExitWritten;
}

}  // namespace quorlix
