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
#include "RecordKeeper.h"
#include "RefusedPorts.h"
#include "RunSetup.h"

namespace quorlix {

int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams) {
  if (Options.Help) {
    Streams.Out << FlashHelpText();
    return kExitWritten;
  }
  auto loaded = ImagesForRuns(Options.ImageFile);
  if (const auto* problem = std::get_if<TProblem>(&loaded)) {
    Streams.Err << "quorlix: " << problem->Text << '\n';
    return ExitStatusFor(*problem);
  }
  const TFirmwareImages& images = std::get<TFirmwareImages>(loaded);
  // Records are written after each run, on the keeper's own thread.
  TRecordKeeper keeper(Options.Records);
  if (RefusePorts(Options.Ports, images, Options.ImageFile, keeper, Options.Json, Streams.Out, Streams.Err))
    return kExitFailed;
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
    report = std::make_unique<TJsonReport>(Streams.Out, Options.Ports);
  } else {
    report = std::make_unique<TProgressBoard>(
        Streams.In, Streams.Out,
        TBoardSettings{Streams.Interactive, Options.Quiet, Streams.Interactive, Streams.Columns},
        Options.Ports);
  }
  std::vector<std::unique_ptr<TCliFlashView>> views;
  std::vector<std::unique_ptr<TFlashRun>> runs;
  std::size_t finished = 0;
  int status = kExitWritten;
  const bool severalPorts = Options.Ports.size() > 1;
  for (std::size_t i = 0; i < Options.Ports.size(); ++i) {
    const std::string& port = Options.Ports[i];
    views.push_back(std::make_unique<TCliFlashView>(port, i, *report));
    runs.push_back(std::make_unique<TFlashRun>(*views.back(), images, port));
    TFlashRun& run = *runs.back();
    views.back()->Attach(run);
    run.SetDial(Options.Dial);
    run.SetVersionPolicy(Options.Policy);
    run.SetRequireConfirmation(Options.RequireConfirmation);
    if (trace.is_open()) {
      run.KorvModemCom1().OnProtokollEntry = [&trace, port, severalPorts](const std::string& Entry) {
        if (severalPorts) trace << port << ' ';
        trace << Entry << '\n';
        trace.flush();
      };
    }
    run.OnStarting = [&keeper, &run, &Options](const TFlashResult& Starting) {
      BeginRunRecord(keeper, Starting, run.Images(), Options.ImageFile);
    };
    run.OnAnswer = [&report, i](const TFlashAnswer& Answer) { report->Answered(i, Answer); };
    run.OnFinished = [&, i](const TFlashResult& Result) {
      // The result is told once its record is kept (or spooled); the run
      // itself has ended and its port is closed, and keeps its result.
      KeepRunRecord(keeper, Result, runs[i]->Images(), Options.ImageFile, [&, i](const TKeepResult& Kept) {
        if (!Kept.Problem.empty()) Streams.Err << "quorlix: " << Kept.Problem << '\n';
        report->Finished(i, runs[i]->Result(), RecordStateKey(Kept.State));
        status = WorseExitStatus(status, runs[i]->Result().ExitStatus);
        if (++finished == runs.size()) QCoreApplication::exit(0);
      });
    };
  }
  // A signal stops the runs still going; a run that has ended keeps its
  // result, so its record, its JSON line and the exit status agree.
  TInterruptWatch interrupts([&](int Signal) {
    for (auto& run : runs) run->Interrupt(Signal);
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    report->Started(i);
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

  std::size_t written = 0;
  std::size_t maybeWritten = 0;
  for (const auto& run : runs) {
    const TFlashResult& result = run->Result();
    written += result.Outcome == TFlashOutcome::foWritten && result.ExitStatus == kExitWritten ? 1 : 0;
    maybeWritten += result.MaybeWritten() ? 1 : 0;
  }
  report->Summary(written, maybeWritten, runs.size(),
                  std::chrono::duration<double>(Clock::now() - started).count());
  // Components switch off before the trace file closes, so no entry is lost.
  runs.clear();
  return status;
}

}  // namespace quorlix
