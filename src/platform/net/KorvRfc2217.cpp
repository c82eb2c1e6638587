// The RFC 2217 client as a codec without a socket: libtelnet's events become
// line data and the server's modem and line states; our port settings become
// COM-PORT-OPTION subnegotiations. Apart from the network device, which only
// moves the bytes.
#include "KorvRfc2217.h"

#include <cstddef>  // libtelnet.h uses size_t without including its header

#include <libtelnet.h>

#include "KorvText.h"

namespace quorlix {

namespace {

// What we agree to: binary and no go-ahead both ways, serial port control on
// our side only (the server is the one with the port). Everything else is
// refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {rfc2217::kOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr char kOwnSignature[] = "Quorlix";

// A device server negotiates a handful of options when the connection starts.
constexpr std::size_t kMaxNegotiations = 512;
constexpr std::size_t kMaxSignatureRequests = 4;
// Our answers and commands waiting for a server that does not read; line
// data adds one telegram at a time.
constexpr std::size_t kMaxOutput = 256 * 1024;

// The server's modem-state deltas name the line that changed.
constexpr std::uint8_t kModemLines = 0xF0;

}  // namespace

TKorvRfc2217::TKorvRfc2217() : Telnet_(telnet_init(kOptions, &TKorvRfc2217::Handler, 0, this)) {}

TKorvRfc2217::~TKorvRfc2217() {
  if (Telnet_ != nullptr) telnet_free(Telnet_);
}

void TKorvRfc2217::Start() {
  if (Telnet_ == nullptr) return;
  telnet_negotiate(Telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(Telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(Telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(Telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(Telnet_, TELNET_WILL, rfc2217::kOption);
}

void TKorvRfc2217::Handler(telnet_t*, telnet_event_t* Event, void* User) {
  static_cast<TKorvRfc2217*>(User)->OnEvent(*Event);
}

void TKorvRfc2217::Receive(const std::uint8_t* Bytes, std::size_t Count, std::vector<std::uint8_t>& Data) {
  if (Telnet_ == nullptr || !Violation_.empty()) return;
  Data_ = &Data;
  Passed_.clear();
  FollowNegotiation(Bytes, Count, Passed_);
  if (!Passed_.empty()) telnet_recv(Telnet_, reinterpret_cast<const char*>(Passed_.data()), Passed_.size());
  Data_ = nullptr;
  // Only answers to the server grow this while it does not read.
  if (Output_.size() > kMaxOutput) Fault(Tr("Network", "the server does not read our answers"));
}

void TKorvRfc2217::OnEvent(telnet_event_t& Event) {
  switch (Event.type) {
    case TELNET_EV_DATA:
      // After a fault the parser's idea of where data begins is not ours.
      if (Data_ != nullptr && Violation_.empty()) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(Event.data.buffer);
        Data_->insert(Data_->end(), b, b + Event.data.size);
      }
      break;
    case TELNET_EV_SEND: {
      const auto* b = reinterpret_cast<const std::uint8_t*>(Event.data.buffer);
      Output_.insert(Output_.end(), b, b + Event.data.size);
      break;
    }
    case TELNET_EV_DO:
      if (Event.neg.telopt == rfc2217::kOption) ComPortAccepted_ = true;
      if (Event.neg.telopt == TELNET_TELOPT_BINARY) BinaryUs_ = true;
      break;
    case TELNET_EV_DONT:
      if (Event.neg.telopt == rfc2217::kOption) ComPortAccepted_ = false;
      if (Event.neg.telopt == TELNET_TELOPT_BINARY) BinaryUs_ = false;
      break;
    case TELNET_EV_WILL:
      if (Event.neg.telopt == TELNET_TELOPT_BINARY) BinaryHim_ = true;
      break;
    case TELNET_EV_WONT:
      if (Event.neg.telopt == TELNET_TELOPT_BINARY) BinaryHim_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (Event.sub.telopt == rfc2217::kOption && Violation_.empty())
        OnComPort(reinterpret_cast<const std::uint8_t*>(Event.sub.buffer), Event.sub.size);
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // libtelnet gives up on a subnegotiation longer than its buffer.
      if (Scan_ == TScan::Sub || Scan_ == TScan::SubIac)
        Fault(Tr("Network", "a subnegotiation that never ends"));
      else
        Fault(Event.error.msg != nullptr ? Event.error.msg : "telnet error");
      break;
    case TELNET_EV_IAC:
    case TELNET_EV_COMPRESS:
    case TELNET_EV_ZMP:
    case TELNET_EV_TTYPE:
    case TELNET_EV_ENVIRON:
    case TELNET_EV_MSSP:
      break;
  }
}

// One COM-PORT-OPTION subnegotiation from the server. Replies of the wrong
// size or with unknown codes are ignored: they change nothing we rely on.
void TKorvRfc2217::OnComPort(const std::uint8_t* Bytes, std::size_t Count) {
  if (Count == 0) return;
  const std::uint8_t code = Bytes[0];
  const std::uint8_t* value = Bytes + 1;
  const std::size_t size = Count - 1;
  if (code < rfc2217::kServerOffset) return;
  switch (code - rfc2217::kServerOffset) {
    case rfc2217::kSignature:
      if (size == 0) {
        // The server asks for ours; a few times is plenty.
        if (++SignatureRequests_ > kMaxSignatureRequests) break;
        Command(rfc2217::kSignature, reinterpret_cast<const std::uint8_t*>(kOwnSignature),
                sizeof kOwnSignature - 1);
      } else {
        ServerSignature_.assign(reinterpret_cast<const char*>(value), size);
      }
      break;
    case rfc2217::kSetBaudRate:
      if (size == 4)
        ServerBaudRate_ = static_cast<std::uint32_t>(value[0]) << 24 |
                          static_cast<std::uint32_t>(value[1]) << 16 |
                          static_cast<std::uint32_t>(value[2]) << 8 | value[3];
      break;
    case rfc2217::kSetDataSize:
      if (size == 1 && value[0] >= 5 && value[0] <= 8) ServerDataSize_ = value[0];
      break;
    case rfc2217::kSetParity:
      if (size == 1 && value[0] >= 1 && value[0] <= 5)
        ServerParity_ = static_cast<std::uint8_t>(value[0] - 1);
      break;
    case rfc2217::kSetStopSize:
      if (size == 1 && value[0] >= 1 && value[0] <= 3)
        ServerStopBits_ = value[0] == 1 ? 0 : value[0] == 2 ? 2 : 1;
      break;
    case rfc2217::kSetControl:
      if (size == 1 && value[0] >= rfc2217::kFlowNone && value[0] <= rfc2217::kFlowHardware)
        ServerFlow_ = value[0];
      if (size == 1 && value[0] >= rfc2217::kInboundFlowNone && value[0] <= rfc2217::kInboundFlowHardware)
        ServerInboundFlow_ = value[0];
      break;
    case rfc2217::kNotifyLineState:
      if (size == 1) LineState_ |= value[0];
      break;
    case rfc2217::kNotifyModemState:
      if (size == 1) {
        ModemChanges_ |=
            static_cast<std::uint8_t>((value[0] & 0x0F) | ((value[0] ^ ModemState_) & kModemLines));
        ModemState_ = value[0];
      }
      break;
    case rfc2217::kFlowControlSuspend:
      Suspended_ = true;
      break;
    case rfc2217::kFlowControlResume:
      Suspended_ = false;
      break;
    default:
      break;
  }
}

// libtelnet answers the refusal of an option we asked for without an event,
// so the negotiation commands are followed here as well (outside
// subnegotiations, escapes skipped) for the refusals alone. A command that
// repeats the last one for its option changes no state and is not passed
// on: libtelnet would answer each repeat of an option it refuses, and a
// server that floods them without reading would make the answers pile up.
void TKorvRfc2217::FollowNegotiation(const std::uint8_t* Bytes, std::size_t Count,
                                     std::vector<std::uint8_t>& Passed) {
  for (std::size_t i = 0; i < Count; ++i) {
    const std::uint8_t byte = Bytes[i];
    switch (Scan_) {
      case TScan::Data:
        if (byte == TELNET_IAC) {
          Scan_ = TScan::Iac;
          Held_.assign(1, byte);
          continue;
        }
        break;
      case TScan::SubIac:
        if (byte == TELNET_SE) {
          Scan_ = TScan::Data;
          SubSince_.reset();
          break;
        }
        if (byte == TELNET_IAC) {
          Scan_ = TScan::Sub;
          break;
        }
        // Anything else ends the subnegotiation and counts as a command
        // (its IAC has been passed on already).
        Held_.clear();
        SubSince_.reset();
        [[fallthrough]];
      case TScan::Iac:
        Command_ = byte;
        Scan_ = byte == TELNET_SB                            ? TScan::Sub
                : byte >= TELNET_WILL && byte <= TELNET_DONT ? TScan::Option
                                                             : TScan::Data;
        if (Scan_ == TScan::Sub) SubSince_ = std::chrono::steady_clock::now();
        if (Scan_ == TScan::Option) {
          Held_.push_back(byte);
          continue;
        }
        break;
      case TScan::Option: {
        Scan_ = TScan::Data;
        if (Command_ == TELNET_DONT && byte == rfc2217::kOption) ComPortRefused_ = true;
        if ((Command_ == TELNET_DONT || Command_ == TELNET_WONT) && byte == TELNET_TELOPT_BINARY &&
            BinaryRefusal_.empty())
          BinaryRefusal_ = Command_ == TELNET_DONT ? "DONT BINARY" : "WONT BINARY";
        if (++Negotiations_ > kMaxNegotiations) Fault(Tr("Network", "the server floods option negotiation"));
        const bool repeat = LastNegotiation_[byte] == Command_ && Held_.size() == 2;
        LastNegotiation_[byte] = Command_;
        if (repeat) {
          Held_.clear();
          continue;
        }
        break;
      }
      case TScan::Sub:
        if (byte == TELNET_IAC) Scan_ = TScan::SubIac;
        break;
    }
    Passed.insert(Passed.end(), Held_.begin(), Held_.end());
    Held_.clear();
    Passed.push_back(byte);
  }
}

void TKorvRfc2217::Fault(const std::string& What) {
  if (Violation_.empty()) Violation_ = What;
}

bool TKorvRfc2217::SubnegotiationOpenLongerThan(std::chrono::milliseconds Limit) const {
  return SubSince_ && std::chrono::steady_clock::now() - *SubSince_ > Limit;
}

void TKorvRfc2217::ForgetSettingReplies() {
  ServerBaudRate_.reset();
  ServerDataSize_.reset();
  ServerParity_.reset();
  ServerStopBits_.reset();
  ServerFlow_.reset();
  ServerInboundFlow_.reset();
}

std::uint8_t TKorvRfc2217::TakeModemChanges() {
  const std::uint8_t changes = ModemChanges_;
  ModemChanges_ = 0;
  return changes;
}

std::uint8_t TKorvRfc2217::TakeLineState() {
  const std::uint8_t state = LineState_;
  LineState_ = 0;
  return state;
}

void TKorvRfc2217::SendData(const std::uint8_t* Bytes, std::size_t Count) {
  if (Telnet_ != nullptr && Count > 0) telnet_send(Telnet_, reinterpret_cast<const char*>(Bytes), Count);
}

void TKorvRfc2217::Command(std::uint8_t Code, const std::uint8_t* Value, std::size_t Count) {
  if (Telnet_ == nullptr) return;
  std::vector<char> body;
  body.reserve(Count + 1);
  body.push_back(static_cast<char>(Code));
  body.insert(body.end(), reinterpret_cast<const char*>(Value), reinterpret_cast<const char*>(Value) + Count);
  telnet_subnegotiation(Telnet_, rfc2217::kOption, body.data(), body.size());
}

void TKorvRfc2217::SetBaudRate(std::uint32_t Rate) {
  const std::uint8_t value[4] = {static_cast<std::uint8_t>(Rate >> 24), static_cast<std::uint8_t>(Rate >> 16),
                                 static_cast<std::uint8_t>(Rate >> 8), static_cast<std::uint8_t>(Rate)};
  Command(rfc2217::kSetBaudRate, value, sizeof value);
}

void TKorvRfc2217::SetDataSize(std::uint8_t Bits) {
  Command(rfc2217::kSetDataSize, &Bits, 1);
}

void TKorvRfc2217::SetParity(std::uint8_t Parity) {
  const std::uint8_t value = static_cast<std::uint8_t>(Parity + 1);
  Command(rfc2217::kSetParity, &value, 1);
}

void TKorvRfc2217::SetStopSize(std::uint8_t StopBits) {
  const std::uint8_t value = StopBits == 0 ? 1 : StopBits == 2 ? 2 : 3;
  Command(rfc2217::kSetStopSize, &value, 1);
}

void TKorvRfc2217::SetControl(std::uint8_t Value) {
  Command(rfc2217::kSetControl, &Value, 1);
}

void TKorvRfc2217::SetLineStateMask(std::uint8_t Mask) {
  Command(rfc2217::kSetLineStateMask, &Mask, 1);
}

void TKorvRfc2217::SetModemStateMask(std::uint8_t Mask) {
  Command(rfc2217::kSetModemStateMask, &Mask, 1);
}

void TKorvRfc2217::PurgeData(std::uint8_t Which) {
  Command(rfc2217::kPurgeData, &Which, 1);
}

}  // namespace quorlix
