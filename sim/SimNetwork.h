// The simulator served over the network, as a serial device server serves a
// port: one TCP client at a time, either raw ("tcp") or as telnet with serial
// port control (RFC 2217, "rfc2217"), whose commands are answered with the
// values taken. The simulator's own server side, on libtelnet directly, so it
// stays an independent check of the tool's client.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace quorlix::sim {

struct TListenAddress {
  bool Rfc2217 = false;
  std::string Host = "127.0.0.1";
  std::uint16_t Port = 0;
};

// "tcp:PORT", "rfc2217:PORT", or either with HOST: before the port. Returns why
// it is refused, or "".
std::string ParseListenAddress(const std::string& text, TListenAddress& address);

class TSimNetwork {
 public:
  explicit TSimNetwork(TListenAddress address);
  ~TSimNetwork();
  TSimNetwork(const TSimNetwork&) = delete;
  TSimNetwork& operator=(const TSimNetwork&) = delete;

  // Starts listening; returns why it failed, or "".
  std::string Open();
  const TListenAddress& Address() const { return Address_; }
  // The port actually bound (the one asked for, or the kernel's pick for 0).
  std::uint16_t BoundPort() const { return BoundPort_; }

  int ListenFd() const { return Listener_; }
  int ClientFd() const { return Client_; }
  bool Connected() const { return Client_ >= 0; }
  bool WantsToWrite() const { return Client_ >= 0 && !Out_.empty(); }

  std::function<void(const std::string& line)> Log;
  // The client's line data, in order.
  std::function<void(const std::uint8_t* bytes, std::size_t count)> OnData;
  // The client went away (or was sent away).
  std::function<void()> OnClientGone;

  // Takes a waiting connection; a second client is turned away.
  void HandleAccept();
  // Reads what the client sent.
  void HandleReadable();
  void HandleWritable() { FlushOut(); }
  // Line data for the client.
  void Send(const std::uint8_t* bytes, std::size_t count);
  // The modem lines as RFC 2217 names them (CTS 0x10, DSR 0x20, RI 0x40, DCD
  // 0x80); a change is notified under the client's modem-state mask.
  void SetModemLines(std::uint8_t Lines);
  // Ends the connection (a dropped line).
  void Drop(const std::string& why);

 private:
  static void Handler(telnet_t* telnet, telnet_event_t* event, void* user);
  void OnTelnet(telnet_event_t& event);
  void OnComPort(const std::uint8_t* bytes, std::size_t count);
  void Reply(std::uint8_t code, const std::vector<std::uint8_t>& value);
  void FlushOut();
  void NotifyModemState(std::uint8_t Delta);

  TListenAddress Address_;
  std::uint16_t BoundPort_ = 0;
  int Listener_ = -1;
  int Client_ = -1;
  telnet_t* Telnet_ = nullptr;
  std::deque<std::uint8_t> Out_;
  bool Dropping_ = false;
  // CTS and DSR up, as while a client is there; the client's mask of the
  // lines it wants to hear about.
  std::uint8_t Lines_ = 0x30;
  std::uint8_t ModemMask_ = 0;
};

}  // namespace quorlix::sim
