// `quorlix campaign`: the sub-commands, their options and the campaign as
// data (create, list, show, set, resume, delete). The run lives in
// CampaignRun.cpp, status and report in CampaignStatus.cpp.
#include "CampaignCommand.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <map>
#include <ostream>
#include <tuple>

#include "CampaignInventory.h"
#include "CampaignRun.h"
#include "CampaignStatus.h"
#include "CampaignStore.h"
#include "FlashResult.h"
#include "KorvCommandLine.h"
#include "RecordStore.h"
#include "RunSetup.h"

namespace quorlix {

namespace {

// One pool of options for all sub-commands; SubCommands picks from it what each accepts. No option
// has a parser default: one that is not given leaves the field of the settings or run options as
// it was. The defaults named in these texts are therefore only text, to be changed together with
// the initial values of those structs. The texts are translated as the set is built.
struct TCampaignOptionSet {
  QCommandLineOption Inventory{
      QStringList{"inventory"},
      OptionText(Tr("Campaign", "the gateways: CSV with the columns name, port, dial, group, host")), "FILE"};
  QCommandLineOption Image{
      QStringList{"image"},
      OptionText(Tr("Campaign", "the image every gateway gets (stored with the campaign)")), "FILE"};
  QCommandLineOption Retries{QStringList{"retries"},
                             OptionText(Tr("Campaign", "tries after a failure, per gateway (default 2)")),
                             "N"};
  QCommandLineOption RetryAfter{
      QStringList{"retry-after"},
      OptionText(
          Tr("Campaign", "wait before the first retry, doubled after each (default 60s;\n30s, 5m, 1h)")),
      "DURATION"};
  QCommandLineOption MaxFailures{
      QStringList{"max-failures"},
      OptionText(Tr("Campaign",
                    "halt the campaign when more of a group fail (count or percentage;\n"
                    "none: never)")),
      "N|P%"};
  QCommandLineOption Window{
      QStringList{"window"},
      OptionText(Tr("Campaign",
                    "new claims only inside this daily window, each host's local time\n(none: any time)")),
      "HH:MM-HH:MM"};
  QCommandLineOption Lease{
      QStringList{"lease"},
      OptionText(Tr("Campaign",
                    "how long a claim holds when its host stops renewing it\n(default 6m: the guard time "
                    "and a margin)")),
      "DURATION"};
  QCommandLineOption Jobs{QStringList{"jobs"}, OptionText(Tr("Campaign", "flashes at once (default 16)")),
                          "N"};
  QCommandLineOption Json{QStringList{"json"}, OptionText(Tr("Campaign", "JSON instead of text"))};
  QCommandLineOption Csv{QStringList{"csv"}, OptionText(Tr("Campaign", "CSV (RFC 4180) with a header row"))};
  QCommandLineOption Xlsx{
      QStringList{"xlsx"},
      OptionText(Tr("Campaign", "a spreadsheet FILE (.xlsx): counts as numbers, texts as texts")), "FILE"};
  QCommandLineOption Watch{QStringList{"watch"},
                           OptionText(Tr("Campaign", "redraw every two seconds until done"))};
  QCommandLineOption Records{
      QStringList{"records"},
      OptionText(Tr("Campaign", "the store: an SQLite FILE or postgresql://USER@HOST:PORT/DB")), "FILE|URL"};
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};
};

// One row per sub-command, used three ways: for the usage lines, for the command's own --help, and
// for the checks that RunCampaignCommand makes on names and options.
struct TSubCommand {
  const char* Name;
  // An empty string means that the command takes no campaign name. RunCampaignCommand tests its
  // first character for this, so it must not be null.
  const char* Arguments;
  // What --help says it does.
  std::string About;
  // Both what the command's --help lists and what it accepts: an option outside this list is
  // refused for the command.
  QList<QCommandLineOption> Options;
};

// The order of the rows is the order in the usage text. A new row also needs its own branch in
// RunCampaignCommand, because a word found here that no branch handles runs on into the code for
// `set`. The options are copied into the rows.
std::vector<TSubCommand> SubCommands(const TCampaignOptionSet& S) {
  // The settings shared by create and set; TakeSettings reads exactly these five.
  const QList<QCommandLineOption> settings = {S.Retries, S.RetryAfter, S.MaxFailures, S.Window, S.Lease};
  const QList<QCommandLineOption> tail = {S.Records, S.Lang, S.Help};
  return {
      {"create", "NAME --inventory FILE --image FILE",
       Tr("Campaign",
          "Stores a campaign: its image, the inventory and the settings. A bad row of the\n"
          "inventory is refused with its line and column, and nothing is stored."),
       QList<QCommandLineOption>{S.Inventory, S.Image} + settings + tail},
      {"run", "NAME",
       Tr("Campaign",
          "Works the campaign until nothing is left that this host may do: claims\n"
          "gateways one at a time, flashes each with --if-older, records each attempt.\n"
          "Ctrl-C starts nothing new and stops the running flashes; a later run goes on."),
       QList<QCommandLineOption>{S.Jobs, S.Json} + tail},
      {"status", "NAME",
       Tr("Campaign",
          "Counts per group, the failure share against the threshold, the rate\n"
          "and the time left."),
       QList<QCommandLineOption>{S.Json, S.Watch} + tail},
      {"report", "NAME",
       Tr("Campaign",
          "One row per gateway: its state, attempts, last reason and hint, the versions\n"
          "before and after, and the ids of its records."),
       QList<QCommandLineOption>{S.Csv, S.Json, S.Xlsx} + tail},
      {"set", "NAME",
       Tr("Campaign", "Changes the campaign's settings; runs take them up with their next claim."),
       settings + tail},
      {"resume", "NAME", Tr("Campaign", "Goes on after a halt; the failures that caused it no longer count."),
       tail},
      {"list", "", Tr("Campaign", "The campaigns of the store, one per line."),
       QList<QCommandLineOption>{S.Json} + tail},
      {"show", "NAME", Tr("Campaign", "The campaign's image, settings and inventory."),
       QList<QCommandLineOption>{S.Json} + tail},
      {"delete", "NAME",
       Tr("Campaign", "Removes the campaign (not its records); refused while a run works on it."), tail},
  };
}

// The space after the name is left out when there are no arguments, so `list` gets a line without
// a trailing blank.
std::string UsageText(const std::vector<TSubCommand>& Commands) {
  std::string text = Tr("Campaign", "usage:") + "\n";
  for (const TSubCommand& c : Commands)
    text += std::string("  quorlix campaign ") + c.Name + (c.Arguments[0] ? " " : "") + c.Arguments + "\n";
  return text + "\n" + Tr("Campaign", "quorlix campaign COMMAND --help tells more of each.") + "\n";
}

// Prints the message on Err and returns 64, so that callers can return its result directly. With
// an empty Command the line points to `quorlix campaign --help`, otherwise to the help of that
// sub-command.
int Usage(std::ostream& Err, const std::string& Command, const std::string& Text) {
  const std::string program = "quorlix campaign" + (Command.empty() ? "" : " " + Command);
  Err << program << ": " << Text << " " << Fill(Tr("CommandLine", "(see %1 --help)"), program) << "\n";
  return kExitUsage;
}

// "30s", "5m", "1h", "250ms", or seconds without a unit.
std::optional<std::int64_t> DurationMs(const std::string& Text) {
  // At most nine digits are taken, so the multiplication below cannot overflow: 999999999 hours
  // are about 3.6e15 ms, far within 64 bits. Signs, fractions and blanks between number and unit
  // do not match; blanks around the whole text are trimmed first.
  static const QRegularExpression form("^(\\d{1,9})(ms|s|m|h)?$");
  const auto match = form.match(QString::fromStdString(Text).trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const std::int64_t n = match.captured(1).toLongLong();
  const QString unit = match.captured(2);
  // A bare number and "s" share the last branch: "90" and "90s" both give 90000, "5m" gives 300000
  // and "2h" gives 7200000.
  return unit == "ms" ? n : unit == "m" ? n * 60000 : unit == "h" ? n * 3600000 : n * 1000;
}

// Picks the largest unit that divides the value without a rest: 7200000 gives "2h", 5400000 gives
// "90m", 90000 gives "90s" and 1500 gives "1500ms". The tests for Ms > 0 keep zero from becoming
// "0h"; it comes out as "0s".
std::string DurationText(std::int64_t Ms) {
  if (Ms % 3600000 == 0 && Ms > 0) return std::to_string(Ms / 3600000) + "h";
  if (Ms % 60000 == 0 && Ms > 0) return std::to_string(Ms / 60000) + "m";
  if (Ms % 1000 == 0) return std::to_string(Ms / 1000) + "s";
  return std::to_string(Ms) + "ms";
}

// The settings options given, over Settings; the usage error when one cannot be used.
std::optional<std::string> TakeSettings(const QCommandLineParser& Parser, const TCampaignOptionSet& S,
                                        TCampaignSettings& Settings) {
  // Only options that were given are written and the other fields keep what the caller put there,
  // so the same code fills in defaults for create and changes stored settings for set. After an
  // error the fields handled before it have already changed, so the caller must not use Settings
  // then.
  if (Parser.isSet(S.Retries)) {
    bool ok = false;
    const int retries = Parser.value(S.Retries).toInt(&ok);
    // toInt gives 0 for text that is no number, and 0 is a valid count here (no retries), so only
    // `ok` tells the two apart.
    if (!ok || retries < 0 || retries > 100)
      return Fill(Tr("Campaign", "--retries takes a number from 0 to 100, not %1"),
                  Parser.value(S.Retries).toStdString());
    Settings.Retries = retries;
  }
  // Each tuple carries the address of the field to fill, so one body serves both durations.
  for (const auto& [option, name, target] :
       {std::tuple{&S.RetryAfter, "--retry-after", &Settings.RetryAfterMs},
        std::tuple{&S.Lease, "--lease", &Settings.LeaseMs}}) {
    if (!Parser.isSet(*option)) continue;
    const auto ms = DurationMs(Parser.value(*option).toStdString());
    // A lease has a lower limit of one second and the retry wait has none: `--retry-after 0` is
    // taken, while `--lease 500ms` is refused with the same message as an unreadable duration.
    if (!ms || (target == &Settings.LeaseMs && *ms < 1000))
      return Fill(Tr("Campaign", "%1 takes a duration such as 30s, 5m or 1h, not %2"), name,
                  Parser.value(*option).toStdString());
    *target = *ms;
  }
  if (Parser.isSet(S.MaxFailures)) {
    const std::string value = Parser.value(S.MaxFailures).toStdString();
    // "none" is stored as an empty string, the form that means no limit. SettingsJson turns it
    // into null and SettingsText back into "none".
    if (value == "none") {
      Settings.MaxFailures.clear();
    } else {
      if (auto problem = MaxFailuresProblem(value)) return *problem;
      Settings.MaxFailures = value;
    }
  }
  if (Parser.isSet(S.Window)) {
    const std::string value = Parser.value(S.Window).toStdString();
    if (value == "none") {
      Settings.Window.clear();
    } else {
      if (!InsideWindow(value, 0))
        return Fill(Tr("Campaign", "--window takes HH:MM-HH:MM (local time), not %1"), value);
      // Kept as the text that was typed and not converted to UTC, since the window is meant in
      // each host's own local time.
      Settings.Window = value;
    }
  }
  return std::nullopt;
}

// A campaign that is not found or already exists comes from the name the user typed, so it counts
// as a usage error (64). Every other problem of the store gives 1.
int StoreProblem(std::ostream& Err, const TCampaignProblem& Problem) {
  Err << "quorlix: " << Problem.Text << '\n';
  return Problem.Kind == TCampaignProblemKind::cpNotFound || Problem.Kind == TCampaignProblemKind::cpExists
             ? kExitUsage
             : kExitFailed;
}

// Durations go out as whole milliseconds, whatever unit was typed. An unset limit or window keeps
// its key with the value null, so a reader finds the same five keys every time.
QJsonObject SettingsJson(const TCampaignSettings& S) {
  return {{"retries", S.Retries},
          {"retry_after_ms", static_cast<qint64>(S.RetryAfterMs)},
          {"max_failures",
           S.MaxFailures.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(S.MaxFailures))},
          {"window", S.Window.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(S.Window))},
          {"lease_ms", static_cast<qint64>(S.LeaseMs)}};
}

// Shared by show and set. The durations pass through DurationText, so a wait typed as 60s is shown
// as "1m".
std::string SettingsText(const TCampaignSettings& S) {
  return Fill(Tr("Campaign", "retries %1 after %2 (doubling), max failures %3, window %4, lease %5"),
              S.Retries, DurationText(S.RetryAfterMs), S.MaxFailures.empty() ? "none" : S.MaxFailures,
              S.Window.empty() ? "none" : S.Window, DurationText(S.LeaseMs));
}

// The settings, the inventory and the image are all read and checked before Store.Create is
// called, so an early return leaves the store as it was. The store must already be open.
int Create(const std::string& Name, const QCommandLineParser& Parser, const TCampaignOptionSet& S,
           TCampaignStore& Store, TCliStreams Streams) {
  // The parser knows no mandatory options, so the two that create cannot do without are asked for
  // here.
  if (!Parser.isSet(S.Inventory))
    return Usage(Streams.Err, "create", Tr("Campaign", "--inventory FILE is needed"));
  if (!Parser.isSet(S.Image)) return Usage(Streams.Err, "create", Tr("Campaign", "--image FILE is needed"));
  TCampaign campaign;
  campaign.Name = Name;
  if (auto problem = TakeSettings(Parser, S, campaign.Settings))
    return Usage(Streams.Err, "create", *problem);
  const std::string inventoryFile = Parser.value(S.Inventory).toStdString();
  QFile file(QString::fromStdString(inventoryFile));
  // Opened without text mode, so the bytes, line ends included, reach ParseInventory as they stand
  // in the file. An inventory that cannot be read counts as a usage error (64).
  if (!file.open(QIODevice::ReadOnly)) {
    Streams.Err << "quorlix: "
                << Fill(Tr("Campaign", "cannot read the inventory %1: %2"), inventoryFile,
                        file.errorString().toStdString())
                << '\n';
    return kExitUsage;
  }
  const auto parsed = ParseInventory(file.readAll().toStdString());
  if (const auto* error = std::get_if<TInventoryError>(&parsed)) {
    Streams.Err << "quorlix: " << error->Describe(inventoryFile) << '\n';
    return kExitUsage;
  }
  const std::string imageFile = Parser.value(S.Image).toStdString();
  auto images = ImagesForRuns(imageFile);
  if (const auto* problem = std::get_if<TProblem>(&images)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return ExitStatusFor(*problem);
  }
  // A file given stands for every variant, so either slot holds it and the first is taken. This is
  // a reference into `images`, which has to stay alive while it is read.
  const TFirmwareImage& image = std::get<TFirmwareImages>(images).ImageM16CNA;
  // The image's bytes are copied into the campaign, so what gets stored does not depend on the
  // file staying where it is. The checksum is taken over this copy.
  campaign.Image.assign(image.Bytes().begin(), image.Bytes().end());
  campaign.ImageSha256 = Sha256Hex(campaign.Image.data(), campaign.Image.size());
  campaign.ImageVersion = image.VersionText();
  // Only the file's name is kept, without its directory: /tmp/fw/new.hex is stored as new.hex.
  campaign.ImageFile = QFileInfo(QString::fromStdString(imageFile)).fileName().toStdString();
  campaign.CreatedUtc = UtcNowText();
  const auto& gateways = std::get<std::vector<TCampaignGateway>>(parsed);
  if (auto problem = Store.Create(campaign, gateways)) return StoreProblem(Streams.Err, *problem);
  std::size_t groups = 0;
  // Group indexes count from 0, so the number of groups is the highest index plus one: gateways
  // with the indexes 0, 0, 1 and 2 make 3 groups, and an empty inventory makes 0. The template
  // argument is needed because the two operands differ in type.
  for (const TCampaignGateway& g : gateways) groups = std::max<std::size_t>(groups, g.GroupIndex + 1u);
  // The first 16 characters of the checksum are enough for this line; `show` prints it in full.
  Streams.Out << Fill(Tr("Campaign", "campaign %1: %2 gateways in %3 groups, image %4 (SHA-256 %5)"), Name,
                      gateways.size(), groups, campaign.ImageVersion, campaign.ImageSha256.substr(0, 16))
              << '\n';
  return kExitWritten;
}

// With Json each campaign is an object on a line of its own, not an element of an array. An empty
// store prints nothing and returns 0.
int List(bool Json, TCampaignStore& Store, TCliStreams Streams) {
  auto listed = Store.List();
  if (auto* problem = std::get_if<TCampaignProblem>(&listed)) return StoreProblem(Streams.Err, *problem);
  for (const TCampaign& c : std::get<std::vector<TCampaign>>(listed)) {
    // The gateways are read campaign by campaign while lines are being printed, so when one read
    // fails the lines before it are already out and only the status tells that the list is
    // incomplete.
    auto gateways = Store.Gateways(c.Name);
    if (auto* problem = std::get_if<TCampaignProblem>(&gateways)) return StoreProblem(Streams.Err, *problem);
    const TGatewayCounts counts = CountGateways(std::get<std::vector<TCampaignGateway>>(gateways));
    if (Json) {
      // Starts from the counts and adds the campaign's own keys, so a key of the same name in
      // CountsJson would be overwritten.
      QJsonObject o = CountsJson(counts);
      o["name"] = QString::fromStdString(c.Name);
      o["image_version"] = QString::fromStdString(c.ImageVersion);
      o["created_utc"] = QString::fromStdString(c.CreatedUtc);
      o["halted"] = c.Halted;
      Streams.Out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
      Streams.Out << c.Name << "  " << c.ImageVersion << "  " << CountsText(counts)
                  << (c.Halted ? "  " + Tr("Campaign", "halted") : "") << '\n';
    }
  }
  return kExitWritten;
}

// Both reads of the store come before the first output, so a failure leaves nothing half printed
// on the output stream.
int Show(const std::string& Name, bool Json, TCampaignStore& Store, TCliStreams Streams) {
  auto loaded = Store.Load(Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&loaded)) return StoreProblem(Streams.Err, *problem);
  auto gateways = Store.Gateways(Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&gateways)) return StoreProblem(Streams.Err, *problem);
  const TCampaign& c = std::get<TCampaign>(loaded);
  const auto& rows = std::get<std::vector<TCampaignGateway>>(gateways);
  if (Json) {
    QJsonArray inventory;
    for (const TCampaignGateway& g : rows)
      inventory.append(QJsonObject{{"name", QString::fromStdString(g.Name)},
                                   {"port", QString::fromStdString(g.Port)},
                                   {"dial", QString::fromStdString(g.Dial)},
                                   {"group", QString::fromStdString(g.Group)},
                                   {"host", QString::fromStdString(g.Host)}});
    QJsonObject o{{"name", QString::fromStdString(c.Name)},
                  {"created_utc", QString::fromStdString(c.CreatedUtc)},
                  {"image_version", QString::fromStdString(c.ImageVersion)},
                  {"image_sha256", QString::fromStdString(c.ImageSha256)},
                  {"image_file", QString::fromStdString(c.ImageFile)},
                  {"settings", SettingsJson(c.Settings)},
                  {"halted", c.Halted},
                  {"inventory", inventory}};
    Streams.Out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
    return kExitWritten;
  }
  Streams.Out << Fill(Tr("Campaign", "campaign %1, created %2"), c.Name, LocalTimeText(c.CreatedUtc)) << '\n'
              << Fill(Tr("Campaign", "image %1 (%2), SHA-256 %3"), c.ImageVersion, c.ImageFile, c.ImageSha256)
              << '\n'
              << SettingsText(c.Settings) << '\n'
              << '\n'
              << "name,port,dial,group,host\n";
  // The header above and these rows have the column names that --inventory takes, so the part
  // below the blank line has the shape of an inventory.
  for (const TCampaignGateway& g : rows)
    Streams.Out << CsvRow({g.Name, g.Port, g.Dial, g.Group, g.Host}).substr(0, std::string::npos);
  return kExitWritten;
}

}  // namespace

// Args start with the sub-command's word. Everything that can be judged from the command line
// alone is checked before a store is opened, so those usage errors do not depend on the store.
// `run` leaves before the store is opened here; the other commands share the one opened below.
int RunCampaignCommand(const std::vector<std::string>& Args, TCliStreams Streams) {
  const TCampaignOptionSet set;
  const std::vector<TSubCommand> commands = SubCommands(set);
  // The same text serves two cases: asked for, it goes to the output stream with status 0; with no
  // words at all it goes to the error stream with status 64.
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h") {
    (Args.empty() ? Streams.Err : Streams.Out) << UsageText(commands);
    return Args.empty() ? kExitUsage : kExitWritten;
  }
  const std::string word = Args[0];
  // Points into `commands`, which is not changed after this and lives until the function returns.
  const TSubCommand* command = nullptr;
  for (const TSubCommand& c : commands)
    if (word == c.Name) command = &c;
  if (command == nullptr)
    return Usage(Streams.Err, "", Fill(Tr("Campaign", "unknown campaign command: %1"), word));
  // Every option is known to the parser, so each can be asked for; one that
  // is not this sub-command's is refused as unknown.
  QCommandLineParser parser;
  // A new member of the option set has to be named here as well as in its row in SubCommands.
  // Listed only there, it would show in the help and still be refused by the parser.
  parser.addOptions({set.Inventory, set.Image, set.Retries, set.RetryAfter, set.MaxFailures, set.Window,
                     set.Lease, set.Jobs, set.Json, set.Csv, set.Xlsx, set.Watch, set.Records, set.Lang,
                     set.Help});
  const std::vector<std::string> rest(Args.begin() + 1, Args.end());
  if (const auto failure = ParseArguments(parser, rest))
    return Usage(Streams.Err, word, ParseFailureText(*failure));
  // optionNames gives each name as it was typed, "h" or "help", so it is looked up among all names
  // of an option. `campaign status X --jobs 4` parses, but --jobs is not in the row of status and
  // is reported as unknown. The dashes are put back by length: one for a single letter, else two.
  for (const QString& given : parser.optionNames()) {
    bool known = false;
    for (const QCommandLineOption& option : command->Options) known = known || option.names().contains(given);
    if (!known)
      return Usage(Streams.Err, word,
                   ParseFailureText({TParseFailure::TKind::pfUnknownOption,
                                     (given.size() == 1 ? "-" : "--") + given.toStdString()}));
  }
  // Answered before the values and the name are checked, so `campaign create --help` needs neither
  // a NAME nor files. An option that is foreign to the command has already been refused by then.
  if (parser.isSet(set.Help)) {
    Streams.Out << Tr("Campaign", "usage:") << " quorlix campaign " << command->Name
                << (command->Arguments[0] ? " " : "") << command->Arguments << " [OPTIONS]\n\n"
                << command->About << "\n\n"
                << OptionHelp(command->Options);
    return kExitWritten;
  }
  // Lists the options that take a value, each with the name to show in a message. Switches such as
  // --json and --watch have no value to check. A new option with a value needs an entry here too.
  if (const auto problem = CheckValues(parser, {{set.Inventory, "--inventory"},
                                                {set.Image, "--image"},
                                                {set.Retries, "--retries"},
                                                {set.RetryAfter, "--retry-after"},
                                                {set.MaxFailures, "--max-failures"},
                                                {set.Window, "--window"},
                                                {set.Lease, "--lease"},
                                                {set.Jobs, "--jobs"},
                                                {set.Xlsx, "--xlsx"},
                                                {set.Records, "--records"}}))
    return Usage(Streams.Err, word, *problem);
  const QStringList positional = parser.positionalArguments();
  const bool takesName = command->Arguments[0] != '\0';
  if (takesName && positional.isEmpty())
    return Usage(Streams.Err, word, Tr("Campaign", "the campaign's NAME is missing"));
  // The limit is also the index of the first word too many: `show A B` names B, and `list A` names
  // A.
  if (positional.size() > (takesName ? 1 : 0))
    return Usage(
        Streams.Err, word,
        Fill(Tr("CommandLine", "unexpected argument: %1"), positional[takesName ? 1 : 0].toStdString()));
  const std::string name = takesName ? positional[0].toStdString() : std::string();
  // An empty name can still get this far when the shell passes a quoted empty argument.
  if (takesName && (name.empty() || name.size() > 200))
    return Usage(Streams.Err, word, Tr("Campaign", "a campaign's name has 1 to 200 characters"));
  // The fixed false stands for --no-records, which campaign does not offer: a campaign lives in
  // the store and cannot do without one.
  const auto target = ParseRecordsTarget(SingleValue(parser, set.Records), false);
  if (const auto* problem = std::get_if<TProblem>(&target)) return Usage(Streams.Err, word, problem->Text);
  // The three pairs cover every combination of the output formats. Only report accepts --csv and
  // --xlsx, so for other commands the check on foreign options has already ruled these pairs out.
  for (const auto& [a, b, nameA, nameB] : {std::tuple{&set.Csv, &set.Json, "--csv", "--json"},
                                           std::tuple{&set.Csv, &set.Xlsx, "--csv", "--xlsx"},
                                           std::tuple{&set.Json, &set.Xlsx, "--json", "--xlsx"}})
    if (parser.isSet(*a) && parser.isSet(*b))
      return Usage(Streams.Err, word, Fill(Tr("Records", "%1 and %2 exclude each other"), nameA, nameB));
  // RunCampaign is given the target and not an open store, which is why this branch comes before
  // the store is opened below.
  if (word == "run") {
    TCampaignRunOptions options;
    options.Name = name;
    options.Json = parser.isSet(set.Json);
    options.Records = std::get<TRecordsTarget>(target);
    options.Host = CampaignHostName();
    if (parser.isSet(set.Jobs)) {
      bool ok = false;
      options.Jobs = parser.value(set.Jobs).toInt(&ok);
      // Text that is no number gives 0 and `ok` false, so both tests refuse it. Without --jobs
      // this block is skipped and the default in the options stands.
      if (!ok || options.Jobs < 1 || options.Jobs > 1024)
        return Usage(Streams.Err, word,
                     Fill(Tr("Campaign", "--jobs takes a number from 1 to 1024, not %1"),
                          parser.value(set.Jobs).toStdString()));
    }
    return RunCampaign(options, Streams);
  }
  // Opened once for all the commands that follow and handed to them by reference. When it cannot
  // be opened the status is 1, whatever the command.
  TCampaignStore store(std::get<TRecordsTarget>(target));
  if (auto problem = store.Open()) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return kExitFailed;
  }
  if (word == "create") return Create(name, parser, set, store, Streams);
  if (word == "list") return List(parser.isSet(set.Json), store, Streams);
  if (word == "show") return Show(name, parser.isSet(set.Json), store, Streams);
  if (word == "status")
    return CampaignStatus(name, parser.isSet(set.Json), parser.isSet(set.Watch), store, Streams);
  if (word == "report")
    return CampaignReport(name, parser.isSet(set.Csv), parser.isSet(set.Json), SingleValue(parser, set.Xlsx),
                          store, Streams);
  // Only the campaign goes and the records of its runs stay, as the message says. A refusal by the
  // store comes back as a problem and goes through StoreProblem: 64 for an unknown name, 1 for a
  // refusal of another kind.
  if (word == "delete") {
    if (auto problem = store.Delete(name)) return StoreProblem(Streams.Err, *problem);
    Streams.Out << Fill(Tr("Campaign", "campaign %1 deleted; its records stay"), name) << '\n';
    return kExitWritten;
  }
  if (word == "resume") {
    if (auto problem = store.Resume(name)) return StoreProblem(Streams.Err, *problem);
    Streams.Out << Fill(Tr("Campaign", "campaign %1 goes on"), name) << '\n';
    return kExitWritten;
  }
  // set: the values are checked before the store is asked.
  TCampaignSettings given;
  // This first pass fills settings that are thrown away; it is made only to find bad values. `set
  // X --retries abc` is thus a usage error about the value even when there is no campaign X.
  if (auto problem = TakeSettings(parser, set, given)) return Usage(Streams.Err, word, *problem);
  auto loaded = store.Load(name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&loaded)) return StoreProblem(Streams.Err, *problem);
  TCampaignSettings settings = std::get<TCampaign>(loaded).Settings;
  // The second pass lays the same options over the stored settings, so that what was not given
  // stays: with 5 retries stored, `--lease 10m` changes the lease and leaves the 5. Starting from
  // fresh settings would put every other value back to its default.
  if (auto problem = TakeSettings(parser, set, settings)) return Usage(Streams.Err, word, *problem);
  // The full set of settings is handed over, not just the changed fields. With no settings option
  // given, the stored values go back unchanged and are printed.
  if (auto problem = store.SetSettings(name, settings)) return StoreProblem(Streams.Err, *problem);
  Streams.Out << Fill(Tr("Campaign", "campaign %1: %2"), name, SettingsText(settings)) << '\n';
  return kExitWritten;
}

}  // namespace quorlix
