// The client side of the telnet serial port control option (RFC 2217) without
// any socket: what the server sends goes in, the line's data and the server's
// notifications come out, and everything for the server is queued as encoded
// bytes. The telnet layer itself (option negotiation, IAC escaping, the
// framing of subnegotiations) is libtelnet's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace quorlix {

// Command codes as the client sends them; the server's replies and
// notifications carry the same code plus 100.
namespace rfc2217 {
inline constexpr std::uint8_t kOption = 44;
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr std::uint8_t kFlowNone = 1;
inline constexpr std::uint8_t kFlowXonXoff = 2;
inline constexpr std::uint8_t kFlowHardware = 3;
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
inline constexpr std::uint8_t kInboundFlowNone = 14;
inline constexpr std::uint8_t kInboundFlowXonXoff = 15;
inline constexpr std::uint8_t kInboundFlowHardware = 16;

// PURGE-DATA values.
inline constexpr std::uint8_t kPurgeReceive = 1;
inline constexpr std::uint8_t kPurgeTransmit = 2;
inline constexpr std::uint8_t kPurgeBoth = 3;

// NOTIFY-LINESTATE bits.
inline constexpr std::uint8_t kLineOverrun = 0x02;
inline constexpr std::uint8_t kLineParity = 0x04;
inline constexpr std::uint8_t kLineFraming = 0x08;
inline constexpr std::uint8_t kLineBreak = 0x10;
}  // namespace rfc2217

class TKorvRfc2217 {
 public:
  TKorvRfc2217();
  ~TKorvRfc2217();
  TKorvRfc2217(const TKorvRfc2217&) = delete;
  TKorvRfc2217& operator=(const TKorvRfc2217&) = delete;

  // Asks for binary transmission both ways, no go-ahead both ways, and the
  // serial port control option.
  void Start();
  // Takes bytes from the server; the line's data is appended to `Data`.
  void Receive(const std::uint8_t* Bytes, std::size_t Count, std::vector<std::uint8_t>& Data);
  // Queues line data, 0xFF doubled.
  void SendData(const std::uint8_t* Bytes, std::size_t Count);
  void SetBaudRate(std::uint32_t Rate);
  void SetDataSize(std::uint8_t Bits);
  // Parity as the port settings have it: 0 none, 1 odd, 2 even, 3 mark, 4 space.
  void SetParity(std::uint8_t Parity);
  // Stop bits as the port settings have it: 0 one, 1 one and a half, 2 two.
  void SetStopSize(std::uint8_t StopBits);
  void SetControl(std::uint8_t Value);
  void SetLineStateMask(std::uint8_t Mask);
  void SetModemStateMask(std::uint8_t Mask);
  void PurgeData(std::uint8_t Which);

  // Encoded bytes for the server, oldest first.
  std::deque<std::uint8_t>& Output() { return Output_; }
  const std::deque<std::uint8_t>& Output() const { return Output_; }

  // The server agreed to serial port control.
  bool ComPortAccepted() const { return ComPortAccepted_; }
  // The server said DONT to serial port control (we never take it back).
  bool ComPortRefused() const { return ComPortRefused_; }
  // Both directions are binary (before that a server may treat CR specially).
  bool Binary() const { return BinaryUs_ && BinaryHim_; }
  // The server refused binary transmission in either direction (we never
  // take it back, so any DONT or WONT is a refusal).
  bool BinaryRefused() const { return !BinaryRefusal_.empty(); }
  // The command that refused it ("DONT BINARY" or "WONT BINARY").
  const std::string& BinaryRefusal() const { return BinaryRefusal_; }
  // A telnet-level fault in what the server sent (a subnegotiation without
  // end, a stray byte after IAC): the stream cannot be trusted any more.
  const std::string& Violation() const { return Violation_; }
  // A subnegotiation from the server has been open (begun, not ended) for
  // longer than Limit: the line's data would vanish into it.
  bool SubnegotiationOpenLongerThan(std::chrono::milliseconds Limit) const;

  // The last modem state the server reported (CTS 0x10, DSR 0x20, RI 0x40,
  // CD 0x80, the lower four bits its deltas), and whether any came.
  std::uint8_t ModemState() const { return ModemState_; }
  // Delta bits and changed lines gathered since the last call.
  std::uint8_t TakeModemChanges();
  // Line-state error bits gathered since the last call.
  std::uint8_t TakeLineState();
  // The server asked us to hold our data.
  bool Suspended() const { return Suspended_; }

  // What the server answered to the settings (its actual values).
  std::optional<std::uint32_t> ServerBaudRate() const { return ServerBaudRate_; }
  std::optional<std::uint8_t> ServerDataSize() const { return ServerDataSize_; }
  // In the port settings' numbering; empty until the server answered.
  std::optional<std::uint8_t> ServerParity() const { return ServerParity_; }
  std::optional<std::uint8_t> ServerStopBits() const { return ServerStopBits_; }
  // The outbound and inbound flow control it reports (SET-CONTROL 1..3 and
  // 14..16 as sent).
  std::optional<std::uint8_t> ServerFlow() const { return ServerFlow_; }
  std::optional<std::uint8_t> ServerInboundFlow() const { return ServerInboundFlow_; }
  // Drops the answers to earlier settings, before new ones are sent.
  void ForgetSettingReplies();
  const std::string& ServerSignature() const { return ServerSignature_; }

 private:
  static void Handler(telnet_t* Telnet, telnet_event_t* Event, void* User);
  void OnEvent(telnet_event_t& Event);
  void OnComPort(const std::uint8_t* Bytes, std::size_t Count);
  // Passes the server's bytes on to libtelnet, without negotiation commands
  // that repeat the last one for their option.
  void FollowNegotiation(const std::uint8_t* Bytes, std::size_t Count, std::vector<std::uint8_t>& Passed);
  void Fault(const std::string& What);
  void Command(std::uint8_t Code, const std::uint8_t* Value, std::size_t Count);

  telnet_t* Telnet_ = nullptr;
  std::deque<std::uint8_t> Output_;
  std::vector<std::uint8_t>* Data_ = nullptr;
  bool ComPortAccepted_ = false;
  bool ComPortRefused_ = false;
  bool BinaryUs_ = false;
  bool BinaryHim_ = false;
  std::string BinaryRefusal_;
  enum class TScan { Data, Iac, Option, Sub, SubIac };
  TScan Scan_ = TScan::Data;
  std::uint8_t Command_ = 0;
  // The start of a negotiation command, withheld until its option is known.
  std::vector<std::uint8_t> Held_;
  std::vector<std::uint8_t> Passed_;
  std::optional<std::chrono::steady_clock::time_point> SubSince_;
  // The last negotiation command seen per option, and how many came; a
  // server that keeps negotiating is flooding us.
  std::uint8_t LastNegotiation_[256] = {};
  std::size_t Negotiations_ = 0;
  std::size_t SignatureRequests_ = 0;
  std::string Violation_;
  std::uint8_t ModemState_ = 0;
  std::uint8_t ModemChanges_ = 0;
  std::uint8_t LineState_ = 0;
  bool Suspended_ = false;
  std::optional<std::uint32_t> ServerBaudRate_;
  std::optional<std::uint8_t> ServerDataSize_;
  std::optional<std::uint8_t> ServerParity_;
  std::optional<std::uint8_t> ServerStopBits_;
  std::optional<std::uint8_t> ServerFlow_;
  std::optional<std::uint8_t> ServerInboundFlow_;
  std::string ServerSignature_;
};

}  // namespace quorlix
