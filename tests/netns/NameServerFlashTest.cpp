// `quorlix flash` against the name servers a plant network has on a bad day:
// one that never answers, whose look-up the open must cut off at its bound
// (or at once on Ctrl-C), and one that says the name does not exist, which
// must end the run at once rather than at the bound.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "FakeNameServer.h"
#include "KorvErrors.h"
#include "KorvNetworkPortName.h"
#include "PrivateNetworkFlash.h"

namespace quorlix {
namespace {

using test::TFakeNameServer;
using test::TProgramResult;
using Clock = std::chrono::steady_clock;

// The resolver's own patience far exceeds the open's: 5 s a try, two tries,
// for the name and for each of two search domains.
constexpr const char* kPatientResolver =
    "nameserver 127.0.0.1\n"
    "search plant.test site.test\n"
    "options timeout:5 attempts:2\n";

class NameServerFlash : public test::PrivateNetworkFlash {
 protected:
  void SetUp() override {
    test::PrivateNetworkFlash::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::WriteResolvConf(kPatientResolver));
  }
};

// The bounds count from the first query, when the look-up is under way: the
// program's start under the sanitizers is no part of it.
TEST_F(NameServerFlash, EachNameServerFailureEndsTheOpenWithItsSentence) {
  const struct {
    TFakeNameServer::TMode Mode;
    std::string Host;
    std::uint32_t Code;
    std::chrono::milliseconds Bound;
  } cases[] = {
      // The open's bound (5 s), and the program's end.
      {TFakeNameServer::TMode::Silent, "gw.unanswered.test", WSATRY_AGAIN, std::chrono::seconds(6)},
      // An answer is final: no waiting for the bound.
      {TFakeNameServer::TMode::NoSuchName, "gw.missing.test", WSAHOST_NOT_FOUND, std::chrono::seconds(3)},
  };
  for (const auto& c : cases) {
    const std::string port = "rfc2217://" + c.Host + ":2217";
    SCOPED_TRACE(port);
    TFakeNameServer server(c.Mode);
    ASSERT_TRUE(server.Error().empty()) << server.Error();

    const auto started = Clock::now();
    const TProgramResult result = Flash(port);
    const auto ended = Clock::now();
    EXPECT_EQ(result.ExitStatus, 1) << result.Out << result.Err;
    EXPECT_NE(result.Out.find(port + ": " + NetworkErrorText(c.Code)), std::string::npos) << result.Out;
    // The question came to this server, so the answer (or none) was its own.
    const auto questions = server.Questions();
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.front(), c.Host);
    EXPECT_LT(ended - server.FirstQuestionAt(), c.Bound);
    const auto ms = [](Clock::duration d) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    RecordProperty(c.Host + "_from_query_ms", ms(ended - server.FirstQuestionAt()));
    RecordProperty(c.Host + "_from_start_ms", ms(ended - started));
  }
}

TEST_F(NameServerFlash, AnInterruptDuringTheLookUpEndsTheRunAtOnce) {
  TFakeNameServer server(TFakeNameServer::TMode::Silent);
  ASSERT_TRUE(server.Error().empty()) << server.Error();
  const auto started = Clock::now();
  test::TProgramProcess run(test::QuorlixProgram(), FlashArgs("rfc2217://gw.unanswered.test:2217"));
  ASSERT_TRUE(server.WaitForQuestion(std::chrono::seconds(5))) << "the look-up never reached the name server";
  std::this_thread::sleep_until(started + std::chrono::seconds(1));

  const auto signalled = Clock::now();
  run.Signal(SIGINT);
  const TProgramResult result = run.Wait(test::kSafetyTimeout);
  const auto took = Clock::now() - signalled;
  EXPECT_EQ(result.ExitStatus, 130) << result.Out << result.Err;
  EXPECT_LT(took, std::chrono::seconds(1));
  RecordProperty("signal_to_exit_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace quorlix
