// The station's presence look-out: one STX at a time, never a telegram.
#include "StationPresence.h"

#include <algorithm>
#include <utility>

#include "KorvNetworkPortName.h"
#include "KorvPlaces.h"
#include "KorvProtokollFraming.h"
#include "KorvSerialDevice.h"
#include "KorvText.h"
#include "RunAdvice.h"

namespace quorlix {

namespace {

// A port that will not open is tried again after 1, 2, 4 … s, at most every 10 s.
constexpr std::chrono::milliseconds kFirstBackoff{1000};
constexpr std::chrono::milliseconds kLastBackoff{10000};
// The worker reads the lines on its first pass after the open, within its
// 75 ms bound; what the component holds before then is an older session's.
constexpr std::chrono::milliseconds kFirstLineLook{100};

// Every event the flash run's components may have wired to the serial one.
constexpr std::array kEvents = {
    &TKorvSerialCom::OnComEvent,    &TKorvSerialCom::OnComStat,        &TKorvSerialCom::OnTxQueueEmptyEvent,
    &TKorvSerialCom::OnWriteDone,   &TKorvSerialCom::OnBreakEvent,     &TKorvSerialCom::OnCTSEvent,
    &TKorvSerialCom::OnDSREvent,    &TKorvSerialCom::OnLineErrorEvent, &TKorvSerialCom::OnRingEvent,
    &TKorvSerialCom::OnRLSDEvent,   &TKorvSerialCom::OnRxClusterEvent, &TKorvSerialCom::OnRxCharEvent,
    &TKorvSerialCom::OnRxEventCharEvent,
};

}  // namespace

TStationPresence::TStationPresence(TKorvSerialCom& Com, TPresenceMode Mode)
    : Com_(Com), Mode_(Mode) {
  static_assert(kEvents.size() == kEventCount);
}

TStationPresence::~TStationPresence() {
  Stop();
}

// While the look-out has the port, the run's components hear nothing of it:
// they are switched off, and a reply to an STX is no telegram of theirs.
void TStationPresence::Borrow() {
  for (std::size_t i = 0; i < kEvents.size(); ++i) RunEvents_[i] = std::exchange(Com_.*kEvents[i], nullptr);
  RunOnError_ = std::exchange(Com_.OnProcessError, [this](TObject*, std::uint32_t Place, std::uint32_t Code,
                                                          const std::string& Msg, std::uint8_t Noise) {
    if (Noise != 0) return;
    LastError_ = Msg;
    LastPlace_ = Place;
    LastCode_ = Code;
  });
  Com_.OnRxClusterEvent = [this](TObject*) {
    ReadReplies();
    if (OnNews) OnNews();
  };
  if (Mode_ != TPresenceMode::pmPing && Mode_ != TPresenceMode::pmEnter) {
    // A line that changed is looked at now, not at the next look.
    const auto changed = [this](TObject*) {
      NextLook_ = TClock::now();
      if (OnNews) OnNews();
    };
    Com_.OnCTSEvent = changed;
    Com_.OnDSREvent = changed;
    Com_.OnRLSDEvent = changed;
    Com_.OnRingEvent = changed;
  }
}

void TStationPresence::GiveBack() {
  for (std::size_t i = 0; i < kEvents.size(); ++i) Com_.*kEvents[i] = std::move(RunEvents_[i]);
  Com_.OnProcessError = std::move(RunOnError_);
}

void TStationPresence::Start() {
  if (Started_) return;
  Started_ = true;
  Hushed_ = false;
  Backoff_ = std::chrono::milliseconds(0);
  NextOpen_ = TClock::now();
  DropReceived();
  Borrow();
}

void TStationPresence::Seen(TClock::time_point Now) {
  LastSeen_ = Now;
  MissedBeforeLastSeen_ = MissingSince_.has_value();
  MissingSince_.reset();
  PingOut_.reset();
}

void TStationPresence::Stop() {
  if (!Started_) return;
  Started_ = false;
  MissingSince_.reset();
  PingOut_.reset();
  Connecting_ = false;
  ++Generation_;
  Com_.SetActive(false);
  // Replies not read yet belong to the look-out, not to the run that follows.
  DropReceived();
  GiveBack();
}

void TStationPresence::DropReceived() {
  std::uint32_t count = 0;
  std::uint32_t errors = 0;
  while (Com_.PeekRxClusterSize() > 0) Com_.ReadRxCluster(count, errors);
}

std::optional<TStationPresence::TClock::time_point> TStationPresence::NextDue() const {
  if (!Started_ || Mode_ == TPresenceMode::pmEnter || Connecting_) return std::nullopt;
  if (!Com_.Active()) return NextOpen_;
  if (Mode_ != TPresenceMode::pmPing) return NextLook_;
  if (Hushed_) return std::nullopt;
  return NextPing_;
}

void TStationPresence::Poll() {
  if (!Started_ || Mode_ == TPresenceMode::pmEnter) return;
  const auto now = TClock::now();
  if (!Com_.Active()) {
    if (!Connecting_ && now >= NextOpen_) Open();
    return;
  }
  ReadReplies();
  if (Mode_ != TPresenceMode::pmPing) return LookAtLine(now);
  if (PingOut_ && !MissingSince_ && now - *PingOut_ >= kReplyWait) MissingSince_ = *PingOut_;
  if (Hushed_ || now < NextPing_) return;
  const std::uint8_t stx = kStx;
  // A port that fails under us (an adapter pulled) is retried like one that would not open.
  if (Com_.WriteData(&stx, 1) == TWriteResult::wrFailed) return Failed(Advice(), now);
  ++Pings_;
  if (!PingOut_) PingOut_ = now;
  // A gateway that has not answered the last STX is not there: the idle pace.
  NextPing_ = now + (Idle_ && MissingSince_ ? kIdlePingInterval : kPingInterval);
}

void TStationPresence::LookAtLine(TClock::time_point Now) {
  if (Now < NextLook_) return;
  if (LineOn())
    Seen(Now);
  else if (!MissingSince_)
    MissingSince_ = Now;
  NextLook_ = Now + kLineLook;
}

void TStationPresence::Open() {
  LastError_.clear();
  LastPlace_ = 0;
  LastCode_ = 0;
  const std::uint32_t generation = Generation_;
  Connecting_ = Com_.PreparePort([this, generation] {
    if (generation != Generation_ || !Connecting_) return;
    Connecting_ = false;
    Opened();
    if (OnNews) OnNews();
  });
  if (!Connecting_) Opened();
}

void TStationPresence::Opened() {
  Com_.SetActive(true);
  const auto now = TClock::now();
  if (!Com_.Active()) {
    return Failed(Advice(), now);
  }
  Unusable_.clear();
  Backoff_ = std::chrono::milliseconds(0);
  NextPing_ = now;
  NextLook_ = now + kFirstLineLook;
}

std::string TStationPresence::Advice() const {
  // The same advice a flash run gives for a port it cannot use.
  TRunEnding ending;
  ending.Port = Com_.Port();
  ending.Place = LastPlace_ != 0 ? LastPlace_ : kPlaceOpen;
  ending.OpenErrno = Com_.OpenErrno();
  if (CodeIsSystemError(ending.Place) && !NetworkErrorText(LastCode_).empty())
    ending.NetworkFault = LastCode_;
  ending.PeerText = Com_.PeerText();
  ending.FaultDetail = Com_.FaultDetail();
  ending.Reason = FailureReason(ending);
  std::string hint = RunHint(ending);
  return hint.empty() ? LastError_ : hint;
}

void TStationPresence::Failed(const std::string& Why, TClock::time_point Now) {
  Com_.SetActive(false);
  Unusable_ = Why.empty() ? Tr("Station", "the port cannot be opened") : Why;
  Backoff_ = Backoff_.count() == 0 ? kFirstBackoff : std::min(Backoff_ * 2, kLastBackoff);
  NextOpen_ = Now + Backoff_;
}

void TStationPresence::ReadReplies() {
  const auto now = TClock::now();
  while (Com_.PeekRxClusterSize() > 0) {
    std::uint32_t count = 0;
    std::uint32_t errors = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = Com_.ReadRxCluster(count, errors);
    for (std::uint32_t i = 0; bytes && i < count; ++i) {
      if (bytes[i] == kDle) {
        // Its receiver now waits for a telegram that never comes; the next
        // STX waits until it has given up.
        Seen(now);
        NextPing_ = std::max(NextPing_, now + kReceiverSettle);
      } else if (bytes[i] == kStx) {
        // The gateway wants to send: "not ready" is the procedure's answer
        // of a receiver that takes nothing now.
        Seen(now);
        const std::uint8_t nak = kNak;
        Com_.WriteData(&nak, 1);
        NextPing_ = std::max(NextPing_, now + kReceiverSettle);
      }
      // Anything else (the NAK of a receiver whose character delay ran out)
      // says nothing the DLE did not.
    }
  }
}

bool TStationPresence::LineOn() const {
  const std::uint32_t lines = Com_.ModemState();
  switch (Mode_) {
    case TPresenceMode::pmDsr:
      return (lines & MS_DSR_ON) != 0;
    case TPresenceMode::pmCts:
      return (lines & MS_CTS_ON) != 0;
    case TPresenceMode::pmDcd:
      return (lines & MS_RLSD_ON) != 0;
    case TPresenceMode::pmRi:
      return (lines & MS_RING_ON) != 0;
    case TPresenceMode::pmPing:
    case TPresenceMode::pmEnter:
      return false;
  }
  return false;
}

}  // namespace quorlix
