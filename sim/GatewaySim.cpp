// The simulator's wiring and main loop: line, modem or network server, the
// 3964R device side, the faults and the gateway joined together, one log line
// per event, all driven from one poll().
#include "GatewaySim.h"
#include "KorvText.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace quorlix::sim {

namespace {

// The longest a due hang-up waits for the host to read what was already sent.
constexpr std::chrono::milliseconds kHangupDrainLimit{1000};
// A wake this much past its plan is the simulator held off the processor.
constexpr std::chrono::milliseconds kLateWake{50};
// The host's reading raises no event in the poll loop, so during that wait the simulator wakes at
// this interval to look again.
constexpr std::chrono::milliseconds kHangupDrainPoll{2};

// Names a write for the fault lines; whatever is not exactly one known control byte is called a
// telegram.
std::string ControlName(const TBytes& bytes) {
  if (bytes.size() == 1) {
    switch (bytes[0]) {
      case kStx:
        return "STX";
      case kDle:
        return "DLE";
      case kNak:
        return "NAK";
      default:
        break;
    }
  }
  return "telegram";
}

const char* SendOutcomeText(TSendOutcome outcome) {
  switch (outcome) {
    case TSendOutcome::Acknowledged:
      return "DLE";
    case TSendOutcome::Rejected:
      return "rejected";
    case TSendOutcome::NoAcknowledgement:
      return "no acknowledgement";
    case TSendOutcome::GivenUp:
      return "given up";
  }
  return "";
}

// Standard input ends the simulator only when it is something that can end:
// a pipe, a socket or a terminal. /dev/null (a background job's input) cannot.
bool StdinCanEnd() {
  // A descriptor that cannot be examined counts as one that cannot end. So does a regular file,
  // whose end would otherwise stop the simulator almost at once.
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDIN_FILENO);
}

}  // namespace

TGatewaySim::TGatewaySim(const TSimOptions& options)
    : Options_(options),
      Line_(options.Baud, options.ChunkMs),
      Device_(BenchDeviceOptions(options, 1)),
      Faults_(options.Faults, options.Seed) {
  // silent-after=0: not even the first telegram is answered.
  Silent_ = options.Faults.SilentAfter == 0u;
  // The callbacks capture this, so the object must stay at its address once wired.
  Wire();
  if (options.Modem) {
    Modem_ = std::make_unique<TSimModem>(options.ModemDial);
    WireModem();
  }
  if (options.Listen) {
    Net_ = std::make_unique<TSimNetwork>(*options.Listen);
    WireNetwork();
  }
  if (options.Devices) {
    Bench_ = std::make_unique<TSimBench>(*options.Devices, std::chrono::milliseconds(options.StayMs),
                                         std::chrono::milliseconds(options.AwayMs));
    WireBench();
  }
}

void TGatewaySim::WireModem() {
  Modem_->Log = [this](const std::string& line) { Log(line); };
  Modem_->OnAnswer = [this](const std::string& text, TSimTime at) {
    Line_.Queue(TBytes(text.begin(), text.end()), at);
  };
}

// Network bytes join the line's input stamped with the current time, so Process orders them
// against the deadlines just as it does bytes from the terminal.
void TGatewaySim::WireNetwork() {
  Net_->Log = [this](const std::string& line) { Log(line); };
  Net_->OnData = [this](const std::uint8_t* bytes, std::size_t count) {
    Line_.Arrive(bytes, count, TSimClock::now());
  };
  // Without a client the diversion must go, or output would still be handed to the network instead
  // of the terminal.
  Net_->OnClientGone = [this] {
    Line_.Divert = nullptr;
    if (Modem_) Modem_->HostGone();
  };
}

// Drops the outermost connection there is: a modem call, else a network client, else the terminal
// itself. Only the last sets HungUp_, after which Process discards input. HangupSpent_ makes the
// fault happen once; Received_ stays at or above the limit, so CountReceived would otherwise arm
// it again.
void TGatewaySim::HangUp(TSimTime now) {
  HangupSpent_ = true;
  const std::string fault = "fault hangup-after " + std::to_string(*Faults_.Settings().HangupAfter) + ": ";
  if (Modem_ && Modem_->Online()) {
    Log(fault + "the call drops");
    Modem_->CallDropped(now);
    return;
  }
  if (Net_ && Net_->Connected()) {
    Line_.DropInput();
    Net_->Drop(fault + "connection dropped");
    return;
  }
  HungUp_ = true;
  Log(fault + "terminal closed");
  Line_.Close();
}

// Prefix, text and line end go out from one buffer, so a line is normally a single write. An error
// ends the attempt silently: a log that nobody reads must not stop the simulation.
void TGatewaySim::Log(const std::string& line) const {
  const std::string text = (Bench_ ? Bench_->LogPrefix() : std::string()) + line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Joins the link to the faults, the gateway and the line. Answers are timed by EventTime_, the
// time of the byte or deadline being handled, not by the clock, so a late wake does not shift the
// protocol's own timing.
void TGatewaySim::Wire() {
  Link_.OnWrite = [this](const TBytes& bytes, TOutKind kind) { WriteOut(bytes, kind, EventTime_); };
  Link_.OutputIdleAt = [this] { return Line_.IdleAt(); };
  Link_.Listening = [this] {
    // A device about to hang up takes no further telegram.
    if (Silent_ || HangupDue_) Log(Silent_ ? "line STX ignored: silent" : "line STX ignored: hanging up");
    return !Silent_ && !HangupDue_;
  };
  // The status telegram takes its number from Sent_, the same counter that numbers the gateway's
  // answers.
  Link_.ConflictTelegram = [this]() -> std::optional<TOwnTelegram> {
    if (!Faults_.DrawConflict()) return std::nullopt;
    Log("fault conflict: host STX answered with STX");
    return TOwnTelegram{kStatusTelegram, std::to_string(++Sent_) + " Status"};
  };
  // Counting comes before the verdict, so rejected and unanswered telegrams count too, and a
  // repeat gets a new number. A fault that the count arms does not alter this verdict: with
  // silent-after=3 the third telegram can still get its DLE, and it is the next STX that is
  // ignored. Noack is drawn only when nak was not.
  Link_.OnJudge = [this](const TBytes& data) {
    CountReceived();
    const TPayloadInfo info = DescribePayload(data);
    const std::string head =
        "rx " + std::to_string(Received_) + " " + info.Kind + (info.Detail.empty() ? "" : " " + info.Detail);
    if (Faults_.DrawNak()) {
      Log(head + " -> NAK: fault nak");
      return TAckVerdict::Reject;
    }
    if (Faults_.DrawNoAck()) {
      Log(head + " -> silence: fault noack");
      return TAckVerdict::Silent;
    }
    return TAckVerdict::Accept;
  };
  Link_.OnTelegram = [this](const TBytes& data) {
    const TPayloadInfo info = DescribePayload(data);
    TDeviceReply reply = Device_.Handle(data);
    Log("rx " + std::to_string(Received_) + " " + info.Kind + (info.Detail.empty() ? "" : " " + info.Detail) +
        " -> DLE: " + reply.Outcome);
    // TakeRestart stands first so that the device's flag is cleared even when no restart time is
    // set.
    if (Device_.TakeRestart() && Options_.RestartMs > 0) RestartDue_ = true;
    if (Bench_) BenchAfterTelegram();
    if (reply.Answer) {
      reply.Answer->Label = std::to_string(++Sent_) + " " + reply.Answer->Label;
      Link_.Send(std::move(*reply.Answer), EventTime_);
    }
  };
  Link_.OnReceiveFailed = [this](const std::string& reason, bool nakSent) {
    // An STX with nothing behind it (a host asking whether a gateway is
    // there) is no telegram: the faults that count telegrams skip it.
    if (reason == "no telegram after DLE") {
      Log("rx STX alone -> " + std::string(nakSent ? "NAK" : "silence") + ": " + reason);
      return;
    }
    // A spoiled telegram moves the counted faults forward just as a valid one does.
    CountReceived();
    Log("rx " + std::to_string(Received_) + " spoiled -> " + (nakSent ? "NAK" : "silence") + ": " + reason);
  };
  Link_.OnSendReport = [this](const TOwnTelegram& telegram, TSendOutcome outcome, int attempt) {
    Log("tx " + telegram.Label + " -> " + SendOutcomeText(outcome) + " (attempt " + std::to_string(attempt) +
        ")");
    // The restart begins only once the host has acknowledged the end answer; until then the link
    // must stay able to repeat it. The label starts with a number, as in "12 EndAnswer", hence the
    // test of its end.
    if (RestartDue_ && telegram.Label.ends_with("EndAnswer") && outcome == TSendOutcome::Acknowledged) {
      RestartDue_ = false;
      RestartUntil_ = EventTime_ + std::chrono::milliseconds(Options_.RestartMs);
      Log("restarting: silent for " + std::to_string(Options_.RestartMs) + " ms");
    }
  };
}

// Advances the telegram count and arms what depends on it. Silence takes effect at the next STX,
// while a hang-up or stall is only marked as due here and carried out by Process.
void TGatewaySim::CountReceived() {
  ++Received_;
  const TSimFaultSettings& f = Faults_.Settings();
  if (f.SilentAfter && !Silent_ && Received_ >= *f.SilentAfter) {
    Silent_ = true;
    Log("fault silent-after " + std::to_string(*f.SilentAfter) + ": the host is ignored from now on");
  }
  // The comparison is "at least", so the two flags are what keep a hang-up from being armed again
  // while it is pending or after it is done.
  if (f.HangupAfter && !HangupDue_ && !HangupSpent_ && Received_ >= *f.HangupAfter) HangupDue_ = true;
  // The count rises by one at a time, so equality hits this stall once. On that telegram no random
  // stall is drawn.
  if (f.StallAfter && Received_ == *f.StallAfter) {
    StallDue_ = std::chrono::milliseconds(f.StallAfterMs);
  } else if (Faults_.DrawStall()) {
    StallDue_ = std::chrono::milliseconds(f.StallRandomMs);
  }
}

// Takes its own copy of the bytes, so faults change what goes on the line but not the telegram the
// link may send again. The flip comes before the stray byte because its index counts in the bytes
// as the link wrote them.
void TGatewaySim::WriteOut(TBytes bytes, TOutKind kind, TSimTime at) {
  if (Modem_ && !Modem_->Online()) {
    // Without a call nobody hears the device.
    Log("modem: no call, device output dropped");
    return;
  }
  const std::string name = kind == TOutKind::Telegram ? std::string("telegram") : ControlName(bytes);
  if (std::optional<TBitFlip> flip = Faults_.DrawCorrupt(bytes.size())) {
    const std::uint8_t before = bytes[flip->Index];
    // Flips one bit: bit 0 of a DLE turns 10 into 11.
    bytes[flip->Index] = static_cast<std::uint8_t>(before ^ (1u << flip->Bit));
    char text[96];
    std::snprintf(text, sizeof text, "fault corrupt: %s byte %zu bit %d, %02X -> %02X", name.c_str(),
                  flip->Index, flip->Bit, before, bytes[flip->Index]);
    Log(text);
  }
  if (std::optional<TStrayByte> stray = Faults_.DrawNoise(bytes.size())) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(stray->Position), stray->Value);
    char text[96];
    std::snprintf(text, sizeof text, "fault noise: %s, stray %02X at %zu", name.c_str(), stray->Value,
                  stray->Position);
    Log(text);
  }
  // Sends the telegram in two parts with a pause: seven bytes go as three and four. IdleAt() must
  // be asked after the first part is queued, so that the pause counts from the end of that part.
  // Control bytes are not split.
  if (kind == TOutKind::Telegram && Options_.SplitMs > 0 && bytes.size() > 1) {
    const auto half = bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2);
    Line_.Queue(TBytes(bytes.begin(), half), at);
    Line_.Queue(TBytes(half, bytes.end()), Line_.IdleAt() + std::chrono::milliseconds(Options_.SplitMs));
    return;
  }
  Line_.Queue(bytes, at);
}

// Passes on the current state each time Process gets this far, not just changes. The other raised
// lines keep their value: with a presence bit of 0x80 the host sees B0 while the gateway is there
// and 30 when it is gone.
void TGatewaySim::ShowPresence() {
  if (!Net_ || !Options_.PresenceLine) return;
  // Taken away, or gone silent as a gateway pulled from its socket does.
  const bool present = (!Bench_ || Bench_->Present()) && !Silent_;
  constexpr std::uint8_t kLinesUp = 0x30;
  const std::uint8_t line = *Options_.PresenceLine;
  Net_->SetModemLines(present ? kLinesUp | line : kLinesUp & ~line);
}

// Each turn handles one due event. At equal times the modem and the bench go before the link's
// deadline, and that deadline before input: a byte that arrives exactly at the deadline is too
// late. A stall armed by a telegram ends the loop, so later bytes stay queued until it is over.
void TGatewaySim::Process(TSimTime now) {
  // Bytes and deadlines are handled in the order of their own times, which may
  // lie a little in the past when the loop woke late.
  while (!StallDue_) {
    const std::optional<TSimTime> input = Line_.NextInputDue();
    const std::optional<TSimTime> deadline = Link_.Deadline();
    const std::optional<TSimTime> modemDeadline = Modem_ ? Modem_->Deadline() : std::nullopt;
    const bool inputReady = input && *input <= now;
    const bool deadlineReady = deadline && *deadline <= now;
    if (modemDeadline && *modemDeadline <= now && (!inputReady || *modemDeadline <= *input) &&
        (!deadlineReady || *modemDeadline <= *deadline)) {
      // Given the planned time rather than now, so that a late wake does not stretch what the
      // modem times from it.
      Modem_->Tick(*modemDeadline);
      continue;
    }
    if (const std::optional<TSimTime> benchDue = BenchDue(); benchDue && *benchDue <= now &&
                                                             (!inputReady || *benchDue <= *input) &&
                                                             (!deadlineReady || *benchDue <= *deadline)) {
      // Bytes missed so far are logged before the bench moves on, which may change the gateway
      // that log lines are prefixed with.
      LogDropped();
      // A gateway whose link was busy at its deadline goes once the link is quiet.
      Bench_->Tick(std::max(*benchDue, EventTime_));
      continue;
    }
    if (deadlineReady && (!inputReady || *deadline <= *input)) {
      if (inputReady && WokeLate_) {
        // Say so before the deadline judges the host for it.
        Log("held up: woke " + std::to_string(WokeLate_->count()) +
            " ms late; input read now may have come before the deadline it misses");
        // Cleared so that one late wake is reported once, however many deadlines follow in this
        // pass.
        WokeLate_.reset();
      }
      // Set before the tick, because OnWrite stamps whatever the tick sends with EventTime_.
      EventTime_ = *deadline;
      Link_.Tick(*deadline);
      continue;
    }
    if (!inputReady) break;
    std::uint8_t byte = 0;
    TSimTime at{};
    if (!Line_.TakeArrived(now, byte, at)) break;
    // After the terminal is closed, remaining input is still taken from the queue but goes
    // nowhere.
    if (HungUp_) continue;
    // A false result keeps the byte from the link.
    if (Modem_ && !Modem_->FromHost(byte, at)) continue;
    // Judged by the byte's arrival, not by now: a byte that came during the restart stays unheard
    // even when it is read after the end. With a bench, this applies only while a gateway is
    // present.
    if (RestartUntil_ && at < *RestartUntil_ && (!Bench_ || Bench_->Present())) {
      ++RestartDropped_;
      continue;
    }
    // The end of a restart is noticed at the first byte that arrives after it, so this line may be
    // logged well after the time ran out. The exchange also zeroes the count for the next restart.
    if (RestartUntil_ && at >= *RestartUntil_) {
      RestartUntil_.reset();
      Log("restarted, answers again (" + std::to_string(std::exchange(RestartDropped_, 0)) +
          " bytes unheard while restarting)");
    }
    // No gateway is in place to hear the byte. It is collected so that a run of them can be logged
    // together, not one by one.
    if (Bench_ && !Bench_->Present()) {
      Dropped_.push_back(byte);
      continue;
    }
    EventTime_ = at;
    Link_.Receive(byte, at);
  }
  // Comes after the loop, so that bytes dropped in this pass are reported before it ends.
  LogDropped();
  // Before the stall check below, so output already due gets its chance to leave before the device
  // falls still.
  Line_.Flush(now);
  ShowPresence();
  if (StallDue_) {
    // Measured from now, not from the telegram's own time, so a late wake does not shorten the
    // stall.
    StallUntil_ = now + *StallDue_;
    Log("fault stall: neither reading nor answering for " + std::to_string(StallDue_->count()) + " ms");
    StallDue_.reset();
    return;
  }
  // A due hang-up waits until the link is idle, no telegram of its own is queued and no output is
  // pending, so the exchange that armed it can finish.
  if (HangupDue_ && !HungUp_ && Link_.Quiet() && !Line_.NextOutputDue()) {
    // Hanging up discards what the host has not read yet, so let it take the
    // last acknowledgement first (unless it never reads again).
    if (!HangupWaitSince_) HangupWaitSince_ = now;
    // Applies to the terminal only; with a network client the output is diverted. If the host has
    // still not read everything after 1000 ms, the hang-up goes ahead.
    if (!Line_.Divert && Line_.UnreadByHost() > 0 && now - *HangupWaitSince_ < kHangupDrainLimit) return;
    HangupWaitSince_.reset();
    HangupDue_ = false;
    HangUp(now);
  }
}

// Gives the earliest time at which something falls due, or nothing, in which case the poll waits
// for a descriptor alone. The time may lie in the past; Run then does not wait.
std::optional<TSimTime> TGatewaySim::NextWake() const {
  // During a stall Process is not run, so any other deadline would only wake the loop for nothing,
  // over and over once it had passed.
  if (StallUntil_) return StallUntil_;
  std::optional<TSimTime> wake;
  auto consider = [&wake](std::optional<TSimTime> t) {
    if (t && (!wake || *t < *wake)) wake = t;
  };
  consider(Link_.Deadline());
  if (Modem_) consider(Modem_->Deadline());
  consider(BenchDue());
  consider(Line_.NextInputWake());
  // While the terminal takes no more, overdue output would make the loop spin; Run watches for
  // POLLOUT instead.
  if (!Line_.Blocked()) consider(Line_.NextOutputDue());
  if (HangupWaitSince_ && !HungUp_) consider(TSimClock::now() + kHangupDrainPoll);
  return wake;
}

// Returns 1 when the terminal, its link or the network cannot be opened, and 0 after the main loop
// ends, whatever ended it.
int TGatewaySim::Run() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  // The signals must be blocked, or their default action would end the process before the signalfd
  // could deliver them to the poll loop.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  // Writing to a closed pipe or socket then fails with an error instead of ending the process; Log
  // relies on this for standard error.
  signal(SIGPIPE, SIG_IGN);

  if (std::string failure = Line_.Open(TSimClock::now()); !failure.empty()) {
    std::fprintf(stderr, "gateway-sim: %s\n",
                 Fill(Tr("GatewaySim", "cannot open a pseudo-terminal: %1"), failure).c_str());
    return 1;
  }
  if (!Options_.Link.empty()) {
    if (std::string failure = Line_.MakeLink(Options_.Link); !failure.empty()) {
      std::fprintf(stderr, "gateway-sim: %s\n", failure.c_str());
      return 1;
    }
  }
  // Standard output carries the terminal's path on its first line and, when listening, the URL on
  // the second; log lines go to standard error.
  std::printf("%s\n", Line_.DevicePath().c_str());
  if (Net_) {
    if (std::string failure = Net_->Open(); !failure.empty()) {
      std::fprintf(stderr, "gateway-sim: %s\n", failure.c_str());
      return 1;
    }
    const std::string url =
        std::string(Net_->Address().Rfc2217 ? "rfc2217" : "tcp") + "://" +
        (Net_->Address().Host.find(':') != std::string::npos ? "[" + Net_->Address().Host + "]"
                                                             : Net_->Address().Host) +
        ":" + std::to_string(Net_->BoundPort());
    std::printf("%s\n", url.c_str());
    Log("listening on " + url);
  }
  // Standard output into a pipe is buffered in blocks, so without this a program waiting for the
  // path would not see it.
  std::fflush(stdout);

  char faults[160];
  const TSimFaultSettings& f = Options_.Faults;
  std::snprintf(faults, sizeof faults, "nak=%g noack=%g corrupt=%g noise=%g conflict=%g", f.NakProbability,
                f.NoAckProbability, f.CorruptProbability, f.NoiseProbability, f.ConflictProbability);
  Log("gateway-sim on " + Line_.DevicePath() + ": variant " + std::to_string(Options_.Variant) +
      ", version " + std::to_string(Options_.VersionMajor) + "." + std::to_string(Options_.VersionMinor) +
      ", baud " + std::to_string(Options_.Baud) + ", chunk " + std::to_string(Options_.ChunkMs) +
      " ms, split " + std::to_string(Options_.SplitMs) + " ms, faults " + faults +
      (f.SilentAfter ? " silent-after=" + std::to_string(*f.SilentAfter) : std::string()) +
      (f.HangupAfter ? " hangup-after=" + std::to_string(*f.HangupAfter) : std::string()) +
      (f.StallAfter ? " stall=" + std::to_string(f.StallAfterMs) + "@" + std::to_string(*f.StallAfter)
                    : std::string()) +
      (f.StallProbability > 0
           ? " stall=" + std::to_string(f.StallProbability) + ":" + std::to_string(f.StallRandomMs)
           : std::string()) +
      ", seed " + std::to_string(Options_.Seed) + BenchDescription());

  const bool watchStdin = StdinCanEnd();
  for (;;) {
    // Six is the most one round can need: listener, client, terminal, watch, standard input and
    // signals. A further descriptor needs a larger array.
    pollfd fds[6];
    nfds_t count = 0;
    // Rebuilt each round; -1 means not polled this time, and the checks after the poll depend on
    // it.
    int masterIndex = -1, watchIndex = -1, stdinIndex = -1, signalIndex = -1, listenIndex = -1,
        clientIndex = -1;
    // Checked before the descriptors are gathered, so the terminal is polled again in this same
    // round.
    if (StallUntil_ && TSimClock::now() >= *StallUntil_) {
      StallUntil_.reset();
      Log("fault stall: reading again");
    }
    if (Net_) {
      listenIndex = static_cast<int>(count);
      fds[count++] = {Net_->ListenFd(), POLLIN, 0};
      if (Net_->Connected()) {
        clientIndex = static_cast<int>(count);
        // POLLOUT is asked for only while data waits; a socket is writable most of the time and
        // would wake the loop without end.
        fds[count++] = {Net_->ClientFd(), static_cast<short>(POLLIN | (Net_->WantsToWrite() ? POLLOUT : 0)),
                        0};
      }
    }
    // A stalled device leaves the host's bytes in the terminal.
    if (Line_.IsOpen() && !StallUntil_) {
      masterIndex = static_cast<int>(count);
      fds[count++] = {Line_.MasterFd(), static_cast<short>(POLLIN | (Line_.Blocked() ? POLLOUT : 0)), 0};
      if (Line_.WatchFd() >= 0) {
        watchIndex = static_cast<int>(count);
        fds[count++] = {Line_.WatchFd(), POLLIN, 0};
      }
    }
    if (watchStdin) {
      stdinIndex = static_cast<int>(count);
      fds[count++] = {STDIN_FILENO, POLLIN, 0};
    }
    if (signals >= 0) {
      signalIndex = static_cast<int>(count);
      fds[count++] = {signals, POLLIN, 0};
    }

    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    const std::optional<TSimTime> wake = NextWake();
    if (wake) {
      // A wake already past becomes zero, since ppoll() refuses a negative time. A wait of 1.5 s
      // splits into 1 s and 500000000 ns.
      const auto wait =
          std::max(std::chrono::nanoseconds(0),
                   std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - TSimClock::now()));
      timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
      timeoutPtr = &timeout;
    }
    const int ready = ppoll(fds, count, timeoutPtr, nullptr);
    // An interrupted poll is no failure: the revents are still the zeros set above, so the round
    // goes on to Process and the next poll.
    if (ready < 0 && errno != EINTR) {
      Log("poll failed, stopping");
      break;
    }
    // One reading of the clock serves the whole round, so reading the terminal and Process agree
    // on what is due.
    const TSimTime now = TSimClock::now();
    WokeLate_.reset();
    // Compared with the planned wake: 60 ms past it is reported, 50 ms is not. A round without a
    // plan cannot be late.
    if (wake && now - *wake > kLateWake)
      WokeLate_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - *wake);

    if (signalIndex >= 0 && (fds[signalIndex].revents & POLLIN)) {
      Log("stopped by signal");
      break;
    }
    if (stdinIndex >= 0 && fds[stdinIndex].revents != 0) {
      char discard[256];
      // The input itself has no meaning and is thrown away. End of file or a real error stops the
      // simulator; a read that merely has nothing to give does not.
      const ssize_t n = read(STDIN_FILENO, discard, sizeof discard);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Log("standard input closed, stopping");
        break;
      }
    }
    // HandleWatch() stands before the modem test so that it runs without a modem too. While a
    // network client is connected, the client is the modem's host, so the terminal's side does not
    // count.
    if (watchIndex >= 0 && (fds[watchIndex].revents & POLLIN) && Line_.HandleWatch() && Modem_ &&
        !Line_.Divert)
      Modem_->HostGone();
    if (clientIndex >= 0 && (fds[clientIndex].revents & POLLOUT)) Net_->HandleWritable();
    if (clientIndex >= 0 && (fds[clientIndex].revents & (POLLIN | POLLHUP | POLLERR))) Net_->HandleReadable();
    if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) {
      // Output is diverted only when this accept made the connection; if a client was already
      // there, its diversion stays in place.
      const bool had = Net_->Connected();
      Net_->HandleAccept();
      if (!had && Net_->Connected())
        Line_.Divert = [this](const std::uint8_t* bytes, std::size_t count) { Net_->Send(bytes, count); };
    }
    if (masterIndex >= 0 && (fds[masterIndex].revents & POLLIN)) Line_.ReadAvailable(now);
    // With POLLIN also set, the data is read first and the failure is left to a later round.
    if (masterIndex >= 0 && (fds[masterIndex].revents & (POLLERR | POLLNVAL)) &&
        !(fds[masterIndex].revents & POLLIN)) {
      // Cannot happen while we hold the device end ourselves; never spin on it.
      Log("terminal failed, closed");
      Line_.Close();
      HungUp_ = true;
    }
    // Runs after each poll, also when no descriptor was ready, because deadlines and timed output
    // show up only as an expired wait.
    if (!StallUntil_) Process(now);
  }
  Line_.Close();
  if (signals >= 0) close(signals);
  return 0;
}

}  // namespace quorlix::sim
