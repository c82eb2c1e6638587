// The campaign run's loop: claims on the store's own thread (so a slow or
// restarting database never stalls the flash runs sharing the event loop),
// flash runs with --if-older, claims renewed while they go, each attempt's
// record kept and its end told to the store, a clean stop on an interrupt.
#include "CampaignRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "CampaignStore.h"
#include "FlashRecording.h"
#include "FlashRun.h"
#include "KorvInterruptWatch.h"
#include "KorvMainThread.h"
#include "RecordKeeper.h"

namespace quorlix {

namespace {

// Runs store jobs one after the other on a thread that owns the store's
// connection; each job's answer runs on the main thread.
class TStoreWorker {
 public:
  using TJob = std::function<std::function<void()>(TCampaignStore&)>;

  // The thread builds and opens the store itself, so the connection is used on that thread alone.
  // It holds its own reference to the shared state, as do the posted answers, which may run after
  // the worker is gone.
  explicit TStoreWorker(TRecordsTarget Target) : Shared_(std::make_shared<TShared>()) {
    Shared_->Thread = std::thread([Shared = Shared_, Target = std::move(Target)] {
      TCampaignStore store(Target);
      // A store that does not open now is tried again by each job.
      (void)store.Open();
      std::unique_lock lock(Shared->Mutex);
      for (;;) {
        Shared->Wake.wait(lock, [&] { return Shared->Stop || !Shared->Jobs.empty(); });
        // The wait ends on a job or on Stop, so an empty queue here means Stop.
        if (Shared->Jobs.empty()) return;
        TJob job = std::move(Shared->Jobs.front());
        Shared->Jobs.pop_front();
        // Unlocked while the job runs, so that Do() on the main thread does not wait for a slow
        // database.
        lock.unlock();
        std::function<void()> answer = job(store);
        // An answer may still sit in the main thread's queue when the worker is destroyed; Alive
        // then keeps it from touching an owner that is gone.
        PostToMainThread([Shared, answer = std::move(answer)] {
          if (Shared->Alive) answer();
        });
        lock.lock();
      }
    });
  }
  // Must run on the main thread, because it clears Alive. Jobs not yet started are dropped, and
  // join waits for the one in hand, so a slow store call delays the destructor.
  ~TStoreWorker() {
    {
      std::lock_guard lock(Shared_->Mutex);
      Shared_->Stop = true;
      Shared_->Alive = false;
      Shared_->Jobs.clear();
    }
    Shared_->Wake.notify_all();
    Shared_->Thread.join();
  }
  TStoreWorker(const TStoreWorker&) = delete;
  TStoreWorker& operator=(const TStoreWorker&) = delete;

  // Jobs run in the order they are queued, which the runner relies on. The job itself runs on the
  // store's thread and must work on copies; only the function it returns may touch the caller's
  // state.
  void Do(TJob Job) {
    std::lock_guard lock(Shared_->Mutex);
    Shared_->Jobs.push_back(std::move(Job));
    Shared_->Wake.notify_all();
  }

 private:
  struct TShared {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<TJob> Jobs;
    bool Stop = false;
    // Read on the main thread only, where it is also cleared.
    bool Alive = true;
    std::thread Thread;
  };
  std::shared_ptr<TShared> Shared_;
};

// The flash runs ask nothing (--if-older) and show no progress: the campaign
// tells each gateway's end.
class TQuietReport : public TFlashReport {
 public:
  void Started(std::size_t) override {}
  void Waiting(std::size_t, int, int) override {}
  void Answered(std::size_t, const TFlashAnswer&) override {}
  void Progress(std::size_t, int, std::uint32_t, std::uint32_t) override {}
  void Finished(std::size_t, const TFlashResult&, const std::string&) override {}
  void Summary(const TRunTally&, double) override {}
  std::optional<std::string> Ask(std::size_t, const std::string&) override { return std::nullopt; }
};

// One claimed gateway and its flash. Ended is set when the run ends, but the slot stays until the
// store has been told, because the answers under way hold a pointer to it. Run is built on View,
// so it is declared after it and destroyed before it.
struct TSlot {
  TCampaignGateway Gateway;
  std::unique_ptr<TCliFlashView> View;
  std::unique_ptr<TFlashRun> Run;
  bool Ended = false;
};

// Keeps up to Options_.Jobs flashes going, with all its state on the main thread. Pump asks for
// claims, Claimed takes the answer and Start begins a flash; Finished keeps the record and
// EndAttempt tells the store, after which Told reports the end and drops the slot. Each step calls
// Pump or MaybeExit again, and MaybeExit ends the event loop once nothing is left under way.
class TCampaignRunner {
 public:
  TCampaignRunner(const TCampaignRunOptions& Options, TCliStreams Streams, TCampaign Campaign,
                  TFirmwareImages Images)
      : Options_(Options),
        Streams_(Streams),
        Campaign_(std::move(Campaign)),
        Images_(std::move(Images)),
        Worker_(Options.Records),
        Keeper_(Options.Records) {}

  int Run() {
    TInterruptWatch interrupts([this](int Signal) { Interrupt(Signal); });
    // Renewals come at a quarter of the lease but at least 200 ms apart: a lease of 60000 ms is
    // renewed every 15000 ms, one of 400 ms every 200 ms.
    QTimer renew;
    // Well inside the lease, so one missed renewal costs nothing.
    renew.setInterval(static_cast<int>(std::max<std::int64_t>(Campaign_.Settings.LeaseMs / 4, 200)));
    QObject::connect(&renew, &QTimer::timeout, [this] { RenewClaims(); });
    renew.start();
    Poll_.setSingleShot(true);
    QObject::connect(&Poll_, &QTimer::timeout, [this] { Pump(); });
    // The first Pump waits for the event loop, because it may end in QCoreApplication::exit, which
    // has no effect before exec. With the window closed at the start, a direct call would leave
    // exec running for good.
    QTimer::singleShot(0, [this] { Pump(); });
    QCoreApplication::exec();
    renew.stop();
    Poll_.stop();
    return Conclude();
  }

 private:
  void Say(const QJsonObject& Json, const std::string& Text) {
    if (Options_.Json)
      Streams_.Out << QJsonDocument(Json).toJson(QJsonDocument::Compact).toStdString() << '\n';
    else
      Streams_.Out << Text << '\n';
    // Flushed line by line, so that a reader on a pipe sees each event as it happens.
    Streams_.Out.flush();
  }

  void Interrupt(int Signal) {
    // The first signal decides the exit status; later ones are still passed on to the runs.
    if (Signal_ == 0) Signal_ = Signal;
    Poll_.stop();
    // A run that ends inside this call does not upset the loop, since slots are erased only from a
    // timer on a later turn.
    for (auto& slot : Slots_)
      if (!slot->Ended) slot->Run->Interrupt(Signal);
    MaybeExit();
  }

  bool Stopping() const { return Signal_ != 0; }

  void MaybeExit() {
    // Slots_ also holds ended flashes whose end the store has not taken yet, so the loop cannot
    // exit before they are told or given up.
    if (!Slots_.empty() || Pending_ > 0 || Claiming_) return;
    // While the store answers csWait none of these is set, and the loop stays alive for the poll
    // timer.
    if (Stopping() || Done_ || Halted_ || WindowClosed_ || Fatal_) QCoreApplication::exit(0);
  }

  // Claims gateways for the free places, with one claim under way at a time. The window is tested
  // only here, before new work, so flashes already running go on past its end.
  void Pump() {
    if (Stopping() || Claiming_ || Halted_ || Fatal_) return MaybeExit();
    // A slot whose flash has ended counts no more: the store hears of its end
    // before this claim, which queues behind it.
    const int running = static_cast<int>(
        std::count_if(Slots_.begin(), Slots_.end(), [](const auto& Slot) { return !Slot->Ended; }));
    if (running >= Options_.Jobs) return;
    const QTime now = QTime::currentTime();
    // The comparison with false matters: a window that cannot be read gives nullopt, which is not
    // equal to false and so does not close the run.
    if (InsideWindow(Campaign_.Settings.Window, now.hour() * 60 + now.minute()) == false) {
      WindowClosed_ = true;
      return MaybeExit();
    }
    WindowClosed_ = false;
    // Dialled gateways use a modem's local port, so the ports of calls still running go along with
    // the claim.
    std::vector<std::string> busy;
    for (const auto& slot : Slots_)
      if (!slot->Ended && !slot->Gateway.Dial.empty()) busy.push_back(slot->Gateway.Port);
    Claiming_ = true;
    // With 4 jobs and 1 still running, up to 3 gateways are asked for in one claim.
    const int count = Options_.Jobs - running;
    // The job gets copies because it runs on the store's thread; this is used only by the answer,
    // back on the main thread.
    Worker_.Do([this, name = Options_.Name, host = Options_.Host, busy, count](TCampaignStore& Store) {
      auto claim = Store.Claim(name, host, busy, count);
      return [this, claim = std::move(claim)] { Claimed(claim); };
    });
  }

  void Claimed(const std::variant<TClaim, TCampaignProblem>& Result) {
    Claiming_ = false;
    if (const auto* problem = std::get_if<TCampaignProblem>(&Result)) {
      if (problem->Kind == TCampaignProblemKind::cpNotFound) {
        Streams_.Err << "quorlix: " << problem->Text << '\n';
        Fatal_ = true;
        return MaybeExit();
      }
      // The store is away: nothing new starts until it is back.
      if (problem->Text != LastStoreProblem_) Streams_.Err << "quorlix: " << problem->Text << '\n';
      // Remembered so that an outage polled again and again prints its message once; an answer
      // from the store clears it.
      LastStoreProblem_ = problem->Text;
      if (Stopping()) return MaybeExit();
      // At least a second between tries, even when PollEvery is shorter.
      Poll_.start(static_cast<int>(std::max<std::int64_t>(Options_.PollEvery.count(), 1000)));
      return;
    }
    LastStoreProblem_.clear();
    const TClaim& claim = std::get<TClaim>(Result);
    // Both follow the latest answer. Halted_ is final, as Pump claims nothing more once it is set;
    // Done_ is cleared again when an attempt ends.
    Done_ = claim.State == TClaimState::csDone;
    Halted_ = claim.State == TClaimState::csHalted;
    switch (claim.State) {
      case TClaimState::csClaimed:
        if (Stopping()) {
          // Interrupted while the claim was on its way: give it back untouched.
          EndAttempt(claim.Gateway, TAttempt{TAttemptEnd::aeReleased, {}, {}, {}, {}, {}, {}}, nullptr);
          for (const TClaimedGateway& further : claim.Further)
            EndAttempt(further.Gateway, TAttempt{TAttemptEnd::aeReleased, {}, {}, {}, {}, {}, {}}, nullptr);
          // No MaybeExit is needed: the releases count in Pending_, and their answers call it.
          return;
        }
        Start(claim.Gateway, claim.TakenFrom);
        for (const TClaimedGateway& further : claim.Further) Start(further.Gateway, further.TakenFrom);
        // The claim may have brought fewer gateways than there are places, so Pump asks again
        // until the places are full or the store answers otherwise.
        return Pump();
      case TClaimState::csWait:
        // Waits as long as the store says, but no longer than PollEvery: with 5000 ms, 1200 stays
        // 1200, while 60000 or no value gives 5000. PollEvery must be at least 1 ms, since
        // std::clamp needs its lower bound not to exceed the upper.
        if (!Stopping())
          Poll_.start(static_cast<int>(std::clamp<std::int64_t>(
              claim.FreeInMs.value_or(Options_.PollEvery.count()), 1, Options_.PollEvery.count())));
        return MaybeExit();
      case TClaimState::csDone:
      case TClaimState::csHalted:
        return MaybeExit();
    }
  }

  void Start(const TCampaignGateway& Gateway, const std::string& TakenFrom) {
    auto slot = std::make_unique<TSlot>();
    slot->Gateway = Gateway;
    slot->View = std::make_unique<TCliFlashView>(PortAddressOf(Gateway.Port), Slots_.size(), Report_);
    slot->Run = std::make_unique<TFlashRun>(*slot->View, Images_, Gateway.Port);
    // Stays valid while Slots_ grows or shrinks around it, because the slot itself lives on the
    // heap.
    TSlot* raw = slot.get();
    slot->View->Attach(*slot->Run);
    if (!Gateway.Dial.empty()) slot->Run->SetDial(TDialSettings{Gateway.Dial, {}, false, 60000});
    slot->Run->SetVersionPolicy(TVersionPolicy::vpIfOlder);
    // Journalled from its start, so the attempt of a host that dies in the
    // middle still becomes a record (written by that host's next run).
    slot->Run->OnStarting = [this, gateway = Gateway.Name](const TFlashResult& Starting) {
      TFlashRecord known = StartedRecord(Starting, Images_, Campaign_.ImageFile);
      known.Host = Options_.Host;
      known.Campaign = Options_.Name;
      known.Gateway = gateway;
      Keeper_.Begin(std::move(known));
    };
    slot->Run->OnFinished = [this, raw](const TFlashResult& Result) { Finished(raw, Result); };
    Slots_.push_back(std::move(slot));
    QJsonObject json{{"event", "claimed"},
                     {"gateway", QString::fromStdString(Gateway.Name)},
                     {"port", QString::fromStdString(Gateway.Port)},
                     {"attempt", Gateway.Attempts}};
    if (!TakenFrom.empty()) json["taken_from"] = QString::fromStdString(TakenFrom);
    Say(json, Fill(TakenFrom.empty() ? Tr("Campaign", "%1: flashing on %2 (attempt %3)")
                                     : Tr("Campaign", "%1: flashing on %2 (attempt %3, claim of %4 ran out)"),
                   Gateway.Name, Gateway.Port, Gateway.Attempts, TakenFrom));
    // Comes last: a run that ends within this call finds its handlers set, its slot in Slots_ and
    // its claimed event already printed.
    raw->Run->FlashClick(raw->Run.get());
  }

  void RenewClaims() {
    for (const auto& slot : Slots_) {
      // An ended flash needs no renewal; EndAttempt is giving its claim back.
      if (slot->Ended) continue;
      Worker_.Do([this, name = Options_.Name, gateway = slot->Gateway.Name,
                  host = Options_.Host](TCampaignStore& Store) {
        auto renewed = Store.Renew(name, gateway, host);
        return [this, gateway, renewed] {
          // Only a plain false from the store means the claim is lost. A store problem says
          // nothing about who holds it, so the flash goes on and the next renewal tries again.
          const bool lost = std::holds_alternative<bool>(renewed) && !std::get<bool>(renewed);
          if (lost) ClaimLost(gateway);
        };
      });
    }
  }

  // Another host holds the gateway now (our lease ran out while the store
  // was away): stop, unless the gateway may be writing already.
  void ClaimLost(const std::string& Gateway) {
    // Looked up by name, not by pointer, because the slot may have ended or been erased while the
    // renewal was on its way.
    for (auto& slot : Slots_)
      if (slot->Gateway.Name == Gateway && !slot->Ended && !slot->Run->WriteCommandSent())
        slot->Run->Abandon(TFlashReason::frInterrupted);
  }

  void Finished(TSlot* Slot, const TFlashResult& Result) {
    // Set first, so that the Pump below counts this place as free and neither Interrupt nor
    // RenewClaims touches the run again.
    Slot->Ended = true;
    TFlashRecord record = MakeFlashRecord(Result, Images_, Campaign_.ImageFile);
    record.Host = Options_.Host;
    record.Campaign = Options_.Name;
    record.Gateway = Slot->Gateway.Name;
    TAttempt attempt;
    attempt.Outcome = record.Outcome;
    attempt.Reason = record.Reason;
    attempt.Hint = record.Hint;
    attempt.VersionBefore = record.DeviceVersion;
    attempt.RecordId = record.Id;
    // Matters only when the gateway was neither written nor current. An interrupted attempt is
    // then released for a later run instead of counted as failed.
    const bool interrupted = Result.Signal != 0 || Result.Reason == TFlashReason::frInterrupted ||
                             Result.Reason == TFlashReason::frInterruptedAfterWrite;
    if (Result.Outcome == TFlashOutcome::foWritten) {
      attempt.End = TAttemptEnd::aeWritten;
      // The version after a write is taken from the campaign's image; the one for a current
      // gateway is what the device reported.
      attempt.VersionAfter = Campaign_.ImageVersion;
    } else if (Result.Outcome == TFlashOutcome::foAlreadyCurrent) {
      attempt.End = TAttemptEnd::aeCurrent;
      attempt.VersionAfter = record.DeviceVersion;
    } else {
      attempt.End = interrupted ? TAttemptEnd::aeReleased : TAttemptEnd::aeFailed;
    }
    // One end is counted twice in Pending_: here for the record, and in EndAttempt for the store.
    // They finish in either order, and the loop waits for both.
    ++Pending_;
    Keeper_.Keep(record, [this](const TKeepResult& Kept) {
      if (!Kept.Problem.empty()) Streams_.Err << "quorlix: " << Kept.Problem << '\n';
      --Pending_;
      MaybeExit();
    });
    // Has to come before Pump, so that the end is queued ahead of the next claim.
    EndAttempt(Slot->Gateway, attempt, Slot);
    Pump();
  }

  // Tells the store how the attempt ended, again and again while it is away:
  // a claim left as it is would hold the gateway until its lease runs out.
  void EndAttempt(const TCampaignGateway& Gateway, const TAttempt& Attempt, TSlot* Slot, int Tries = 0) {
    // Retries carry on the first try's count, so one attempt adds to Pending_ once and is
    // subtracted once.
    if (Tries == 0) ++Pending_;
    Worker_.Do([this, name = Options_.Name, host = Options_.Host, Gateway, Attempt, Slot,
                Tries](TCampaignStore& Store) {
      auto finished = Store.Finish(name, Gateway.Name, host, Attempt);
      return [this, finished, Gateway, Attempt, Slot, Tries] {
        const auto* problem = std::get_if<TCampaignProblem>(&finished);
        // Only a store failure is worth repeating, once a second and without limit while the run
        // goes on. After an interrupt it stops when the try numbered 10 fails, the eleventh call,
        // so that a dead database cannot hold up the exit for ever.
        if (problem && problem->Kind == TCampaignProblemKind::cpStore && (!Stopping() || Tries < 10)) {
          if (Tries == 0) Streams_.Err << "quorlix: " << problem->Text << '\n';
          QTimer::singleShot(
              1000, [this, Gateway, Attempt, Slot, Tries] { EndAttempt(Gateway, Attempt, Slot, Tries + 1); });
          return;
        }
        if (problem) Streams_.Err << "quorlix: " << problem->Text << '\n';
        --Pending_;
        // A claim given back before its flash began has no slot, and so no event and no tally.
        if (Slot != nullptr)
          Told(Slot, Attempt,
               problem ? TCampaignStore::TFinished{} : std::get<TCampaignStore::TFinished>(finished));
        // The store's last csDone is older than this end, and a failed gateway may be due for
        // another try, so Pump has to ask again.
        Done_ = false;
        Pump();
        MaybeExit();
      };
    });
  }

  void Told(TSlot* Slot, const TAttempt& Attempt, const TCampaignStore::TFinished& After) {
    const TCampaignGateway& g = Slot->Gateway;
    // The tallies follow the state the store gives back, not the attempt's own outcome; another
    // state counts in none of them.
    if (After.State == kGatewayWritten) ++Written_;
    if (After.State == kGatewayCurrent) ++Current_;
    if (After.State == kGatewayFailed) ++Failed_;
    QJsonObject json{{"event", "ended"},
                     {"gateway", QString::fromStdString(g.Name)},
                     {"state", QString::fromStdString(After.State)},
                     {"outcome", QString::fromStdString(Attempt.Outcome)},
                     {"reason", QString::fromStdString(Attempt.Reason)},
                     {"version_before", QString::fromStdString(Attempt.VersionBefore)},
                     {"version_after", QString::fromStdString(Attempt.VersionAfter)},
                     {"record_id", QString::fromStdString(Attempt.RecordId)}};
    // The JSON time is in UTC for programs, while the text below shows the local time of this
    // host.
    if (After.RetryAtMs)
      json["retry_at_utc"] =
          QDateTime::fromMSecsSinceEpoch(*After.RetryAtMs, Qt::UTC).toString(Qt::ISODateWithMs);
    std::string text;
    switch (Attempt.End) {
      case TAttemptEnd::aeWritten:
        text = Fill(Tr("Campaign", "%1: written (%2 -> %3)"), g.Name,
                    Attempt.VersionBefore.empty() ? "?" : Attempt.VersionBefore, Attempt.VersionAfter);
        break;
      case TAttemptEnd::aeCurrent:
        text = Fill(Tr("Campaign", "%1: current already (%2)"), g.Name, Attempt.VersionAfter);
        break;
      case TAttemptEnd::aeFailed:
        text = After.RetryAtMs
                   ? Fill(Tr("Campaign", "%1: failed (%2), tried again at %3"), g.Name, Attempt.Reason,
                          QDateTime::fromMSecsSinceEpoch(*After.RetryAtMs).toString("HH:mm:ss").toStdString())
                   : Fill(Tr("Campaign", "%1: failed (%2)"), g.Name, Attempt.Reason);
        break;
      case TAttemptEnd::aeReleased:
        text = Fill(Tr("Campaign", "%1: stopped, left for a later run"), g.Name);
        break;
    }
    Say(json, text);
    // Not from inside the run's own handler: the slot goes on the next turn.
    QTimer::singleShot(0, [this, Slot] {
      // Found by pointer, since other slots may have been added or erased since the timer was set.
      for (auto it = Slots_.begin(); it != Slots_.end(); ++it)
        if (it->get() == Slot) {
          Slots_.erase(it);
          break;
        }
      // The erased slot may have been the last thing holding the loop open, so the exit is tested
      // again once Pump has had its chance to claim.
      Pump();
      MaybeExit();
    });
  }

  // Several end conditions can hold at once, and the order of the tests ranks them: an interrupt
  // first, then a campaign that is gone, a halt and the closed window. Failures alone still give
  // kExitFailed under the state "done".
  int Conclude() {
    QJsonObject json{{"event", "summary"},
                     {"campaign", QString::fromStdString(Options_.Name)},
                     {"host", QString::fromStdString(Options_.Host)},
                     {"written", Written_},
                     {"current", Current_},
                     {"failed", Failed_}};
    std::string state;
    int status = Failed_ > 0 ? kExitFailed : kExitWritten;
    if (Stopping()) {
      json["state"] = "interrupted";
      state = Tr("Campaign", "interrupted; campaign run goes on from here");
      // The shell's convention for a process ended by a signal: SIGINT, 2, gives 130.
      status = 128 + Signal_;
    } else if (Fatal_) {
      json["state"] = "gone";
      state = Tr("Campaign", "the campaign is gone");
      status = kExitFailed;
    } else if (Halted_) {
      json["state"] = "halted";
      state = Tr("Campaign", "halted: too many failures (see campaign status; campaign resume goes on)");
      status = kExitFailed;
    } else if (WindowClosed_) {
      json["state"] = "outside-window";
      state = Fill(Tr("Campaign", "outside the window %1; nothing new starts until it opens"),
                   Campaign_.Settings.Window);
      // Keeps the higher of the two codes when gateways failed before the window closed.
      status = std::max(status, kExitOutsideWindow);
    } else {
      json["state"] = "done";
      state = Tr("Campaign", "nothing left for this host");
    }
    Say(json, Fill(Tr("Campaign", "campaign %1 on %2: %3 written, %4 current, %5 failed; %6"), Options_.Name,
                   Options_.Host, Written_, Current_, Failed_, state));
    return status;
  }

  // Held by reference, so the caller's options must outlive the runner.
  const TCampaignRunOptions& Options_;
  TCliStreams Streams_;
  TCampaign Campaign_;
  TFirmwareImages Images_;
  TQuietReport Report_;
  std::vector<std::unique_ptr<TSlot>> Slots_;
  QTimer Poll_;
  // Declared after Slots_ and so destroyed before it: the thread is joined and late answers are
  // switched off while the slots they point to still exist.
  TStoreWorker Worker_;
  TRecordKeeper Keeper_;
  bool Claiming_ = false;
  bool Done_ = false;
  bool Halted_ = false;
  bool WindowClosed_ = false;
  bool Fatal_ = false;
  int Signal_ = 0;
  // Records being kept and ends being told to the store.
  int Pending_ = 0;
  int Written_ = 0;
  int Current_ = 0;
  int Failed_ = 0;
  std::string LastStoreProblem_;
};

}  // namespace

std::string CampaignHostName() {
  // An empty variable counts as unset and falls back to the machine's name.
  const QByteArray host = qgetenv("QUORLIX_CAMPAIGN_HOST");
  if (!host.isEmpty()) return host.toStdString();
  return QSysInfo::machineHostName().toStdString();
}

// Empty means open at all times, and nullopt means the text is no valid window. The start belongs
// to the window, the end does not.
std::optional<bool> InsideWindow(const std::string& Window, int MinutesOfDay) {
  if (Window.empty()) return true;
  static const QRegularExpression form("^(\\d{1,2}):(\\d{2})-(\\d{1,2}):(\\d{2})$");
  const auto match = form.match(QString::fromStdString(Window));
  if (!match.hasMatch()) return std::nullopt;
  const int from = match.captured(1).toInt() * 60 + match.captured(2).toInt();
  const int to = match.captured(3).toInt() * 60 + match.captured(4).toInt();
  // Hour 24 is allowed only as the end 24:00, which is 1440; 24:01 gives 1441 and is refused.
  if (match.captured(1).toInt() > 23 || match.captured(3).toInt() > 24 || match.captured(2).toInt() > 59 ||
      match.captured(4).toInt() > 59 || to > 24 * 60)
    return std::nullopt;
  // Equal times give a window that is closed all day.
  if (from <= to) return MinutesOfDay >= from && MinutesOfDay < to;
  // Past midnight: 22:00-05:00 is from 1320 to 300, so 23:30 (1410) and 04:59 (299) are inside and
  // 05:00 (300) is outside.
  return MinutesOfDay >= from || MinutesOfDay < to;
}

int RunCampaign(const TCampaignRunOptions& Options, TCliStreams Streams) {
  // The store opened in the block below serves only this load and is gone before the runner
  // starts, whose worker opens its own on its thread.
  TCampaign campaign;
  {
    TCampaignStore store(Options.Records);
    if (auto problem = store.Open()) {
      Streams.Err << "quorlix: " << problem->Text << '\n';
      return kExitFailed;
    }
    auto loaded = store.Load(Options.Name, true);
    if (auto* problem = std::get_if<TCampaignProblem>(&loaded)) {
      Streams.Err << "quorlix: " << problem->Text << '\n';
      return problem->Kind == TCampaignProblemKind::cpNotFound ? kExitUsage : kExitFailed;
    }
    campaign = std::get<TCampaign>(std::move(loaded));
  }
  const auto image = TFirmwareImage::FromBytes(campaign.Image);
  // Both the parse and the stored hash must hold before any gateway is claimed, so a damaged image
  // reaches no device.
  if (!image || Sha256Hex(campaign.Image.data(), campaign.Image.size()) != campaign.ImageSha256) {
    Streams.Err << "quorlix: "
                << Fill(Tr("Campaign", "the image stored with campaign %1 is damaged"), campaign.Name)
                << '\n';
    return kExitFailed;
  }
  // Every variant gets the campaign's image, as a file given to flash does.
  TFirmwareImages images{*image, *image, image->Version(), image->Version()};
  TCampaignRunner runner(Options, Streams, std::move(campaign), std::move(images));
  return runner.Run();
}

}  // namespace quorlix
