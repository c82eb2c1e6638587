// `quorlix flash`: the checks before any port opens, the runs on all ports side
// by side in one event loop, a clean end on an interrupt, and the exit status.
#include "FlashCommand.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "CliJsonReport.h"
#include "CliProgressBoard.h"
#include "FirmwareImage.h"
#include "FlashRecording.h"
#include "FlashRun.h"
#include "KorvInterruptWatch.h"
#include "KorvNetworkPortName.h"
#include "KorvPortPath.h"
#include "PortAdvice.h"
#include "RecordKeeper.h"

namespace quorlix {

namespace {

// Message texts break lines with 0x0D; a terminal wants one line per result.
std::string OneLine(std::string Text) {
  // One character replaces one, so the length stays the same and a text without 0x0D comes back
  // unchanged.
  std::replace(Text.begin(), Text.end(), '\r', ' ');
  return Text;
}

// How far an interrupted run got.
std::string InterruptedText(int Signal, const TFlashRun& Run) {
  // The order of these tests matters. A connection still being made comes before any flash state,
  // and a write command that has gone out outranks the state, because from then on the image may
  // be in the gateway and no later text may say otherwise.
  if (Run.Connecting())
    return Fill(Tr("CommandLine", "interrupted (signal %1) while connecting to the device server"), Signal);
  if (Run.WriteCommandSent())
    return Fill(Tr("CommandLine",
                   "interrupted (signal %1) after the write command: the gateway may have written "
                   "the image"),
                Signal);
  switch (Run.FlashState()) {
    case TFlashState::WaitAnswer:
      return Fill(Tr("CommandLine", "interrupted (signal %1) before flash mode"), Signal);
    case TFlashState::SendingBlocks:
      return Fill(Tr("CommandLine", "interrupted (signal %1) during the blocks (%2 of %3 acknowledged)"),
                  Signal, Run.BlocksSent(), Run.ToSendCountTag());
    // Reached only when no write command was sent, since that case returned above; this is why the
    // text after the switch can say "without writing".
    case TFlashState::Finishing:
      break;
  }
  return Fill(Tr("CommandLine", "interrupted (signal %1) while leaving flash mode without writing"), Signal);
}

// Why a gateway was left unwritten although nobody said No on a terminal.
std::string NotNewerHint(const TFlashRun& Run) {
  // Run versions are packed as major * 100 + minor: 312 splits into 312 / 100 = 3 and 312 % 100 =
  // 12.
  const auto text = [](std::int32_t Version) {
    return VersionText(static_cast<std::uint8_t>(Version / 100), static_cast<std::uint8_t>(Version % 100));
  };
  const std::int32_t image = Run.ImageSelect() == 0 ? Run.VersionM16CNA() : Run.VersionM16CN4();
  return Fill(Tr("CommandLine",
                 "the gateway has version %1 and the image %2, which is not newer; --yes writes it "
                 "anyway"),
              text(Run.DeviceVersion()), text(image));
}

// What an --if-older run that left the gateway alone says.
std::string AlreadyCurrentText(const TFlashRun& Run, const TFlashAnswer& Answer) {
  // The image is picked by the variant the gateway gave in its answer, and the gateway's version
  // comes from that answer too, already split into major and minor; only the image's packed number
  // has to be taken apart.
  const std::int32_t image = Answer.Variant == 0 ? Run.VersionM16CNA() : Run.VersionM16CN4();
  return Fill(Tr("CommandLine", "already current: the gateway has version %1, the image %2; not written"),
              VersionText(Answer.Major, Answer.Minor),
              VersionText(static_cast<std::uint8_t>(image / 100), static_cast<std::uint8_t>(image % 100)));
}

}  // namespace

TPortResult RunResult(const TCliFlashView& View, const TFlashRun& Run, TFlashOutcome Outcome,
                      const std::optional<TFlashAnswer>& Answer, int Signal, bool RequireConfirmation,
                      double Seconds) {
  TPortResult result;
  // A text the view already holds wins over the interrupt text, which in turn wins over the
  // placeholder. The exit status below is chosen separately, so an interrupted run can show the
  // view's own text and still end with the signal's status.
  result.Text = !View.Result().empty() ? View.Result()
                : Signal != 0          ? InterruptedText(Signal, Run)
                                       : Tr("CommandLine", "(no message)");
  result.Outcome = Outcome;
  result.Confirmed = Run.DeviceResult().has_value();
  // A signal outranks the outcome: signal 2 gives 130. Without one, a written image that the
  // device did not confirm counts as failed only if confirmation was required; everything else
  // goes by its outcome.
  result.ExitStatus = Signal != 0 ? 128 + Signal
                      : Outcome == TFlashOutcome::foWritten && !result.Confirmed && RequireConfirmation
                          ? kExitFailed
                          : ExitStatusFor(Outcome);
  result.Seconds = Seconds;
  result.Hint = Run.FailureHint();
  if (Outcome == TFlashOutcome::foNotWritten && View.DeclinedUnasked()) result.Hint = NotNewerHint(Run);
  // Runs after the hint and status are set, because it overrides text and status. Outcome stays
  // foNotWritten while the exit status becomes kExitWritten, so AlreadyCurrent is what tells this
  // case from a real write. An interrupted run is left out and keeps its 128 + signal.
  if (Outcome == TFlashOutcome::foNotWritten && View.AlreadyCurrent() && Answer && Signal == 0) {
    result.AlreadyCurrent = true;
    result.Text = AlreadyCurrentText(Run, *Answer);
    result.ExitStatus = kExitWritten;
  }
  return result;
}

TRunFacts RunFactsOf(const std::string& Port, const std::string& StartedUtc,
                     const std::optional<TFlashAnswer>& Answer, const std::optional<std::string>& ImageFile,
                     const TPortResult& Result) {
  // The values are matched by position, so their order has to follow the members of TRunFacts. An
  // already current gateway is recorded under its own key instead of the outcome's name.
  return {Port,
          StartedUtc,
          Answer,
          ImageFile,
          Result.AlreadyCurrent ? kAlreadyCurrent : OutcomeName(Result.Outcome),
          Result.ExitStatus,
          Result.Confirmed,
          Result.Seconds,
          Result.Hint};
}

std::optional<std::string> PortProblem(const std::string& Port) {
  // A network port shows what it is only when it is opened.
  if (IsNetworkPortName(Port))
    return ParseNetworkPortName(Port) ? std::nullopt
                                      : std::optional(Port + ": " + NetworkErrorText(ERROR_INVALID_NAME));
  const TPortCheck check = CheckPort(Port);
  if (check.Code == ERROR_SUCCESS) return std::nullopt;
  return PortProblemText(Port, check.Path, check.Errno);
}

// ExitStatus is touched only on the paths that return nothing; on success the caller's value stays
// as it was.
std::optional<TFirmwareImages> ImagesForRuns(const std::optional<std::string>& ImageFile, std::ostream& Err,
                                             int& ExitStatus) {
  auto images = LoadShippedImages();
  if (!images) {
    Err << "quorlix: " << Tr("CommandLine", "the shipped firmware images are missing from the program")
        << '\n';
    ExitStatus = kExitFailed;
    return std::nullopt;
  }
  if (ImageFile) {
    // The file is loaded over the shipped set, so that set has to be there first. A file that
    // fails ends with kExitNoImage, missing shipped images with kExitFailed.
    if (const auto error = LoadImageFile(*ImageFile, *images)) {
      Err << "quorlix: " << OneLine(error->Text()) << '\n';
      ExitStatus = kExitNoImage;
      return std::nullopt;
    }
  }
  return images;
}

int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams) {
  if (Options.Help) {
    Streams.Out << FlashHelpText();
    return kExitWritten;
  }
  int failure = kExitWritten;
  auto images = ImagesForRuns(Options.ImageFile, Streams.Err, failure);
  if (!images) return failure;
  std::vector<std::optional<std::string>> problems;
  // Each port is checked before anything is decided, so one call names all the ports that cannot
  // be used, and problems[i] always belongs to Options.Ports[i].
  for (const auto& port : Options.Ports) problems.push_back(PortProblem(port));
  if (std::any_of(problems.begin(), problems.end(), [](const auto& p) { return p.has_value(); })) {
    // Nothing starts; a script still reads a result for every port it named.
    std::optional<TJsonReport> json;
    if (Options.Json) json.emplace(Streams.Out, Options.Ports);
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (problems[i]) Streams.Err << "quorlix: " << *problems[i] << '\n';
      if (!json) continue;
      TPortResult result;
      result.Text =
          problems[i] ? *problems[i] : Tr("CommandLine", "not started: another port named cannot be used");
      result.Outcome = TFlashOutcome::foFailed;
      result.ExitStatus = kExitFailed;
      json->Finished(i, result);
    }
    return kExitFailed;
  }
  std::ofstream trace;
  // Opening truncates the file, so it waits until images and ports have passed; a start refused
  // earlier leaves an existing trace as it was.
  if (Options.TraceFile) {
    trace.open(*Options.TraceFile, std::ios::out | std::ios::trunc);
    if (!trace) {
      Streams.Err << "quorlix: "
                  << Fill(Tr("CommandLine", "cannot write the trace file %1"), *Options.TraceFile) << '\n';
      return kExitUsage;
    }
  }

  // Records are written after each run, on the keeper's own thread.
  TRecordKeeper keeper(Options.Records);
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::unique_ptr<TFlashReport> report;
  if (Options.Json) {
    report = std::make_unique<TJsonReport>(Streams.Out, Options.Ports);
  } else {
    report = std::make_unique<TProgressBoard>(
        Streams.In, Streams.Out,
        TBoardSettings{Streams.Interactive, Options.Quiet, Streams.Interactive, Streams.Columns},
        Options.Ports);
  }
  // Each run works on its view, so views is declared first and destroyed last. The objects are
  // held by pointer, which keeps their addresses fixed while the vectors grow.
  std::vector<std::unique_ptr<TCliFlashView>> views;
  std::vector<std::unique_ptr<TFlashRun>> runs;
  // The vectors indexed by port get their full size here, because the callbacks write to them by
  // index and keep references to them.
  std::vector<Clock::time_point> startedAt(Options.Ports.size(), started);
  std::vector<bool> answered(Options.Ports.size(), false);
  std::vector<std::optional<TFlashAnswer>> answers(Options.Ports.size());
  std::vector<std::string> startedUtc(Options.Ports.size());
  std::vector<bool> alreadyCurrent(Options.Ports.size(), false);
  std::size_t finished = 0;
  // Starts as failed, so a port counts as written only after its end has been evaluated.
  std::vector<int> exitStatuses(Options.Ports.size(), kExitFailed);
  int status = kExitWritten;
  int signalled = 0;
  const bool severalPorts = Options.Ports.size() > 1;
  for (std::size_t i = 0; i < Options.Ports.size(); ++i) {
    const std::string& port = Options.Ports[i];
    views.push_back(std::make_unique<TCliFlashView>(port, i, Options, *report));
    runs.push_back(std::make_unique<TFlashRun>(*views.back(), *images, port));
    TFlashRun& run = *runs.back();
    views.back()->Attach(run);
    run.SetDial(Options.Dial);
    if (trace.is_open()) {
      // Entries of several ports mix in one file, so each line then starts with its port. The
      // flush after each entry hands it to the system at once, even if the program ends abruptly
      // later.
      run.KorvModemCom1().OnProtokollEntry = [&trace, port, severalPorts](const std::string& Entry) {
        if (severalPorts) trace << port << ' ';
        trace << Entry << '\n';
        trace.flush();
      };
    }
    run.OnAnswer = [&report, &answered, &answers, i](const TFlashAnswer& Answer) {
      answered[i] = true;
      answers[i] = Answer;
      report->Answered(i, Answer);
    };
    // The index is captured by value because the loop variable is gone when the run ends; the
    // other captures refer to locals of this function, which outlive the event loop.
    run.OnFinished = [&, i](TFlashOutcome Outcome) {
      TPortResult result =
          RunResult(*views[i], *runs[i], Outcome, answers[i], signalled, Options.RequireConfirmation,
                    std::chrono::duration<double>(Clock::now() - startedAt[i]).count());
      exitStatuses[i] = result.ExitStatus;
      alreadyCurrent[i] = result.AlreadyCurrent;
      const TRunFacts facts =
          RunFactsOf(Options.Ports[i], startedUtc[i], answers[i], Options.ImageFile, result);
      // The result is told once its record is kept (or spooled); the run
      // itself has ended and its port is closed.
      keeper.Keep(MakeFlashRecord(*runs[i], facts), [&, i, result](const TKeepResult& Kept) mutable {
        result.Record = RecordStateKey(Kept.State);
        if (!Kept.Problem.empty()) Streams.Err << "quorlix: " << Kept.Problem << '\n';
        report->Finished(i, result);
        status = WorseExitStatus(status, result.ExitStatus);
        // Counts kept records, not ended runs: with three ports the loop is left at the third
        // callback, when each result has been reported and status covers them all.
        if (++finished == runs.size()) QCoreApplication::exit(0);
      });
    };
  }
  TInterruptWatch interrupts([&](int Signal) {
    if (signalled != 0) return;
    // Set before the runs are abandoned, so that their OnFinished finds the signal and reports an
    // interrupt. Later signals are ignored, and the first one decides the exit status.
    signalled = Signal;
    for (auto& run : runs) run->Abandon();
  });
  // Starting is a loop of its own because a run may end inside FlashClick. By now runs has its
  // final size; if starting were part of the setup loop, the first of three ports failing at once
  // would give finished == runs.size() at 1. The start times are set before the click because the
  // end of the run reads them.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    startedAt[i] = Clock::now();
    startedUtc[i] = UtcNowText();
    report->Started(i);
    runs[i]->FlashClick(runs[i].get());
  }
  // Until a port's gateway answers, say which offer of the request is out.
  QTimer waiting;
  QObject::connect(&waiting, &QTimer::timeout, [&] {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      TFlashRun& run = *runs[i];
      // Skips ports that have answered and runs that have ended, so no waiting notice follows an
      // answer or a result.
      if (answered[i] || !run.Running()) continue;
      report->Waiting(i, run.RequestOffered(), TKorvProtokollCom::MaxConnectTries());
    }
  });
  waiting.start(100);
  // If each result came in during the starts, exit(0) was called with no loop running and had no
  // effect; entering exec() then would wait forever.
  if (finished < runs.size()) QCoreApplication::exec();
  waiting.stop();

  std::size_t written = 0;
  std::size_t maybeWritten = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // An already current gateway also has kExitWritten but was not written to. With one port
    // written, one already current and one failed, written is 1.
    written += exitStatuses[i] == kExitWritten && !alreadyCurrent[i] ? 1 : 0;
    // Counts only after an interrupt: the write command went out, but neither the outcome nor a
    // device result says how it ended.
    maybeWritten += signalled != 0 && runs[i]->Outcome() != TFlashOutcome::foWritten &&
                            runs[i]->WriteCommandSent() && !runs[i]->DeviceResult()
                        ? 1
                        : 0;
  }
  report->Summary(written, maybeWritten, runs.size(),
                  std::chrono::duration<double>(Clock::now() - started).count());
  // Components switch off before the trace file closes, so no entry is lost.
  runs.clear();
  // The signal decides even if some ports were written before it came: signal 15 returns 143.
  // Otherwise it is the worst status among the ports.
  return signalled != 0 ? 128 + signalled : status;
}

}  // namespace quorlix
