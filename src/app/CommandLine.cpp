/*
 * Takes the flash command from its arguments to the exit status. ParseFlashOptions yields options
 * or a usage error; RunFlashCommand then checks images, ports and the trace file before it starts
 * a run. The runs share one Qt event loop and one progress board, and report back through per-port
 * views and the OnFinished callback. That callback folds the outcomes into one status and leaves
 * the loop after the last run. A signal reaches the same loop through a pipe and makes the runs
 * end early.
 */
#include "CommandLine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "FirmwareImage.h"
#include "FlashRun.h"
#include "KorvSerialDevice.h"

namespace quorlix {

namespace {

// The size check comes first because the three-iterator std::equal reads B as far as A reaches.
// The casts keep a negative char out of std::tolower, which is undefined for it.
bool EqualIgnoringCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

// Message texts break lines with 0x0D; a terminal wants one line per result.
std::string OneLine(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\r', ' ');
  return Text;
}

}  // namespace

int ExitStatusFor(TFlashOutcome Outcome) {
  switch (Outcome) {
    case TFlashOutcome::foWritten:
      return kExitWritten;
    case TFlashOutcome::foTimeOut:
      return kExitTimeOut;
    case TFlashOutcome::foNotWritten:
      return kExitNotWritten;
    case TFlashOutcome::foNone:
    case TFlashOutcome::foDeviceError:
    case TFlashOutcome::foFailed:
      return kExitFailed;
  }
  // Reached for a value outside the enumerators. With no default label above, a compiler can warn
  // about an unhandled new outcome.
  return kExitFailed;
}

// Folds the ports' results into one status by severity, not by number: with the codes of the help
// text, 3 (cancelled) against 1 (failed) gives 1, and 2 against 3 gives 2. An unlisted status
// ranks 0 like success, and on a tie A stays.
int WorseExitStatus(int A, int B) {
  const auto rank = [](int Status) {
    switch (Status) {
      case kExitFailed:
        return 3;
      case kExitTimeOut:
        return 2;
      case kExitNotWritten:
        return 1;
      default:
        return 0;
    }
  };
  return rank(B) > rank(A) ? B : A;
}

namespace {

// Where every port's progress is drawn: one bar per port, redrawn in place on a
// terminal, a plain line per ten percent otherwise.
class TProgressBoard {
 public:
  TProgressBoard(std::ostream& Out, bool Live, bool Quiet, const std::vector<std::string>& Ports)
      : Out_(Out),
        Live_(Live && !Quiet),
        Quiet_(Quiet),
        Ports_(Ports),
        Percent_(Ports.size(), 0),
        Reported_(Ports.size(), -1) {
    for (const auto& port : Ports_) Width_ = std::max(Width_, port.size());
    DrawBars();
  }

  void Set(std::size_t Index, int Percent) {
    if (Quiet_ || Percent == Percent_[Index]) return;
    Percent_[Index] = Percent;
    // Off a terminal a line appears when the count of full tens rises: since -1 / 10 is 0, a first
    // 7 prints nothing, then 13 prints, 18 does not and 21 does.
    if (Live_) {
      Redraw(Index);
    } else if (Percent / 10 > Reported_[Index] / 10 || (Percent == 100 && Reported_[Index] != 100)) {
      Reported_[Index] = Percent;
      Out_ << Ports_[Index] << ": " << Percent << " %\n";
      Out_.flush();
    }
  }

  // Lines printed between bars go below them; the bars are drawn anew after.
  void Print(const std::string& Text) {
    Out_ << Text << '\n';
    DrawBars();
  }

  // A question whose answer the user types on the same line; the bars are
  // drawn anew below it once it is answered.
  void Ask(const std::string& Text) {
    Out_ << Text << ' ';
    Out_.flush();
  }

  void DrawBars() {
    if (Live_)
      for (std::size_t i = 0; i < Ports_.size(); ++i) Out_ << Line(i) << '\n';
    Out_.flush();
  }

 private:
  std::string Line(std::size_t Index) const {
    constexpr int kBarWidth = 40;
    // Rounds down, so 99 % gives 39 of 40 cells. The value has to stay within 0 to 100: 110 would
    // give 44 cells and a negative count of dots.
    const int filled = Percent_[Index] * kBarWidth / 100;
    std::ostringstream line;
    line << std::left << std::setw(static_cast<int>(Width_)) << Ports_[Index] << " ["
         << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] " << std::right
         << std::setw(3) << Percent_[Index] << " %";
    return line.str();
  }

  void Redraw(std::size_t Index) {
    // Counts from the cursor, which rests below the last bar: with 3 ports, index 0 is 3 lines up
    // and index 2 is 1 up. Text printed without a following DrawBars would shift the target.
    const std::size_t up = Ports_.size() - Index;
    Out_ << "\x1b[" << up << "A\r\x1b[2K" << Line(Index) << "\x1b[" << up << "B\r";
    Out_.flush();
  }

  std::ostream& Out_;
  bool Live_;
  bool Quiet_;
  std::vector<std::string> Ports_;
  std::vector<int> Percent_;
  std::vector<int> Reported_;
  std::size_t Width_ = 0;
};

// One port's view of the run: answers the confirmation from the options (or
// asks on a terminal), draws the progress, and keeps the closing message.
class TCliFlashView : public TFlashView {
 public:
  TCliFlashView(std::string Port, std::size_t Index, const TFlashOptions& Options, TCliStreams& Streams,
                TProgressBoard& Board)
      : Port_(std::move(Port)), Index_(Index), Options_(Options), Streams_(Streams), Board_(Board) {}

  void SetFlashEnabled(bool) override {}
  void SetPortEnabled(bool) override {}
  void SetProgress(int Percent) override {
    // The run resets the gauge to 0 when it ends; the board keeps the last value.
    if (Percent > 0) Board_.Set(Index_, Percent);
  }
  std::string PortText() const override { return Port_; }
  std::string DateinameText() const override { return kNoImageFileName; }
  void SetToSendCountCaption(const std::string&) override {}

  // Gives the run its yes or no. A fixed answer from the options wins even on a terminal;
  // otherwise a line is read from In, and a reply other than j, y or ok, in upper or lower case,
  // means no, as does an empty line.
  bool Confirm(const std::string& Text) override {
    switch (Options_.Answer) {
      case TConfirmAnswer::caYes:
        return true;
      case TConfirmAnswer::caNo:
        return false;
      case TConfirmAnswer::caAsk:
        break;
    }
    if (!Streams_.Interactive) return false;
    std::string question = Text;
    std::replace(question.begin(), question.end(), '\r', '\n');
    Board_.Ask(Port_ + ": " + question + " [j/N]");
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(Streams_.In, answer));
    if (!answered) Streams_.Out << '\n';
    Board_.DrawBars();
    return answered && (EqualIgnoringCase(answer, "j") || EqualIgnoringCase(answer, "y") ||
                        EqualIgnoringCase(answer, "ok"));
  }
  void ShowError(const std::string& Text) override { Result_ = Text; }
  void ShowMessage(const std::string& Text) override { Result_ = Text; }

  const std::string& Port() const { return Port_; }
  const std::string& Result() const { return Result_; }

 private:
  std::string Port_;
  std::size_t Index_;
  const TFlashOptions& Options_;
  TCliStreams& Streams_;
  TProgressBoard& Board_;
  std::string Result_;
};

// A port that names no terminal we could open fails before anything starts.
std::optional<std::string> PortProblem(const std::string& Port) {
  // stat follows links, so a link to a device passes. The check looks at the file type and does
  // not open the port; nullopt means no problem was found.
  const std::string path = ResolvePortPath(Port);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISCHR(info.st_mode)) return path + ": not a serial device";
  return std::nullopt;
}

// Ctrl-C or a TERM from the bench ends the runs through the event loop, so
// every port is switched off and its terminal settings restored.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void(int)> OnSignal) : OnSignal_(std::move(OnSignal)) {
    // Non-blocking, so the handler cannot hang on a full pipe and the read loop below stops once
    // the pipe is empty. If there is no pipe, the signals keep their former effect.
    if (::pipe2(Pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    WriteEnd = Pipe_[1];
    struct sigaction action {};
    // A handler may call only async-signal-safe functions, and write is one of them. The signal
    // number travels as one byte, and the real work happens later in the event loop.
    action.sa_handler = [](int Signal) {
      const unsigned char byte = static_cast<unsigned char>(Signal);
      [[maybe_unused]] const ssize_t n = ::write(WriteEnd, &byte, 1);
    };
    // Saves the earlier actions, SIGINT in slot 0 and SIGTERM in slot 1, for the destructor to put
    // back.
    for (const int signal : {SIGINT, SIGTERM})
      ::sigaction(signal, &action, &Previous_[signal == SIGINT ? 0 : 1]);
    Notifier_ = std::make_unique<QSocketNotifier>(Pipe_[0], QSocketNotifier::Read);
    QObject::connect(Notifier_.get(), &QSocketNotifier::activated, [this] {
      unsigned char byte = 0;
      while (::read(Pipe_[0], &byte, 1) == 1) OnSignal_(byte);
    });
  }
  ~TInterruptWatch() {
    // Negative means the constructor got no pipe and changed nothing. Otherwise the old handlers
    // return first, so that no signal can write to a closed descriptor.
    if (WriteEnd < 0) return;
    ::sigaction(SIGINT, &Previous_[0], nullptr);
    ::sigaction(SIGTERM, &Previous_[1], nullptr);
    Notifier_.reset();
    ::close(Pipe_[0]);
    ::close(Pipe_[1]);
    WriteEnd = -1;
  }
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  // Static because the handler is a plain function with no object to reach; this allows one live
  // watch at a time.
  static inline int WriteEnd = -1;
  std::function<void(int)> OnSignal_;
  int Pipe_[2] = {-1, -1};
  struct sigaction Previous_[2]{};
  std::unique_ptr<QSocketNotifier> Notifier_;
};

}  // namespace

std::variant<TFlashOptions, TUsageError> ParseFlashOptions(const std::vector<std::string>& Args) {
  TFlashOptions options;
  bool answered = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // Options that take a value accept "--opt VALUE" and "--opt=VALUE".
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Prefers the value after '='; otherwise it takes the next argument and moves i past it, so
    // the loop does not read it as an option. An empty value, as in --port=, is refused below.
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < Args.size()) return Args[++i];
      return std::nullopt;
    };
    if (name == "--port" || name == "--image" || name == "--trace") {
      const auto v = takeValue();
      if (!v || v->empty()) return TUsageError{name + " needs a value"};
      if (name == "--port") {
        // Compares both the typed names and the resolved paths, so COM1 and com1 clash, and so do
        // COM1 and /dev/ttyS0. Two runs on one line would disturb each other.
        for (const auto& port : options.Ports)
          if (EqualIgnoringCase(port, *v) || ResolvePortPath(port) == ResolvePortPath(*v))
            return TUsageError{"port given twice: " + *v};
        options.Ports.push_back(*v);
      } else if (name == "--image") {
        if (options.ImageFile) return TUsageError{"--image given twice"};
        options.ImageFile = *v;
      } else {
        if (options.TraceFile) return TUsageError{"--trace given twice"};
        options.TraceFile = *v;
      }
    } else if (value) {
      return TUsageError{"option " + name + " takes no value"};
    } else if (arg == "--yes" || arg == "-y" || arg == "--no" || arg == "-n") {
      const TConfirmAnswer answer =
          (arg == "--yes" || arg == "-y") ? TConfirmAnswer::caYes : TConfirmAnswer::caNo;
      // The flag is needed because Answer already has a value before any option is seen. Repeating
      // --yes is fine; --yes followed by --no is refused.
      if (answered && answer != options.Answer) return TUsageError{"--yes and --no exclude each other"};
      answered = true;
      options.Answer = answer;
    } else if (arg == "--quiet" || arg == "-q") {
      options.Quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else {
      return TUsageError{"unknown option: " + arg};
    }
  }
  if (!options.Help && options.Ports.empty()) return TUsageError{"missing --port"};
  return options;
}

std::string FlashHelpText() {
  return "usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]\n"
         "                     [--trace FILE] [--quiet]\n"
         "\n"
         "Flashes the gateway on every named port at once and prints each port's result.\n"
         "\n"
         "  --port DEV    serial port: COM1 (= /dev/ttyS0), /dev/ttyUSB0 or ttyUSB0; repeatable\n"
         "  --image FILE  flash this 131072-byte image for every controller variant\n"
         "  --yes         answer OK when the device's firmware is not older than the image\n"
         "  --no          answer Cancel to that question (the default without a terminal)\n"
         "  --trace FILE  write the communication log of every port to FILE as the run goes\n"
         "  --quiet       no progress, only the results and the summary\n"
         "  --help        this text\n"
         "\n"
         "Exit status: 0 every port written, 1 a device reported an error or a run failed,\n"
         "2 the guard timer ended a run, 3 a run was cancelled or left flash mode without\n"
         "writing, 64 usage error, 66 image file not readable. An interrupt (Ctrl-C) or TERM\n"
         "ends every run, closes its port and exits with 128 + the signal's number.\n"
         "\n"
         "Example:\n"
         "  quorlix flash --port /dev/ttyUSB0 --port /dev/ttyUSB1 --yes --trace flash.log\n";
}

int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams) {
  if (Options.Help) {
    Streams.Out << FlashHelpText();
    return kExitWritten;
  }
  auto images = LoadShippedImages();
  if (!images) {
    Streams.Err << "quorlix: the shipped firmware images are missing from the program\n";
    return kExitFailed;
  }
  if (Options.ImageFile) {
    if (const auto error = LoadImageFile(*Options.ImageFile, *images)) {
      Streams.Err << "quorlix: " << OneLine(error->Text()) << '\n';
      return kExitNoImage;
    }
  }
  for (const auto& port : Options.Ports) {
    if (const auto problem = PortProblem(port)) {
      Streams.Err << "quorlix: port " << port << " cannot be used: " << *problem << '\n';
      return kExitFailed;
    }
  }
  std::ofstream trace;
  if (Options.TraceFile) {
    trace.open(*Options.TraceFile, std::ios::out | std::ios::trunc);
    if (!trace) {
      Streams.Err << "quorlix: cannot write the trace file " << *Options.TraceFile << '\n';
      return kExitUsage;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  // The declaration order matters: board, then views, then runs, because a view refers to the
  // board and a run to its view, and locals are destroyed in reverse.
  TProgressBoard board(Streams.Out, Streams.Interactive, Options.Quiet, Options.Ports);
  std::vector<std::unique_ptr<TCliFlashView>> views;
  std::vector<std::unique_ptr<TFlashRun>> runs;
  std::size_t finished = 0;
  int status = kExitWritten;
  int signalled = 0;
  const bool severalPorts = Options.Ports.size() > 1;
  for (std::size_t i = 0; i < Options.Ports.size(); ++i) {
    const std::string& port = Options.Ports[i];
    views.push_back(std::make_unique<TCliFlashView>(port, i, Options, Streams, board));
    runs.push_back(std::make_unique<TFlashRun>(*views.back(), *images, port));
    TFlashRun& run = *runs.back();
    if (trace.is_open()) {
      run.KorvModemCom1().OnProtokollEntry = [&trace, port, severalPorts](const std::string& Entry) {
        if (severalPorts) trace << port << ' ';
        trace << Entry << '\n';
        // Flushed after each entry so the log can be followed during the run and survives an
        // abnormal end.
        trace.flush();
      };
    }
    // The index is captured by value since the loop variable is gone by the time the run ends; the
    // other locals live until the function returns.
    run.OnFinished = [&, i](TFlashOutcome Outcome) {
      const TCliFlashView& v = *views[i];
      const std::string result = !v.Result().empty() ? OneLine(v.Result())
                                 : signalled != 0 ? "abgebrochen (Signal " + std::to_string(signalled) + ")"
                                                  : "(keine Meldung)";
      board.Print(v.Port() + ": " + result);
      status = WorseExitStatus(status, ExitStatusFor(Outcome));
      if (++finished == runs.size()) QCoreApplication::exit(0);
    };
  }
  TInterruptWatch interrupts([&](int Signal) {
    // A second signal is ignored, as the runs are already ending. The number is stored before
    // Abandon so that a result printed from there can name the signal.
    if (signalled != 0) return;
    signalled = Signal;
    for (auto& run : runs) run->Abandon();
  });
  // Started in a loop of its own, once the vector is full: a run that ended at once while it was
  // being filled could match runs.size() too early.
  for (auto& run : runs) run->FlashClick(run.get());
  // Runs may all have finished inside FlashClick. An exit request made before exec has no effect,
  // so entering the loop then would wait forever.
  if (finished < runs.size()) QCoreApplication::exec();

  std::size_t written = 0;
  for (const auto& run : runs) written += run->Outcome() == TFlashOutcome::foWritten ? 1 : 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ostringstream summary;
  summary << std::fixed << std::setprecision(1) << written << " of " << runs.size() << " port"
          << (runs.size() == 1 ? "" : "s") << " flashed in " << seconds << " s";
  Streams.Out << summary.str() << '\n';
  Streams.Out.flush();
  // Components switch off before the trace file closes, so no entry is lost.
  runs.clear();
  // A signal overrides the ports' own result: SIGINT (2) gives 130, SIGTERM (15) gives 143.
  return signalled != 0 ? 128 + signalled : status;
}

}  // namespace quorlix
