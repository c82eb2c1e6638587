// `quorlix station`: the ports' cycles side by side in one event loop, what
// they tell on the terminal or as JSON lines, and the end on an interrupt.
#include "StationCommand.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CliJsonReport.h"
#include "CliProgressBoard.h"
#include "FirmwareImage.h"
#include "KorvInterruptWatch.h"
#include "RecordKeeper.h"
#include "RefusedPorts.h"
#include "RunSetup.h"
#include "StationPort.h"
#include "StationTally.h"

#include <QFile>
#include <QSocketNotifier>

namespace quorlix {

namespace {

// For a person: the flash board's line per port, started over for every
// gateway, with each result, the session's counts and every removal printed
// above the lines.
class TStationBoard : public TStationReport {
 public:
  // Counts_ and PendingWhy_ get one entry per port here, so a port's index is valid in both from
  // the start. A stream that is not interactive gets a width of 0 and no colour. NO_COLOR turns
  // colour off by being set at all, even to an empty value.
  TStationBoard(TCliStreams Streams, const std::vector<std::string>& Ports, bool Bell)
      : Board_(Streams.In, Streams.Out, TBoardSettings{Streams.Interactive, false, false, Streams.Columns,
                                  Streams.Interactive && !qEnvironmentVariableIsSet("NO_COLOR")},
               Ports),
        Counts_(Ports.size()),
        PendingWhy_(Ports.size()),
        Tally_(Ports),
        Out_(Streams.Out),
        Columns_(Streams.Interactive ? Streams.Columns : 0),
        Bell_(Bell) {}

  void AwaitingGateway(std::size_t Port) override { Board_.Restart(Port); }
  void Removed(std::size_t Port) override { Board_.Note(Port, Tr("Station", "gateway taken away")); }
  void Restarting(std::size_t Port) override {
    Board_.SetState(Port, Tr("Station", "written — restarting"), TBoardTone::btWarn);
  }
  // Puts the last result's line back after Restarting has replaced it. A port without a result has
  // an empty text here and keeps the line it shows.
  void PresentAgain(std::size_t Port) override {
    if (!TakeItOut_[Port].empty()) Board_.SetState(Port, TakeItOut_[Port], Tone_[Port]);
  }
  void PortUnusable(std::size_t Port, const std::string& Hint) override {
    const std::string text = Fill(Tr("Station", "port unusable: %1"), Hint);
    Board_.Note(Port, text);
    Board_.SetState(Port, text, TBoardTone::btBad);
  }
  void Started(std::size_t Port) override { Board_.Restart(Port); }
  void Waiting(std::size_t, int, int) override {}
  void Answered(std::size_t Port, const TFlashAnswer& Answer) override {
    Board_.Note(Port, Answer.HasVersion ? Fill(Tr("Station", "gateway with version %1 answered"),
                                               VersionText(Answer.Major, Answer.Minor))
                                        : Tr("Station", "gateway answered"));
    Board_.Answered(Port, Answer);
  }
  void Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) override {
    Board_.Progress(Port, Percent, Done, Total);
  }
  // Counts first and prints afterwards, so the session line at the end includes this gateway. An
  // already current gateway is picked out by its outcome before the exit status is looked at,
  // which keeps it out of the written count. After two writes and one failure the line reads 2
  // written, 0 already current, 1 failed.
  void Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) override {
    Tally_.Add(Port, Result);
    TStationCounts& counts = Counts_[Port];
    if (Result.Outcome == TFlashOutcome::foAlreadyCurrent) {
      ++counts.Current;
    } else if (Result.ExitStatus == kExitWritten) {
      ++counts.Written;
    } else {
      ++counts.Failed;
    }
    Board_.Finished(Port, Result, Record);
    const bool failed = Result.ExitStatus != kExitWritten;
    // Stored as well as shown, because PresentAgain needs the same text and tone once the restart
    // is over.
    TakeItOut_[Port] = Result.Outcome == TFlashOutcome::foAlreadyCurrent ? Tr("Station", "current — take it out")
                       : failed ? Fill(Tr("Station", "FAILED: %1 — take it out"), ReasonName(Result.Reason))
                                : Tr("Station", "written — take it out");
    Tone_[Port] = failed ? TBoardTone::btBad : TBoardTone::btGood;
    Board_.SetState(Port, TakeItOut_[Port], Tone_[Port]);
    if (failed && Bell_) Out_ << '\a' << std::flush;
    // The exchange empties the stored reason as it is printed, so the port's next gateway does not
    // inherit it.
    if (!PendingWhy_[Port].empty())
      Board_.Note(Port, Fill(Tr("Station", "record pending: %1"), std::exchange(PendingWhy_[Port], {})));
    Board_.Note(Port, Fill(Tr("Station", "this session: %1 written, %2 already current, %3 failed"),
                           counts.Written, counts.Current, counts.Failed));
  }
  // Only stored: TStationPort::Keep reports a pending record just before it calls Finished, and
  // Finished prints the reason below the result it belongs to.
  void RecordPending(std::size_t Port, const std::string& Why) override { PendingWhy_[Port] = Why; }
  void ShiftEnded() override { Out_ << WrapWords(Tally_.Text(), Columns_) << std::flush; }
  void Summary(const TRunTally&, double) override {}
  std::optional<std::string> Ask(std::size_t, const std::string&) override { return std::nullopt; }

 private:
  TProgressBoard Board_;
  std::vector<TStationCounts> Counts_;
  std::vector<std::string> PendingWhy_;
  TShiftTally Tally_;
  // A reference, so the stream must outlive the board.
  std::ostream& Out_;
  int Columns_;
  bool Bell_;
  // Text and tone of each port's latest result, filled by Finished. Looking up a port that has
  // none inserts an empty text, which PresentAgain takes as nothing to show.
  std::map<std::size_t, std::string> TakeItOut_;
  std::map<std::size_t, TBoardTone> Tone_;
};

// For a program: flash's JSON lines plus "waiting" and "removed".
class TStationJson : public TStationReport {
 public:
  TStationJson(std::ostream& Out, const std::vector<std::string>& Ports) : Json_(Out, Ports), Tally_(Ports) {}

  void AwaitingGateway(std::size_t Port) override { Json_.Event(Port, "waiting"); }
  void Removed(std::size_t Port) override { Json_.Event(Port, "removed"); }
  void Restarting(std::size_t Port) override { Json_.Event(Port, "restarting"); }
  void PresentAgain(std::size_t Port) override { Json_.Event(Port, "present"); }
  void PortUnusable(std::size_t Port, const std::string& Hint) override {
    Json_.Event(Port, "port-unusable", Hint);
  }
  void Started(std::size_t Port) override { Json_.Started(Port); }
  void Waiting(std::size_t, int, int) override {}
  void Answered(std::size_t Port, const TFlashAnswer& Answer) override { Json_.Answered(Port, Answer); }
  void Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) override {
    Json_.Progress(Port, Percent, Done, Total);
  }
  // The tally is fed here although nothing of it is printed until ShiftEnded writes the totals as
  // one more JSON line.
  void Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) override {
    Tally_.Add(Port, Result);
    Json_.Finished(Port, Result, Record);
  }
  void ShiftEnded() override { Json_.Line(Tally_.JsonFields()); }
  // Written at once, so this line comes before the finished line of the same run; the board holds
  // the reason back instead.
  void RecordPending(std::size_t Port, const std::string& Why) override { Json_.RecordPending(Port, Why); }
  void Summary(const TRunTally&, double) override {}
  std::optional<std::string> Ask(std::size_t, const std::string&) override { return std::nullopt; }

 private:
  TJsonReport Json_;
  TShiftTally Tally_;
};

}  // namespace

// Every problem found during set-up returns before a port is started. After that the function
// waits in the event loop until each port has stopped, then prints the totals and folds the ports'
// exit statuses into one.
int RunStationCommand(const TStationOptions& Options, TCliStreams Streams) {
  if (Options.Help) {
    Streams.Out << StationHelpText();
    return kExitWritten;
  }
  const auto loaded = ImagesForRuns(Options.ImageFile);
  if (const auto* problem = std::get_if<TProblem>(&loaded)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return ExitStatusFor(*problem);
  }
  // Refers into loaded, and each port keeps a reference to these images, so loaded has to live as
  // long as the ports.
  const TFirmwareImages& images = std::get<TFirmwareImages>(loaded);
  if (Options.Records.PasswordInUrl) Streams.Err << "quorlix: " << PasswordInUrlWarning() << '\n';
  TRecordKeeper keeper(Options.Records);
  // One unusable port is enough to end the command: the usable ones are not served either.
  if (RefusePorts(Options.Ports, images, Options.ImageFile, keeper, Options.Json, Streams.Out, Streams.Err))
    return kExitFailed;
  std::unique_ptr<TStationReport> report;
  if (Options.Json) {
    report = std::make_unique<TStationJson>(Streams.Out, ShownNames(Options.Ports));
  } else {
    report = std::make_unique<TStationBoard>(Streams, ShownNames(Options.Ports), Options.Bell);
  }
  // Declared after images, keeper and report, so the ports are destroyed first. They hold
  // references to all three, and their destructors still touch their runs.
  std::vector<std::unique_ptr<TStationPort>> ports;
  const auto allStopped = [&ports] {
    return std::all_of(ports.begin(), ports.end(), [](const auto& p) { return p->Stopped(); });
  };
  for (std::size_t i = 0; i < Options.Ports.size(); ++i) {
    ports.push_back(std::make_unique<TStationPort>(i, Options.Ports[i], images, Options, *report, keeper));
    // Each port calls this when it has stopped and its records are kept; the call that finds no
    // port left running ends the loop.
    ports.back()->OnStopped = [&] {
      if (allStopped()) QCoreApplication::exit(0);
    };
  }
  int signalled = 0;
  // Only the first signal counts, and later ones are ignored. A waiting port halts inside Stop,
  // while a flashing one is interrupted and halts when its run reports its end.
  TInterruptWatch interrupts([&](int Signal) {
    if (signalled != 0) return;
    signalled = Signal;
    for (auto& port : ports) port->Stop(Signal);
  });
  // Starting waits until all ports are in the vector, because a port that stops makes allStopped
  // look at every one of them.
  for (auto& port : ports) port->Start();
  // --presence enter: each Enter (or a foot switch typing it) is the next
  // gateway on the first port that waits for one.
  std::unique_ptr<QSocketNotifier> enter;
  QFile input;
  // Unbuffered: a buffered read would wait on the terminal for more than the
  // line typed, and the whole station with it. One character per wake, so a
  // read never blocks; the notifier comes back for the rest.
  if (Options.Presence == TPresenceMode::pmEnter &&
      input.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
    enter = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
    QObject::connect(enter.get(), &QSocketNotifier::activated, [&] {
      char c = 0;
      // At end of input the descriptor stays readable, so the notifier would fire without end if
      // it were not switched off.
      if (input.read(&c, 1) != 1) return enter->setEnabled(false);
      // Other characters are dropped one wake at a time: typing "ab" and Enter takes three wakes
      // and counts as one Enter.
      if (c != '\n') return;
      // Next returns false for a port that is busy or already has an Enter pending, so the search
      // moves on. With two ports waiting, two quick Enters go to the first and then the second; an
      // Enter that no port accepts is lost.
      for (auto& port : ports)
        if (port->Next()) break;
    });
  }
  // If every port has stopped already, the exit() call has been made too early to end a loop
  // entered now, and exec() would not return.
  if (!allStopped()) QCoreApplication::exec();
  report->ShiftEnded();
  // A port stops only once its last record is kept, so every result is out.
  int status = kExitWritten;
  for (const auto& port : ports) {
    // An interrupted flash outranks any other result, and the first such port in the order named
    // decides. Ports ending with 0, 2 and 130 give 130, where 130 is 128 plus signal 2.
    if (port->ExitStatus() >= 128) return port->ExitStatus();
    status = WorseExitStatus(status, port->ExitStatus());
  }
  return status;
}

}  // namespace quorlix
