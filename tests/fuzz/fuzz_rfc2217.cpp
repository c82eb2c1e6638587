// libFuzzer target: the RFC 2217 client layer fed whatever a server may send.
// The input is cut into deliveries (each byte's low bits in a small header
// choose the cut points, as the network cuts a stream), then fed in. Checked:
// nothing crashes or grows without bound; once the telnet stream is found
// spoiled no further line data comes out; the line data never holds more
// bytes than were sent; what the layer queues for the server is well-formed
// telnet (every IAC followed by a command byte); and line data sent through
// it decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "KorvRfc2217.h"

namespace {

using namespace quorlix;

void Check(bool condition) {
  if (!condition) std::abort();
}

// IAC followed by IAC (a data 0xFF) or a command/negotiation byte; a
// subnegotiation closed by IAC SE.
void CheckWellFormed(const std::deque<std::uint8_t>& out) {
  bool inSb = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0xFF) continue;
    Check(i + 1 < out.size());
    const std::uint8_t command = out[++i];
    if (command == 0xFF) continue;
    if (command == 0xFA) {
      Check(!inSb);
      inSb = true;
    } else if (command == 0xF0) {
      Check(inSb);
      inSb = false;
    } else if (command >= 0xFB && command <= 0xFE) {
      Check(!inSb && i + 1 < out.size());
      ++i;
    }
  }
  Check(!inSb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutEvery = 1 + data[0] % 64;
  data += 1;
  size -= 1;

  TKorvRfc2217 layer;
  layer.Start();
  std::vector<std::uint8_t> line;
  std::size_t dataAfterViolation = 0;
  for (std::size_t at = 0; at < size; at += cutEvery) {
    const std::size_t n = std::min(cutEvery, size - at);
    const bool spoiled = !layer.Violation().empty();
    const std::size_t before = line.size();
    layer.Receive(data + at, n, line);
    if (spoiled) dataAfterViolation += line.size() - before;
    layer.TakeModemChanges();
    layer.TakeLineState();
  }
  Check(dataAfterViolation == 0);
  Check(line.size() <= size);
  // Commands the layer sends after all that are still well-formed.
  layer.SetBaudRate(0xFFFFFFFF);
  layer.SetControl(0xFF);
  layer.PurgeData(3);
  CheckWellFormed(layer.Output());

  // Line data goes out escaped and comes back unchanged.
  TKorvRfc2217 sender;
  sender.SendData(data, size);
  std::vector<std::uint8_t> decoded;
  const auto& out = sender.Output();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == 0xFF) {
      Check(i + 1 < out.size() && out[i + 1] == 0xFF);
      ++i;
    }
    decoded.push_back(out[i]);
  }
  Check(decoded == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
