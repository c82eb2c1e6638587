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
#include "FlashRecording.h"
#include "FlashRun.h"
#include "KorvInterruptWatch.h"
#include "KorvNetworkPortName.h"
#include "RecordKeeper.h"
#include "RunSetup.h"

namespace quorlix {

int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams) {
  if (Options.Help) {
    Streams.Out << FlashHelpText();
    return kExitWritten;
  }
  const std::vector<std::string> shown = ShownNames(Options.Ports);
  auto loaded = ImagesForRuns(Options.ImageFile);
  if (const auto* problem = std::get_if<TProblem>(&loaded)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    // Nothing starts; a script still reads a result for every port it named.
    if (Options.Json) {
      TJsonReport json(Streams.Out, shown);
      for (std::size_t i = 0; i < shown.size(); ++i)
        json.Finished(i, UnusableImage(Options.Ports[i], *problem), RecordStateKey(TRecordState::rsOff));
    }
    return ExitStatusFor(*problem);
  }
  const TFirmwareImages& images = std::get<TFirmwareImages>(loaded);
  if (Options.Records.PasswordInUrl) Streams.Err << "quorlix: " << PasswordInUrlWarning() << '\n';
  // Records are written after each run, on the keeper's own thread.
  TRecordKeeper keeper(Options.Records);
  std::ofstream trace;
  if (Options.TraceFile) {
    trace.open(*Options.TraceFile, std::ios::out | std::ios::trunc);
    if (!trace) {
      Streams.Err << "quorlix: "
                  << Fill(Tr("CommandLine", "cannot write the trace file %1"), *Options.TraceFile) << '\n';
      return kExitUsage;
    }
  }

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::unique_ptr<TFlashReport> report;
  if (Options.Json) {
    report = std::make_unique<TJsonReport>(Streams.Out, shown);
  } else {
    report = std::make_unique<TProgressBoard>(
        Streams.In, Streams.Out,
        TBoardSettings{Streams.Interactive, Options.Quiet, Streams.Interactive, Streams.Columns},
        shown);
  }
  std::vector<std::unique_ptr<TCliFlashView>> views;
  std::vector<std::unique_ptr<TFlashRun>> runs;
  // A port that cannot be used ends as a run on it would have, alone; the
  // others run.
  std::vector<std::optional<TFlashResult>> results;
  for (const auto& port : Options.Ports) results.push_back(RefusedPort(port));
  std::size_t finished = 0;
  int status = kExitWritten;
  const auto ended = [&](std::size_t Port, TFlashResult Result) {
    NoteOfferedImage(Result, images, Options.ImageFile);
    // The result is told once its record is kept (or spooled).
    KeepRunRecord(keeper, Result, images, Options.ImageFile, [&, Port, Result](const TKeepResult& Kept) {
      if (!Kept.Problem.empty()) Streams.Err << "quorlix: " << Kept.Problem << '\n';
      results[Port] = Result;
      report->Finished(Port, Result, RecordStateKey(Kept.State));
      status = WorseExitStatus(status, Result.ExitStatus);
      if (++finished == runs.size()) QCoreApplication::exit(0);
    });
  };
  const bool severalPorts = Options.Ports.size() > 1;
  for (std::size_t i = 0; i < Options.Ports.size(); ++i) {
    const TPortAddress& port = Options.Ports[i];
    views.push_back(std::make_unique<TCliFlashView>(port, i, *report));
    runs.push_back(std::make_unique<TFlashRun>(*views.back(), images, port.Name));
    TFlashRun& run = *runs.back();
    views.back()->Attach(run);
    run.SetDial(Options.Dial);
    run.SetVersionPolicy(Options.Policy);
    run.SetRequireConfirmation(Options.RequireConfirmation);
    if (trace.is_open()) {
      run.KorvModemCom1().OnProtokollEntry = [&trace, port = shown[i], severalPorts](const std::string& Entry) {
        if (severalPorts) trace << port << ' ';
        trace << Entry << '\n';
        trace.flush();
      };
    }
    run.OnStarting = [&keeper, &run, &Options](const TFlashResult& Starting) {
      BeginRunRecord(keeper, Starting, run.Images(), Options.ImageFile);
    };
    run.OnAnswer = [&report, i](const TFlashAnswer& Answer) { report->Answered(i, Answer); };
    // The run has ended and its port is closed; it keeps its result.
    run.OnFinished = [&ended, i](const TFlashResult& Result) { ended(i, Result); };
  }
  // A signal stops the runs still going; a run that has ended keeps its
  // result, so its record, its JSON line and the exit status agree.
  TInterruptWatch interrupts([&](int Signal) {
    for (auto& run : runs) run->Interrupt(Signal);
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    report->Started(i);
    if (results[i])
      ended(i, *results[i]);
    else
      runs[i]->FlashClick(runs[i].get());
  }
  // Until a port's gateway answers, say which offer of the request is out.
  QTimer waiting;
  QObject::connect(&waiting, &QTimer::timeout, [&] {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      TFlashRun& run = *runs[i];
      if (run.Answered() || !run.Running()) continue;
      report->Waiting(i, run.RequestOffered(), TKorvProtokollCom::MaxConnectTries());
    }
  });
  waiting.start(100);
  if (finished < runs.size()) QCoreApplication::exec();
  waiting.stop();

  TRunTally tally;
  for (const auto& kept : results) {
    const TFlashResult& result = *kept;
    if (result.Outcome == TFlashOutcome::foWritten && result.ExitStatus == kExitWritten)
      ++tally.Written;
    else if (result.Outcome == TFlashOutcome::foAlreadyCurrent)
      ++tally.Current;
    else if (result.MaybeWritten())
      ++tally.MaybeWritten;
    else
      ++tally.Failed;
  }
  report->Summary(tally, std::chrono::duration<double>(Clock::now() - started).count());
  // Components switch off before the trace file closes, so no entry is lost.
  runs.clear();
  return status;
}

}  // namespace quorlix
