// One `quorlix flash` for a whole building: sixteen gateways at once, some on
// local terminals, some behind raw TCP ports and some behind RFC 2217 ports,
// all driven by one event loop.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "FirmwareImage.h"
#include "NetServerSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::TGatewaySimProcess;
using test::TSimTempDir;

TEST(ManyPortsFlash, SixteenPortsLocalAndNetworkMixed) {
  if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
    GTEST_SKIP() << "programs not built";
  TSimTempDir dir;
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  for (std::uint32_t i = 0; i < 8 * TFirmwareImage::kBlockSize; ++i)
    bytes[0x8000 + i] = static_cast<std::uint8_t>(i % 4 == 0 ? 0xFF : i % 4 == 1 ? 0x10 : i);
  bytes[0] = 9;
  bytes[1] = 99;
  {
    std::ofstream out(dir.File("image.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.Bytes().data()),
              static_cast<std::streamsize>(image.Bytes().size()));
  }
  const std::vector<unsigned char> expected(image.Bytes().begin(), image.Bytes().end());

  std::vector<std::unique_ptr<TGatewaySimProcess>> sims;
  std::vector<std::string> args = {"flash", "--image", dir.File("image.bin"), "--yes", "--quiet"};
  for (int i = 0; i < 16; ++i) {
    std::vector<std::string> simArgs = {"--flash-out", dir.File("dump" + std::to_string(i) + ".bin")};
    std::string port;
    // Ten local terminals, three raw TCP ports, three RFC 2217 ports.
    if (i >= 10) {
      const char* scheme = i < 13 ? "tcp" : "rfc2217";
      const std::string number = std::to_string(test::UnusedTcpPort());
      simArgs.insert(simArgs.end(), {"--listen", std::string(scheme) + ":" + number});
      port = std::string(scheme) + "://127.0.0.1:" + number;
    }
    sims.push_back(std::make_unique<TGatewaySimProcess>(simArgs));
    ASSERT_TRUE(sims.back()->Started()) << sims.back()->StartError();
    args.insert(args.end(), {"--port", port.empty() ? sims.back()->PortPath() : port});
  }
  const auto result = test::RunProgram(test::QuorlixProgram(), args, std::chrono::minutes(5));
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err;
  EXPECT_NE(result.Out.find("16 geschrieben, 0 bereits aktuell, 0 fehlgeschlagen, in"), std::string::npos) << result.Out;
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(ReadWholeFile(dir.File("dump" + std::to_string(i) + ".bin")), expected) << "port " << i;
}

}  // namespace
}  // namespace quorlix
