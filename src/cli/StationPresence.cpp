// The station's presence look-out: one STX at a time, never a telegram.
#include "StationPresence.h"

#include <algorithm>
#include <utility>

#include "KorvNetworkPortName.h"
#include "KorvPlaces.h"
#include "KorvProtokollFraming.h"
#include "KorvText.h"
#include "RunAdvice.h"

namespace quorlix {

namespace {

// A port that will not open is tried again after 1, 2, 4 … s, at most every 10 s.
constexpr std::chrono::milliseconds kFirstBackoff{1000};
constexpr std::chrono::milliseconds kLastBackoff{10000};

}  // namespace

TStationPresence::TStationPresence(std::string Port, TPresenceMode Mode)
    : Port_(std::move(Port)), Mode_(Mode), Com_(this) {
  // The flash run's line settings: the gateway hears the same line either way.
  Com_.SetComPort(Port_);
  Com_.SetRTOExtraDelayTime(2);
  Com_.SetWTOExtraDelayTime(2);
  Com_.SetXTOAuto(false);
  Com_.SetErrorNoise(255);
  Com_.OnProcessError = [this](TObject*, std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                               std::uint8_t Noise) {
    if (Noise != 0) return;
    LastError_ = Msg;
    LastPlace_ = Place;
    LastCode_ = Code;
  };
}

TStationPresence::~TStationPresence() {
  Com_.OnProcessError = nullptr;
  Com_.SetActive(false);
}

void TStationPresence::Start() {
  if (Started_) return;
  Started_ = true;
  Hushed_ = false;
  Backoff_ = std::chrono::milliseconds(0);
  NextOpen_ = TClock::now();
}

void TStationPresence::Seen(TClock::time_point Now) {
  LastSeen_ = Now;
  MissedBeforeLastSeen_ = MissingSince_.has_value();
  MissingSince_.reset();
  PingOut_.reset();
}

void TStationPresence::Stop() {
  Started_ = false;
  MissingSince_.reset();
  PingOut_.reset();
  Connecting_ = false;
  ++Generation_;
  Com_.SetActive(false);
}

void TStationPresence::Poll() {
  if (!Started_ || Mode_ == TPresenceMode::pmEnter) return;
  const auto now = TClock::now();
  if (!Com_.Active()) {
    if (!Connecting_ && now >= NextOpen_) Open(now);
    return;
  }
  ReadReplies(now);
  if (Mode_ != TPresenceMode::pmPing) {
    if (LineOn())
      Seen(now);
    else if (!MissingSince_)
      MissingSince_ = now;
    return;
  }
  if (PingOut_ && !MissingSince_ && now - *PingOut_ >= kReplyWait) MissingSince_ = *PingOut_;
  if (Hushed_ || now < NextPing_) return;
  const std::uint8_t stx = kStx;
  // A port that fails under us (an adapter pulled) is retried like one that would not open.
  if (Com_.WriteData(&stx, 1) == TWriteResult::wrFailed) return Failed(Advice(), now);
  ++Pings_;
  if (!PingOut_) PingOut_ = now;
  NextPing_ = now + kPingInterval;
}

void TStationPresence::Open(TClock::time_point Now) {
  LastError_.clear();
  LastPlace_ = 0;
  LastCode_ = 0;
  const std::uint32_t generation = Generation_;
  Connecting_ = Com_.PreparePort([this, generation] {
    if (generation != Generation_ || !Connecting_) return;
    Connecting_ = false;
    Opened();
  });
  if (!Connecting_) Opened();
  (void)Now;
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

void TStationPresence::ReadReplies(TClock::time_point Now) {
  while (Com_.PeekRxClusterSize() > 0) {
    std::uint32_t count = 0;
    std::uint32_t errors = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = Com_.ReadRxCluster(count, errors);
    for (std::uint32_t i = 0; bytes && i < count; ++i) {
      if (bytes[i] == kDle) {
        // Its receiver now waits for a telegram that never comes; the next
        // STX waits until it has given up.
        Seen(Now);
        NextPing_ = std::max(NextPing_, Now + kReceiverSettle);
      } else if (bytes[i] == kStx) {
        // The gateway wants to send: "not ready" is the procedure's answer
        // of a receiver that takes nothing now.
        Seen(Now);
        const std::uint8_t nak = kNak;
        Com_.WriteData(&nak, 1);
        NextPing_ = std::max(NextPing_, Now + kReceiverSettle);
      }
      // Anything else (the NAK of a receiver whose character delay ran out)
      // says nothing the DLE did not.
    }
  }
}

bool TStationPresence::LineOn() const {
  switch (Mode_) {
    case TPresenceMode::pmDsr:
      return Com_.DSRState();
    case TPresenceMode::pmCts:
      return Com_.CTSState();
    case TPresenceMode::pmDcd:
      return Com_.RLSDState();
    case TPresenceMode::pmRi:
      return Com_.RingState();
    case TPresenceMode::pmPing:
    case TPresenceMode::pmEnter:
      return false;
  }
  return false;
}

}  // namespace quorlix
