// The flash run against a scripted gateway on a pseudo-terminal: the paths
// that gateway-sim does not produce (a withheld or late end answer, answers
// that are no flash-mode answer), the run's reaction to ports that do not
// open and to unusable image files, and the guard timer.
#include "FlashRun.h"
#include "KorvErrors.h"
#include "LanguageSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "KorvPlaces.h"
#include "PtySupport.h"
#include "ScriptedFlashView.h"
#include "ScriptedGateway.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::PumpFor;
using test::PumpUntil;
using test::TPtyPair;
using test::TScriptedFlashView;
using test::TScriptedGateway;
using test::TTelegram;
using namespace std::chrono_literals;

// Small images keep the runs short: three blocks for variant 0, two for variant 1.
TFirmwareImages SmallImages() {
  // Blocks are 64 bytes long, and a block that is still erased isn't sent. Variant 0 touches
  // blocks 0, 5 and 1500, variant 1 blocks 0 and 7, which gives the counts of three and two that
  // the tests rely on.
  TFirmwareImages images;
  auto na = images.ImageM16CNA.MutableBytes();
  na[0] = 5;
  na[1] = 31;
  na[5 * 64 + 3] = 0x10;
  na[1500 * 64] = 0x02;
  auto n4 = images.ImageM16CN4.MutableBytes();
  n4[0] = 15;
  n4[1] = 31;
  n4[7 * 64 + 63] = 0x03;
  // Must agree with the first two bytes of each image, major * 100 + minor: 5 and 31 give 531, 15
  // and 31 give 1531.
  images.VersionM16CNA = 531;
  images.VersionM16CN4 = 1531;
  return images;
}

// The device's answer to each telegram; Result empty withholds the end answer.
std::function<std::vector<TTelegram>(const TTelegram&)> Device(TTelegram FlashAnswerBytes,
                                                               std::optional<std::uint8_t> Result) {
  // Captures by value, because the gateway calls this long after Device() has returned. Block
  // telegrams match neither test and fall through to the empty list, so they get no answer
  // telegram.
  return [FlashAnswerBytes, Result](const TTelegram& telegram) -> std::vector<TTelegram> {
    if (IsFlashModeRequest(telegram)) return {FlashAnswerBytes};
    if (const auto mode = ParseLeaveFlashMode(telegram)) {
      // An empty Result silences the device for both ways of leaving, with or without writing.
      if (!Result) return {};
      // Result is used for a write command only. Any other leave mode reports that nothing was
      // written, whatever result the test passed in.
      return {EndAnswer(*mode == kLeaveAndWrite ? *Result : kEndLeftWithoutWriting)};
    }
    return {};
  };
}

// ParseBlockTelegram() yields an empty value for other telegrams, so requests and leave commands
// in the same list don't count.
std::size_t CountBlocks(const std::vector<TTelegram>& telegrams) {
  std::size_t n = 0;
  for (const auto& t : telegrams) n += ParseBlockTelegram(t) ? 1 : 0;
  return n;
}

// Keeps the order and any repeats, so comparing with a one-element list also proves that the run
// sent a single leave command.
std::vector<std::uint8_t> LeaveModes(const std::vector<TTelegram>& telegrams) {
  std::vector<std::uint8_t> modes;
  for (const auto& t : telegrams) {
    if (const auto mode = ParseLeaveFlashMode(t)) modes.push_back(*mode);
  }
  return modes;
}

TEST(FlashRunTexts, ProgressIsTheTruncatedShareAlreadyTakenFromTheQueue) {
  struct Case {
    std::uint32_t Count, Queued;
    int Percent;
  };
  // Count is the total and Queued what still waits. For 645 and 300 the share is 345 * 100 / 645 =
  // 53.4, cut to 53. With 2048 and 2047 one block has gone, yet the result is still 0.
  for (const Case& c : {Case{645, 300, 53}, Case{645, 645, 0}, Case{645, 0, 100}, Case{3, 1, 66},
                        Case{1, 1, 0}, Case{1, 0, 100}, Case{2048, 2047, 0}}) {
    EXPECT_EQ(FlashProgress(c.Count, c.Queued), c.Percent) << c.Count << " " << c.Queued;
  }
}

// The arguments are the device's version, then the images for variant 0 and variant 1. 507 splits
// into 5 and 7 and prints as "5. 7". The first sentence pads the major number to two places as
// well, the second doesn't.
TEST(FlashRunTexts, ConfirmationPadsMinorsWithSpacesAndNamesBothImages) {
  EXPECT_EQ(ConfirmationText(1531, 531, 1531),
            "Die Version 15.31  ihres Gateways ist aktuell.\r"
            "Soll trotzdem die Version 5.31 / 15.31 geschrieben werden ?");
  EXPECT_EQ(ConfirmationText(507, 507, 1205),
            "Die Version  5. 7  ihres Gateways ist aktuell.\r"
            "Soll trotzdem die Version 5. 7 / 12. 5 geschrieben werden ?");
}

TEST(FlashRunTexts, LinkFailuresAndAnUnopenablePortEndTheRunOthersDoNot) {
  EXPECT_EQ(ErrorAbortText(kPlaceOpen, 2, 0),
            "Es ist ein Fehler aufgetreten, das Flashen wird beendet !\rOrt:1138, Code:0002, Art:00");
  // The code is printed in hex with at least four digits, so 2 becomes 0002 while 0x12345 keeps
  // all five.
  EXPECT_EQ(ErrorAbortText(kPlaceSendFailed3964R, 0x12345, 0),
            "Es ist ein Fehler aufgetreten, das Flashen wird beendet !\rOrt:3030, Code:12345, Art:00");
  for (std::uint32_t place :
       {kPlaceSendFailed3964R, kPlaceNoStxAnswer3964R, kPlaceSendFailedPlus, kPlaceNoStxAnswerPlus,
        kPlaceNoToggleAnswer, kPlaceNoBlockAnswer, kPlaceOpen, kPlaceCarrierLost})
    EXPECT_TRUE(EndsRunAtOnce(place, 0, 0)) << std::hex << place;
  // Reports the protocol retries past, and anything that is not an error.
  for (std::uint32_t place : {kPlaceNotConnected, kPlaceLineStatus, kPlaceShortWrite, kPlaceWrite, kPlaceRead,
                              kPlaceNoStxAnswer3964R + 1, kPlaceNoBlockAnswer + 1})
    EXPECT_FALSE(EndsRunAtOnce(place, 0, 0)) << std::hex << place;
  // The same two places ended the run above with a last argument of 0; with 1 or 2 there they
  // don't.
  EXPECT_FALSE(EndsRunAtOnce(kPlaceNoStxAnswer3964R, 0, 1));
  EXPECT_FALSE(EndsRunAtOnce(kPlaceOpen, 0, 2));
  // A device server's connection gone or no longer transparent: no repeat
  // can help. A write that merely timed out leaves it to the repeats.
  for (std::uint32_t code : {WSAECONNRESET, WSAECONNABORTED, WSAEPROTOTYPE, ERROR_BAD_NET_RESP}) {
    EXPECT_TRUE(EndsRunAtOnce(kPlaceClearError, code, 0)) << code;
    // With code 0 kPlaceWrite let the run go on above, so here it is the code that decides and not
    // the place.
    EXPECT_TRUE(EndsRunAtOnce(kPlaceWrite, code, 0)) << code;
  }
  EXPECT_FALSE(EndsRunAtOnce(kPlaceWrite, WAIT_TIMEOUT, 0));
  EXPECT_FALSE(EndsRunAtOnce(kPlaceClearError, ERROR_COUNTER_TIMEOUT, 0));
}

TEST(FlashRunTexts, EndAnswerTextsAndNoneForAMeaninglessResult) {
  EXPECT_EQ(EndAnswerText(0x00), "Flashmodus ohne Schreiben verlassen");
  EXPECT_EQ(EndAnswerText(0x01), "Flasher erfolgreich geflasht !!!");
  EXPECT_EQ(EndAnswerText(0xF0), "Fehler aufgetreten, nicht geflasht !!!");
  // An unknown result gives an empty text rather than a guess at success or failure.
  EXPECT_EQ(EndAnswerText(0x02), "");
}

// Joins a run to a recording view and a pseudo-terminal. Tests script the other end of the line,
// start the run with FlashClick() and pump events until OnFinished has put an entry into Outcomes.
class FlashRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pty.Ok());
    // The click takes its port from the view. The "COM1" given to the constructor is just the
    // setting that holds before the first run.
    View.Port = Pty.DevicePath();
    Run = std::make_unique<TFlashRun>(View, SmallImages(), "COM1");
    Run->OnFinished = [this](const TFlashResult& Result) { Outcomes.push_back(Result.Outcome); };
  }

  // Pumps events while it waits and returns false on a timeout. Outcomes must be cleared before a
  // second run, or this returns at once with the old entry.
  bool WaitForEnd(std::chrono::milliseconds timeout = 15s) {
    return PumpUntil([this] { return !Outcomes.empty(); }, timeout);
  }

  // The state every ended run must leave behind, however it ended: controls usable again, both
  // timers stopped, all three communication layers closed and one row left in the grid. Otherwise
  // the next click would start from leftovers.
  void ExpectIdle() {
    EXPECT_FALSE(Run->Running());
    EXPECT_TRUE(View.FlashEnabled);
    EXPECT_TRUE(View.PortEnabled);
    EXPECT_EQ(View.Progress, 0);
    EXPECT_FALSE(Run->Timer1().Enabled());
    EXPECT_FALSE(Run->EndWaitTimer().Enabled());
    EXPECT_FALSE(Run->KorvProtokollCom1().Active());
    EXPECT_FALSE(Run->KorvSerialCom1().Active());
    EXPECT_FALSE(Run->KorvModemCom1().Active());
    EXPECT_EQ(Run->StringGrid1().size(), 1u);
  }

  // The last n calls the run made on its view.
  std::vector<std::string> LastCalls(std::size_t n) const {
    const auto& calls = View.Calls;
    // Limits n to the number of recorded calls, so a short log comes back whole instead of the
    // iterator moving before its start.
    return {calls.end() - static_cast<std::ptrdiff_t>(std::min(n, calls.size())), calls.end()};
  }

  TPtyPair Pty;
  TScriptedFlashView View;
  // Declared after Pty and View so that it is destroyed before them, as the run works on both.
  std::unique_ptr<TFlashRun> Run;
  std::vector<TFlashOutcome> Outcomes;
};

// Checks the settings before any click. The pointer comparisons fix the chain through which
// telegrams travel: protocol to modem to serial port.
TEST_F(FlashRunTest, ConfiguresTheStackAsDesigned) {
  EXPECT_EQ(Run->KorvSerialCom1().ComPort(), "COM1");
  EXPECT_EQ(Run->KorvSerialCom1().RTOExtraDelayTime(), 2u);
  EXPECT_EQ(Run->KorvSerialCom1().WTOExtraDelayTime(), 2u);
  EXPECT_FALSE(Run->KorvSerialCom1().XTOAuto());
  EXPECT_EQ(Run->KorvSerialCom1().ErrorNoise(), 255);
  EXPECT_EQ(Run->KorvSerialCom1().BaudRate(), 9600u);
  EXPECT_EQ(Run->KorvModemCom1().KorvSerialCom(), &Run->KorvSerialCom1());
  EXPECT_EQ(Run->KorvModemCom1().AnschlussTyp(), TAnschlussTyp::astDirekt);
  EXPECT_EQ(Run->KorvModemCom1().RxDCharTime(), 0);
  EXPECT_FALSE(Run->KorvModemCom1().HearForConnect());
  EXPECT_FALSE(Run->KorvModemCom1().ResetModem());
  EXPECT_EQ(Run->KorvModemCom1().MaxProtokollAnzahl(), 0);
  EXPECT_EQ(Run->KorvProtokollCom1().KorvModemCom(), &Run->KorvModemCom1());
  EXPECT_EQ(Run->KorvProtokollCom1().Protokoll(), TProtokoll::p3964R);
  EXPECT_EQ(Run->KorvProtokollCom1().WaitForAnswer3964R(), 2000);
  EXPECT_EQ(Run->KorvProtokollCom1().P3964RPExtryDelayTime(), 0u);
  EXPECT_EQ(Run->Timer1().Interval(), 300000u);
  EXPECT_FALSE(Run->Timer1().Enabled());
}

TEST_F(FlashRunTest, WithoutAnEndAnswerTheRunWaitsThenReportsSuccessInOrderB) {
  TScriptedGateway gateway(Pty);
  // The device reports variant 0 with version 1.00, that is 100. This is older than the image's
  // 531, so the run starts sending without a question.
  gateway.Answer = Device(FlashAnswer(0, 1, 0), std::nullopt);
  Run->FlashClick(nullptr);
  EXPECT_FALSE(View.FlashEnabled);
  EXPECT_FALSE(View.PortEnabled);
  EXPECT_TRUE(Run->Timer1().Enabled());

  // The write command is acknowledged; the wait starts with the ready event
  // and keeps the line served instead of blocking.
  ASSERT_TRUE(PumpUntil([&] { return Run->EndWaitTimer().Enabled(); }, 15s));
  EXPECT_EQ(Run->FlashState(), TFlashState::Finishing);
  // All three blocks of variant 0 have arrived before the wait begins, followed by a single write
  // command.
  EXPECT_EQ(CountBlocks(gateway.Received()), 3u);
  EXPECT_EQ(LeaveModes(gateway.Received()), std::vector<std::uint8_t>{kLeaveAndWrite});
  EXPECT_EQ(Run->EndWaitTimer().Interval(), 8000u);
  EXPECT_TRUE(Run->Running());
  EXPECT_TRUE(Run->KorvSerialCom1().Active());
  EXPECT_TRUE(View.Messages.empty());

  // Stands in for the interval running out, so the test doesn't have to sit through it. Silence
  // after an acknowledged write command counts as success.
  Run->EndWaitTimer().Fire();
  ASSERT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
  EXPECT_EQ(View.Messages, std::vector<std::string>{kSuccessText});
  EXPECT_EQ(Run->ResultText(), kSuccessText);
  // Here the port control is released before the progress is reset; when an end answer arrives, it
  // is the other way round. In both orders the message comes last, once the controls are usable
  // again.
  EXPECT_EQ(LastCalls(4), (std::vector<std::string>{"Flash+", "Port+", "Progress 0",
                                                    std::string("Message ") + kSuccessText.Text()}));
  ExpectIdle();
}

TEST_F(FlashRunTest, AnEndAnswerDuringTheWaitShowsTheDevicesResultInOrderA) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device(FlashAnswer(0, 1, 0), std::nullopt);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Run->EndWaitTimer().Enabled(); }, 15s));

  // Sent without a telegram to trigger it, as the script withheld the answer to the write command.
  gateway.Send(EndAnswer(kEndError));
  ASSERT_TRUE(WaitForEnd());
  // The device's own result overrides the success that the end of the wait would have reported.
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foDeviceError});
  EXPECT_EQ(View.Messages, std::vector<std::string>{kEndErrorText});
  EXPECT_EQ(Run->DeviceResult(), std::optional<std::uint8_t>(kEndError));
  EXPECT_EQ(LastCalls(4), (std::vector<std::string>{"Flash+", "Progress 0", "Port+",
                                                    std::string("Message ") + kEndErrorText.Text()}));
  ExpectIdle();
  // The wait was called off: no second message later.
  PumpFor(50ms);
  EXPECT_EQ(View.Messages.size(), 1u);
}

TEST_F(FlashRunTest, AnAnswerThatIsNoFlashAnswerWaitsForTheGuardTimer) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device({0x00, 0x03, 0x00, 0x01, 0x00}, kEndWritten);
  Run->FlashClick(nullptr);
  // Waits until the request has arrived and the odd answer has left the gateway. The pause that
  // follows gives the run time to read it, so the checks below see a run that ignored the answer
  // and not one that hasn't had it yet.
  ASSERT_TRUE(PumpUntil([&] { return gateway.Received().size() == 1 && gateway.Outgoing() == 0; }));
  PumpFor(100ms);
  EXPECT_EQ(Run->FlashState(), TFlashState::WaitAnswer);
  EXPECT_EQ(Run->StringGrid1().size(), 1u);
  EXPECT_TRUE(View.Confirms.empty());
  EXPECT_TRUE(Run->Running());

  // No other event would end this run: without a valid answer it neither sends blocks nor gives up
  // by itself.
  Run->Timer1().Fire();
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foTimeOut});
  EXPECT_EQ(View.Errors, std::vector<std::string>{kTimeOutText});
  EXPECT_TRUE(View.Messages.empty());
  // The state stays where the run stopped, so it can't tell whether a run is active. Running()
  // does that.
  EXPECT_EQ(Run->FlashState(), TFlashState::WaitAnswer);
  ExpectIdle();
}

TEST_F(FlashRunTest, AStaleEndAnswerIsLoggedAndDroppedWhileTheRunWaitsForItsAnswer) {
  // A device repeating the end answer of an earlier run, then answering.
  TScriptedGateway gateway(Pty);
  gateway.Answer = [](const TTelegram& telegram) -> std::vector<TTelegram> {
    // Both telegrams answer the same request, the stale one first. Taken as the real end, it would
    // finish the run before a single block was sent.
    if (IsFlashModeRequest(telegram)) return {EndAnswer(kEndWritten), FlashAnswer(0, 1, 0)};
    if (ParseLeaveFlashMode(telegram)) return {EndAnswer(kEndWritten)};
    return {};
  };
  std::vector<std::string> log;
  Run->KorvModemCom1().OnProtokollEntry = [&log](const std::string& entry) { log.push_back(entry); };
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
  EXPECT_EQ(CountBlocks(gateway.Received()), 3u);
  EXPECT_EQ(LeaveModes(gateway.Received()), std::vector<std::uint8_t>{kLeaveAndWrite});
  EXPECT_EQ(View.Messages, std::vector<std::string>{kEndWrittenText});
  // Looks for an entry that begins with the note prefix and contains the dropped telegram's bytes
  // in hex; rfind with position 0 tests the prefix alone.
  const auto note = std::find_if(log.begin(), log.end(), [](const std::string& entry) {
    return entry.rfind("Hinweis   -", 0) == 0 && entry.find("00 02 F0 0A 01") != std::string::npos;
  });
  EXPECT_NE(note, log.end());
}

TEST_F(FlashRunTest, OfTwoAnswersTheFirstChoosesTheImageAndTheSecondIsDropped) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = [](const TTelegram& telegram) -> std::vector<TTelegram> {
    // The two answers name different variants, so the block count shows which one was used: three
    // for variant 0, two for variant 1.
    if (IsFlashModeRequest(telegram)) return {FlashAnswer(0, 1, 0), FlashAnswer(1, 1, 0)};
    if (ParseLeaveFlashMode(telegram)) return {EndAnswer(kEndWritten)};
    return {};
  };
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
  EXPECT_EQ(Run->ImageSelect(), 0);
  EXPECT_EQ(View.ToSendCountCaption, "3");
  EXPECT_EQ(CountBlocks(gateway.Received()), 3u);
  EXPECT_EQ(View.Messages, std::vector<std::string>{kEndWrittenText});
}

TEST_F(FlashRunTest, CancelLeavesWithoutWritingAndAShortAnswerLaterKeepsTheOldVersion) {
  {
    TScriptedGateway gateway(Pty);
    // The device has 15.31 and the image for variant 1 is 15.31 as well. A device that isn't older
    // than the image makes the run ask first.
    gateway.Answer = Device(FlashAnswer(1, 15, 31), kEndWritten);
    View.ConfirmAnswer = [](const std::string&) { return false; };
    Run->FlashClick(nullptr);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(View.Confirms, std::vector<std::string>{ConfirmationText(1531, 531, 1531)});
    EXPECT_EQ(Run->DeviceVersion(), 1531);
    EXPECT_EQ(Run->ImageSelect(), 1);
    // The result text records the user's choice, while the message shown is the device's answer.
    // Both hold side by side after a cancelled run.
    EXPECT_EQ(Run->ResultText(), kCancelText);
    EXPECT_EQ(CountBlocks(gateway.Received()), 0u);
    // A refusal still sends a leave command, since the device has already entered flash mode and
    // has to be released from it.
    EXPECT_EQ(LeaveModes(gateway.Received()), std::vector<std::uint8_t>{kLeaveWithoutWriting});
    // The device's own answer arrives before the ready event here.
    EXPECT_EQ(View.Messages, std::vector<std::string>{kEndLeftText});
    EXPECT_EQ(Outcomes.back(), TFlashOutcome::foNotWritten);
    ExpectIdle();
  }
  // A 2-byte answer names variant 0 and no version: 15.31 from the last run
  // is not older than 5.31, so the question comes again.
  Outcomes.clear();
  View.Confirms.clear();
  View.Messages.clear();
  View.ConfirmAnswer = [](const std::string&) { return true; };
  // The first gateway went out of scope with its block, so two gateways never read from the same
  // terminal.
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device(ShortFlashAnswer(), kEndWritten);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(View.Confirms, std::vector<std::string>{ConfirmationText(1531, 531, 1531)});
  // The short answer carries no version, so the value of the cancelled run stays and is compared
  // with the image for variant 0.
  EXPECT_EQ(Run->DeviceVersion(), 1531);
  EXPECT_EQ(Run->ImageSelect(), 0);
  EXPECT_EQ(CountBlocks(gateway.Received()), 3u);
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
}

TEST_F(FlashRunTest, AnUnknownVariantIsNeverReportedAsFlashed) {
  TScriptedGateway gateway(Pty);
  // Combines an unknown variant with a withheld end answer. After a write command, that silence is
  // reported as success, so this run must not take the same path.
  gateway.Answer = Device(FlashAnswer(2, 1, 0), std::nullopt);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(CountBlocks(gateway.Received()), 0u);
  // With no image for variant 2 nothing can be sent, but the device still gets its command to
  // leave flash mode.
  EXPECT_EQ(LeaveModes(gateway.Received()), std::vector<std::uint8_t>{kLeaveWithoutWriting});
  EXPECT_EQ(View.Messages, std::vector<std::string>{UnknownVariantText(2)});
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foNotWritten});
  EXPECT_NE(View.Messages.front(), kSuccessText);
  ExpectIdle();
}

TEST_F(FlashRunTest, TheGuardTimerEndsARunWhileTheQuestionIsOpenAndTheAnswerChangesNothing) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device(FlashAnswer(1, 15, 31), kEndWritten);
  View.WhileDialogOpen = [this] {
    View.WhileDialogOpen = nullptr;
    Run->Timer1().Fire();
  };
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(View.Confirms.size(), 1u);
  EXPECT_EQ(View.Errors, std::vector<std::string>{kTimeOutText});
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foTimeOut});
  PumpFor(200ms);
  // The flash-mode request is all the gateway ever got. The question's answer returns to a run
  // that has already ended, so it must not queue blocks or a leave command.
  EXPECT_EQ(gateway.Received().size(), 1u);
  EXPECT_EQ(Run->KorvProtokollCom1().SendQueueCount(), 0u);
  ExpectIdle();
}

struct PortCase {
  // Either a device path or the word "busy", which the loop replaces with the path of the terminal
  // that holder keeps open.
  const char* Name;
  std::uint32_t Code;
  std::string Hint;  // how the hint begins
};

TEST_F(FlashRunTest, APortThatDoesNotOpenEndsTheRunAtOnce) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  // Occupies the terminal for the whole loop. The holder lives in this process, which is why the
  // expected hint carries our own PID.
  TKorvSerialCom holder(nullptr);
  holder.SetComPort(Pty.DevicePath());
  holder.SetActive(true);
  ASSERT_TRUE(holder.Active());

  // A port in use has a code of its own (a sharing violation), and the hint
  // names who holds it.
  for (const PortCase& c : {PortCase{"/dev/quorlix-test-no-such-port", 2, "no such port"},
                            PortCase{"busy", 32, "in use by PID " + std::to_string(::getpid()) + " ("}}) {
    SCOPED_TRACE(c.Name);
    View.Port = std::string(c.Name) == "busy" ? Pty.DevicePath() : c.Name;
    View.Messages.clear();
    Outcomes.clear();
    Run->FlashClick(nullptr);
    // Far shorter than the usual limit, because the run has to end on the failed open itself and
    // not through a timer.
    ASSERT_TRUE(WaitForEnd(2s));
    EXPECT_EQ(View.Messages, std::vector<std::string>{ErrorAbortText(kPlaceOpen, c.Code, 0)});
    // Compares the beginning only, since what follows in the hint depends on the system.
    EXPECT_EQ(Run->Result().Hint.rfind(c.Hint, 0), 0u) << Run->Result().Hint;
    EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foFailed});
    EXPECT_EQ(Run->AbortArmed(), 0);
    EXPECT_EQ(Run->KorvProtokollCom1().SendQueueCount(), 0u);
    ExpectIdle();
  }
}

// Three different reasons for refusal: a file of 1000 bytes is too short, one is missing, and one
// has the right size but holds nothing except erased bytes.
TEST_F(FlashRunTest, AnUnusableImageFileIsReportedAndChangesNothing) {
  test::TSimTempDir dir;
  {
    // The inner block closes the stream, so the content is on disk before the run reads it.
    std::ofstream shortFile(dir.File("short.bin"), std::ios::binary);
    shortFile << std::string(1000, '\x07');
  }
  {
    std::ofstream erased(dir.File("erased.bin"), std::ios::binary);
    erased << std::string(TFirmwareImage::kSize, '\xFF');
  }
  for (const std::string& file : {dir.File("short.bin"), dir.File("missing.bin"), dir.File("erased.bin")}) {
    SCOPED_TRACE(file);
    View.Dateiname = file;
    View.Errors.clear();
    Outcomes.clear();
    Run->FlashClick(nullptr);
    // Checked without pumping: the file is read inside FlashClick(), so the run has failed before
    // the call returns and the port plays no part.
    EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foFailed});
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_NE(View.Errors[0].find(file), std::string::npos) << View.Errors[0];
    EXPECT_TRUE(View.Messages.empty());
    // The images from the constructor remain, so a later run without a file still has something to
    // send.
    EXPECT_EQ(Run->Images(), SmallImages());
    ExpectIdle();
  }
}

TEST_F(FlashRunTest, AnImageFileIsSentWhateverVariantTheDeviceReports) {
  test::TSimTempDir dir;
  // Ten bytes longer than an image, which the loader accepts. All bytes start out erased, so just
  // the blocks written to below are sent.
  std::vector<std::uint8_t> data(TFirmwareImage::kSize + 10, 0xFF);
  data[0] = 7;
  data[1] = 5;
  // Byte 1 of block 2047, the last one of the image.
  data[2047 * 64 + 1] = 0x42;
  {
    std::ofstream file(dir.File("LON7.bin"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  View.Dateiname = dir.File("LON7.bin");
  TScriptedGateway gateway(Pty);
  // The device names variant 1, and its version 100 is older than the file's 705, so no question
  // comes up.
  gateway.Answer = Device(FlashAnswer(1, 1, 0), kEndWritten);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
  // One file fills both variants, which is why the device's choice makes no difference. Bytes 7
  // and 5 give 7 * 100 + 5 = 705.
  EXPECT_EQ(Run->VersionM16CNA(), 705);
  EXPECT_EQ(Run->VersionM16CN4(), 705);
  std::vector<std::uint32_t> addresses;
  for (const auto& t : gateway.Received()) {
    if (const auto block = ParseBlockTelegram(t)) addresses.push_back(block->Address);
  }
  // Block 2047 starts at 2047 * 64 = 0x1FFC0, and 0x0E0000 + 0x1FFC0 = 0x0FFFC0. The erased blocks
  // between the two are skipped.
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x0E0000, 0x0FFFC0}));
}

TEST_F(FlashRunTest, AbandoningMidRunEndsItWithoutADialog) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device(FlashAnswer(0, 1, 0), std::nullopt);
  Run->FlashClick(nullptr);
  // Stops in the middle of the transfer, when the port is open and telegrams may still be on their
  // way.
  ASSERT_TRUE(PumpUntil([&] { return Run->FlashState() == TFlashState::SendingBlocks; }));
  Run->Abandon();
  // Abandon() reports the outcome before it returns, so no pumping is needed here.
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foFailed});
  EXPECT_EQ(View.DialogCount(), 0u);
  EXPECT_FALSE(Run->KorvSerialCom1().Active());
  EXPECT_FALSE(Run->KorvProtokollCom1().Active());
  EXPECT_FALSE(Run->Timer1().Enabled());
  // Nothing that was still under way comes back as a message later.
  PumpFor(2500ms);
  EXPECT_EQ(View.DialogCount(), 0u);
  // A late answer or timer must not finish the run a second time.
  EXPECT_EQ(Outcomes.size(), 1u);
}

TEST_F(FlashRunTest, DestroyingTheRunMidRunReleasesThePort) {
  TScriptedGateway gateway(Pty);
  gateway.Answer = Device(FlashAnswer(0, 1, 0), std::nullopt);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Run->FlashState() == TFlashState::SendingBlocks; }));
  // Destroys the run in mid-transfer without Abandon(), so its destructor alone has to close the
  // port.
  Run.reset();
  TKorvSerialCom next(nullptr);
  next.SetComPort(Pty.DevicePath());
  next.SetActive(true);
  // A port that is still held refuses a second opener, as the busy case above shows, so a
  // successful open proves the release.
  EXPECT_TRUE(next.Active());
}

}  // namespace
}  // namespace quorlix
