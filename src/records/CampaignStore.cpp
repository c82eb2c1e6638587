// The campaign tables behind Qt SQL: a campaign, its inventory and settings,
// and the transactions and row lock its claims (CampaignClaims.cpp) share.
#include "CampaignStore.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

#include "CampaignRows.h"
#include "KorvText.h"

namespace quorlix {

// Reads and writes campaigns and their gateways through Qt SQL, turning result rows into structs
// by column position. A change runs on the connection named by Store_: Begin reopens it if needed
// and starts a transaction, LockCampaign reads and locks the campaign's row, the statements run,
// and Commit ends it. A statement that fails inside a transaction is rolled back before the
// problem is returned. Delete, SetSettings and Resume start through BeginOnCampaign; Create takes
// the lock itself because it needs the name to be absent. List, Load and Gateways read without a
// transaction.
TCampaignGateway GatewayOfRow(const QSqlQuery& Query) {
  TCampaignGateway g;
  // The numbers are positions in kGatewayColumns, from name at 0 to updated_ms at 20. A column put
  // in the middle of that list shifts all the later numbers here.
  g.Name = Text(Query, 0);
  g.Port = Text(Query, 1);
  g.Dial = Text(Query, 2);
  g.Group = Text(Query, 3);
  g.Host = Text(Query, 4);
  g.Seq = Query.value(5).toInt();
  g.GroupIndex = Query.value(6).toInt();
  g.State = Text(Query, 7);
  g.Attempts = Query.value(8).toInt();
  g.Failures = Query.value(9).toInt();
  g.Forgiven = Query.value(10).toInt() != 0;
  g.ClaimedBy = Text(Query, 11);
  // Ms keeps a NULL apart from a stored 0, so a gateway without a lease has no value here rather
  // than one that ended in 1970.
  g.LeaseUntilMs = Ms(Query, 12);
  g.RetryAtMs = Ms(Query, 13);
  g.LastOutcome = Text(Query, 14);
  g.LastReason = Text(Query, 15);
  g.LastHint = Text(Query, 16);
  g.VersionBefore = Text(Query, 17);
  g.VersionAfter = Text(Query, 18);
  g.RecordIds = Text(Query, 19);
  g.UpdatedMs = Ms(Query, 20);
  return g;
}

// Positions follow kCampaignColumns, 0 to 11. Image stays empty here, since that list leaves it
// out; Load selects it as an extra column behind these.
TCampaign CampaignOfRow(const QSqlQuery& Query) {
  TCampaign c;
  c.Name = Text(Query, 0);
  c.CreatedUtc = Text(Query, 1);
  c.ImageSha256 = Text(Query, 2);
  c.ImageVersion = Text(Query, 3);
  c.ImageFile = Text(Query, 4);
  c.Settings.Retries = Query.value(5).toInt();
  c.Settings.RetryAfterMs = Query.value(6).toLongLong();
  c.Settings.MaxFailures = Text(Query, 7);
  c.Settings.Window = Text(Query, 8);
  c.Settings.LeaseMs = Query.value(9).toLongLong();
  c.Halted = Query.value(10).toInt() != 0;
  c.HaltGroup = Text(Query, 11);
  return c;
}


// Pending, claimed and any unknown state text count as not done.
bool TCampaignGateway::Done() const {
  return State == kGatewayWritten || State == kGatewayCurrent || State == kGatewayFailed;
}

std::optional<std::string> MaxFailuresProblem(const std::string& Value) {
  // Six digits at most keep the number well inside an int, so the toInt calls here and in
  // AllowedFailures cannot overflow.
  static const QRegularExpression form("^\\d{1,6}%?$");
  const QString text = Q(Value);
  const bool percent = text.endsWith('%');
  // The form is checked first, so the number is only read from text known to be digits. "100%"
  // passes and "101%" does not, while a plain count may go up to 999999. An empty value is refused
  // here, although AllowedFailures takes it as no threshold.
  if (!form.match(text).hasMatch() || (percent && text.chopped(1).toInt() > 100))
    return Fill(Tr("Campaign", "--max-failures takes a count or a percentage (5 or 5%), not %1"), Value);
  return std::nullopt;
}

std::optional<int> AllowedFailures(const std::string& MaxFailures, int Size) {
  // A value of the wrong form gives nothing, the same answer as an empty one.
  if (MaxFailures.empty() || MaxFailuresProblem(MaxFailures)) return std::nullopt;
  const QString text = Q(MaxFailures);
  // A plain count holds for a group of any size; only a percentage uses Size. It is rounded down:
  // 5% of 19 gateways is 0.95, so 0 are allowed and the first failure is already too many.
  if (!text.endsWith('%')) return text.toInt();
  // "More than P percent": with 20 gateways and 5 %, the second failure halts.
  return static_cast<int>(std::floor(text.chopped(1).toInt() * Size / 100.0));
}

TCampaignStore::TCampaignStore(TRecordsTarget Target) : Store_(std::move(Target)) {}

bool TCampaignStore::Postgres() const {
  return Store_.Target().Kind == TRecordsTarget::TKind::rkPostgres;
}

std::optional<TProblem> TCampaignStore::Open() {
  // Even to read: the campaign tables come with the schema's migration.
  return Store_.OpenForWriting();
}

// Only builds the message and leaves any transaction alone. It serves reads made outside a
// transaction and callers that have rolled back already.
TCampaignProblem TCampaignStore::Failed(const QString& Detail) {
  return {TCampaignProblemKind::cpStore,
          Fill(Tr("Records", "records store %1: %2"), Store_.Target().Describe(),
               Fill(Tr("Campaign", "campaign tables: %1"), Detail.trimmed().toStdString()))};
}

// Ends the open transaction as well as reporting, so a caller that returns this problem must not
// roll back or commit again.
TCampaignProblem TCampaignStore::Failed(const QSqlQuery& Query) {
  const QString detail = Query.lastError().text();
  Rollback();
  return Failed(detail);
}

void TCampaignStore::Rollback() {
  // Without a connection of that name there is no transaction to end. The false below keeps Qt
  // from opening a closed connection just to roll back.
  if (!QSqlDatabase::contains(Store_.ConnectionName())) return;
  // The result is ignored: where no transaction is open, the statement fails and changes nothing.
  QSqlQuery(QSqlDatabase::database(Store_.ConnectionName(), false)).exec("ROLLBACK");
}

// Takes the caller's query by reference because a reopened connection needs a new query object,
// and the caller's next statements must run on that one. The SELECT 1 probes the server, as isOpen
// alone does not notice a connection that has been lost.
std::optional<TCampaignProblem> TCampaignStore::Begin(QSqlQuery& Query) {
  // A store that could not be opened before, or whose server went away
  // since (a restart), is opened anew here.
  if (!QSqlDatabase::contains(Store_.ConnectionName()) ||
      !QSqlDatabase::database(Store_.ConnectionName(), false).isOpen() || !Query.exec("SELECT 1")) {
    if (auto problem = Store_.OpenForWriting())
      return TCampaignProblem{TCampaignProblemKind::cpStore, problem->Text};
    Query = QSqlQuery(QSqlDatabase::database(Store_.ConnectionName(), false));
  }
  // IMMEDIATE takes SQLite's write lock at the start, so no other writer can get between the look
  // at a row and its change. PostgreSQL starts without a lock and gets it from LockCampaign's FOR
  // UPDATE.
  if (!Query.exec(Postgres() ? "BEGIN" : "BEGIN IMMEDIATE")) {
    // Kept from the first failure, because that is the text reported if the store cannot be
    // reopened.
    const QString detail = Query.lastError().text();
    // The server went away since the last statement: once more on a new connection.
    if (Store_.OpenForWriting()) return Failed(detail);
    Query = QSqlQuery(QSqlDatabase::database(Store_.ConnectionName(), false));
    // There is no third try: a second failure goes back to the caller.
    if (!Query.exec(Postgres() ? "BEGIN" : "BEGIN IMMEDIATE")) return Failed(Query);
  }
  return std::nullopt;
}

std::optional<TCampaignProblem> TCampaignStore::Commit(QSqlQuery& Query) {
  // A COMMIT that fails can leave the transaction open, as SQLite does when it is busy, so Failed
  // rolls it back and frees the connection for the next Begin.
  if (!Query.exec("COMMIT")) return Failed(Query);
  return std::nullopt;
}

std::variant<std::int64_t, TCampaignProblem> TCampaignStore::Now() {
  // Uses a query of its own, so the caller's query is left as it was.
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  // clock_timestamp() moves on during a transaction, where now() would stay at its start and miss
  // the time spent waiting for a lock. For SQLite, 2440587.5 is the Julian day on which 1970 began
  // and a day has 86400000 ms, so day 2440588.5 gives 86400000.
  const char* sql = Postgres() ? "SELECT CAST(extract(epoch FROM clock_timestamp()) * 1000 AS BIGINT)"
                               : "SELECT CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
  if (!query.exec(sql) || !query.next()) return Failed(query);
  return static_cast<std::int64_t>(query.value(0).toLongLong());
}

// Must run inside a transaction. A problem returned from here has already been rolled back, but a
// campaign not found leaves the transaction open for the caller to end.
std::variant<TCampaignStore::TLocked, TCampaignProblem> TCampaignStore::LockCampaign(QSqlQuery& Query,
                                                                                     const std::string& Name,
                                                                                     bool SkipLocked) {
  TLocked locked;
  const QString lock = !Postgres() ? "" : SkipLocked ? " FOR UPDATE SKIP LOCKED" : " FOR UPDATE";
  Query.prepare(QString("SELECT %1 FROM campaigns WHERE name = ?").arg(kCampaignColumns) + lock);
  Query.addBindValue(Q(Name));
  if (!Query.exec()) return Failed(Query);
  if (Query.next()) {
    locked.Found = true;
    locked.Campaign = CampaignOfRow(Query);
    return locked;
  }
  // Without SKIP LOCKED the query waits for a held row instead of passing over it, so an empty
  // result already means that there is no such campaign.
  if (!SkipLocked || !Postgres()) return locked;
  // No row: none at all, or one another claim holds.
  Query.prepare("SELECT 1 FROM campaigns WHERE name = ?");
  Query.addBindValue(Q(Name));
  if (!Query.exec()) return Failed(Query);
  // A plain SELECT in PostgreSQL is not held up by row locks, so it sees a row that another
  // transaction has locked. Found and Skipped then both become true and Campaign keeps its
  // defaults.
  locked.Found = locked.Skipped = Query.next();
  return locked;
}

TCampaignProblem TCampaignStore::NotFound(const std::string& Name) {
  return TCampaignProblem{TCampaignProblemKind::cpNotFound,
                            Fill(Tr("Campaign", "no campaign named %1"), Name)};
}

// On success the transaction stays open with the row locked, and the caller must end it. On a
// problem it is over already.
std::variant<TCampaign, TCampaignProblem> TCampaignStore::BeginOnCampaign(QSqlQuery& Query,
                                                                         const std::string& Name) {
  if (auto problem = Begin(Query)) return *problem;
  auto locked = LockCampaign(Query, Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&locked)) return *problem;
  if (!std::get<TLocked>(locked).Found) {
    // Returning without this would leave the connection in a transaction, which on SQLite also
    // keeps other writers out.
    Rollback();
    return NotFound(Name);
  }
  return std::get<TLocked>(locked).Campaign;
}

// The campaign and all its gateways go in within one transaction, so no host sees a campaign with
// part of its inventory.
std::optional<TCampaignProblem> TCampaignStore::Create(const TCampaign& Campaign,
                                                       const std::vector<TCampaignGateway>& Gateways) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  if (auto problem = Begin(query)) return problem;
  // Where the name is free there is no row to lock, so on PostgreSQL this does not keep another
  // program from inserting the same name; the insert below has to expect that.
  auto locked = LockCampaign(query, Campaign.Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&locked)) return *problem;
  if (std::get<TLocked>(locked).Found) {
    Rollback();
    return TCampaignProblem{TCampaignProblemKind::cpExists,
                            Fill(Tr("Campaign", "a campaign named %1 exists already"), Campaign.Name)};
  }
  // Twelve placeholders stand for kCampaignColumns and the thirteenth for the image, so the values
  // must be bound in that order.
  query.prepare(QString("INSERT INTO campaigns (%1, image) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kCampaignColumns));
  query.addBindValue(Q(Campaign.Name));
  query.addBindValue(Q(Campaign.CreatedUtc));
  query.addBindValue(Q(Campaign.ImageSha256));
  query.addBindValue(Q(Campaign.ImageVersion));
  query.addBindValue(Q(Campaign.ImageFile));
  query.addBindValue(Campaign.Settings.Retries);
  query.addBindValue(static_cast<qlonglong>(Campaign.Settings.RetryAfterMs));
  query.addBindValue(TextOrNull(Campaign.Settings.MaxFailures));
  query.addBindValue(TextOrNull(Campaign.Settings.Window));
  query.addBindValue(static_cast<qlonglong>(Campaign.Settings.LeaseMs));
  // A new campaign starts not halted and without a halt group, whatever Campaign holds in those
  // two fields.
  query.addBindValue(0);
  query.addBindValue(TextOrNull(""));
  // Text, so both databases take the same column type.
  query.addBindValue(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(Campaign.Image.data()),
                                                    static_cast<qsizetype>(Campaign.Image.size()))
                                             .toBase64()));
  if (!query.exec()) {
    // Does not use Failed(query), because the text must first tell a name already taken from other
    // errors. SQLite words that as a failed UNIQUE constraint, PostgreSQL as a duplicate key.
    const QString detail = query.lastError().text();
    Rollback();
    // Another program created it between our look and our insert.
    if (detail.contains("UNIQUE", Qt::CaseInsensitive) || detail.contains("duplicate", Qt::CaseInsensitive))
      return TCampaignProblem{TCampaignProblemKind::cpExists,
                              Fill(Tr("Campaign", "a campaign named %1 exists already"), Campaign.Name)};
    return Failed(detail);
  }
  if (!query.prepare(
          "INSERT INTO campaign_gateways (campaign, name, seq, port, dial, group_name, group_index, "
          "host, state, attempts, failures, forgiven) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)"))
    return Failed(query);
  // The statement is prepared once and run for each gateway; after each exec, binding starts again
  // at the first placeholder. State and counters in g are not used: each row starts as pending
  // with zeros.
  for (const TCampaignGateway& g : Gateways) {
    query.addBindValue(Q(Campaign.Name));
    query.addBindValue(Q(g.Name));
    query.addBindValue(g.Seq);
    query.addBindValue(Q(g.Port));
    query.addBindValue(TextOrNull(g.Dial));
    query.addBindValue(Q(g.Group));
    query.addBindValue(g.GroupIndex);
    query.addBindValue(TextOrNull(g.Host));
    query.addBindValue(QString(kGatewayPending));
    if (!query.exec()) return Failed(query);
  }
  return Commit(query);
}

// Takes no lock and does not reopen a lost connection as Begin does, so that comes back as a
// cpStore problem.
std::variant<std::vector<TCampaign>, TCampaignProblem> TCampaignStore::List() {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  if (!query.exec(QString("SELECT %1 FROM campaigns ORDER BY name").arg(kCampaignColumns)))
    return Failed(query.lastError().text());
  std::vector<TCampaign> campaigns;
  while (query.next()) campaigns.push_back(CampaignOfRow(query));
  return campaigns;
}

std::variant<TCampaign, TCampaignProblem> TCampaignStore::Load(const std::string& Name, bool WithImage) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  // Selecting NULL in place of the image keeps the number of columns the same and spares fetching
  // a large text that is not wanted.
  query.prepare(QString("SELECT %1, %2 FROM campaigns WHERE name = ?")
                    .arg(kCampaignColumns, WithImage ? "image" : "NULL"));
  query.addBindValue(Q(Name));
  if (!query.exec()) return Failed(query.lastError().text());
  if (!query.next()) return NotFound(Name);
  TCampaign campaign = CampaignOfRow(query);
  if (WithImage) {
    // Column 12 follows the twelve of kCampaignColumns and holds the Base64 text that Create
    // wrote.
    const QByteArray bytes = QByteArray::fromBase64(query.value(12).toString().toLatin1());
    campaign.Image.assign(bytes.begin(), bytes.end());
  }
  return campaign;
}

// An unknown campaign gives an empty list, not cpNotFound.
std::variant<std::vector<TCampaignGateway>, TCampaignProblem> TCampaignStore::Gateways(
    const std::string& Name) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  // Must be set before the query runs; it lets the driver drop rows already read instead of
  // keeping them all.
  query.setForwardOnly(true);
  query.prepare(QString("SELECT %1 FROM campaign_gateways WHERE campaign = ? ORDER BY group_index, seq")
                    .arg(kGatewayColumns));
  query.addBindValue(Q(Name));
  if (!query.exec()) return Failed(query.lastError().text());
  std::vector<TCampaignGateway> gateways;
  while (query.next()) gateways.push_back(GatewayOfRow(query));
  return gateways;
}

std::optional<TCampaignProblem> TCampaignStore::Delete(const std::string& Name) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  auto begun = BeginOnCampaign(query, Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&begun)) return *problem;
  // Read once the row is locked, so time spent waiting for the lock cannot make a lease that has
  // run out look valid.
  auto now = Now();
  if (auto* problem = std::get_if<TCampaignProblem>(&now)) return *problem;
  // Only a claim whose lease still runs stops the deletion. A lease that ends exactly at the time
  // read counts as run out, and its gateway is deleted with the rest.
  query.prepare(
      "SELECT claimed_by FROM campaign_gateways WHERE campaign = ? AND state = ? AND lease_until_ms > ?");
  query.addBindValue(Q(Name));
  query.addBindValue(QString(kGatewayClaimed));
  query.addBindValue(static_cast<qlonglong>(std::get<std::int64_t>(now)));
  if (!query.exec()) return Failed(query);
  if (query.next()) {
    const std::string host = Text(query, 0);
    Rollback();
    return TCampaignProblem{
        TCampaignProblemKind::cpBusy,
        Fill(Tr("Campaign", "campaign %1 is being worked on (by %2); not deleted"), Name, host)};
  }
  // The gateways' rows go before the campaign row they name. Each statement has one placeholder,
  // the campaign's name, so one binding fits both.
  for (const char* table : {"campaign_gateways WHERE campaign = ?", "campaigns WHERE name = ?"}) {
    query.prepare(QString("DELETE FROM ") + table);
    query.addBindValue(Q(Name));
    if (!query.exec()) return Failed(query);
  }
  return Commit(query);
}

std::optional<TCampaignProblem> TCampaignStore::SetSettings(const std::string& Name,
                                                            const TCampaignSettings& Settings) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  auto begun = BeginOnCampaign(query, Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&begun)) return *problem;
  // Changes the five settings only; a halt and the gateways' states, claims and retry times stay
  // as they are.
  query.prepare(
      "UPDATE campaigns SET retries = ?, retry_after_ms = ?, max_failures = ?, window_text = ?, lease_ms = ? "
      "WHERE name = ?");
  query.addBindValue(Settings.Retries);
  query.addBindValue(static_cast<qlonglong>(Settings.RetryAfterMs));
  query.addBindValue(TextOrNull(Settings.MaxFailures));
  query.addBindValue(TextOrNull(Settings.Window));
  query.addBindValue(static_cast<qlonglong>(Settings.LeaseMs));
  query.addBindValue(Q(Name));
  if (!query.exec()) return Failed(query);
  return Commit(query);
}

std::optional<TCampaignProblem> TCampaignStore::Resume(const std::string& Name) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  auto begun = BeginOnCampaign(query, Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&begun)) return *problem;
  query.prepare("UPDATE campaigns SET halted = 0, halt_reason = NULL WHERE name = ?");
  query.addBindValue(Q(Name));
  if (!query.exec()) return Failed(query);
  // Forgiven gateways stay failed and so still count as done; resuming does not queue them again.
  // This also marks failed gateways when the campaign was not halted. One that fails later is not
  // marked, so it counts afresh.
  query.prepare("UPDATE campaign_gateways SET forgiven = 1 WHERE campaign = ? AND state = ?");
  query.addBindValue(Q(Name));
  query.addBindValue(QString(kGatewayFailed));
  if (!query.exec()) return Failed(query);
  return Commit(query);
}

}  // namespace quorlix
