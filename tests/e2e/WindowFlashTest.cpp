// The window driving whole runs into gateway-sim, its dialogs answered as a
// user would: enabled states before, during and after a run, the gauge, the
// closing message, and closing the window in the middle of a run, which asks
// first.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "DIDUrivu.h"
#include "DialogAnswerer.h"
#include "KorvSerialCom.h"
#include "LanguageSupport.h"
#include "NetServerSupport.h"
#include "PtySupport.h"
#include "SimSupport.h"
#include "StoredRecords.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;
using test::ReadWholeFile;
using test::TDialogAnswerer;
using test::TGatewaySimProcess;
using test::TSimTempDir;

class WindowFlash : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& simArgs, const std::string& exePath = "/usr/bin/quorlix") {
    std::vector<std::string> args = simArgs;
    args.push_back("--flash-out");
    args.push_back(Dir.File("flash.bin"));
    Sim = std::make_unique<TGatewaySimProcess>(args);
    ASSERT_TRUE(Sim->Started()) << Sim->StartError();
    Options.ExePath = exePath;
    Options.ComPort = Sim->PortPath();
    Options.Ports = std::vector<TPortInfo>{{.Name = "/dev/ttyUSB7"}, {.Name = Sim->PortPath()}};
    Options.SettingsFile = Dir.File("quorlix.conf");
    Window = std::make_unique<TLONQuorlix>(Options);
    Window->show();
    ASSERT_EQ(Window->Port->currentIndex(), 1);
    // Samples the controls while the run goes on.
    Sampler.setInterval(5);
    QObject::connect(&Sampler, &QTimer::timeout, [this] {
      if (!Window->Run().Running()) return;
      FlashEverEnabledDuringRun = FlashEverEnabledDuringRun || Window->Flash->isEnabled();
      PortEverEnabledDuringRun = PortEverEnabledDuringRun || Window->Port->isEnabled();
      HighestGauge = std::max(HighestGauge, Window->Gauge1->value());
      const std::string status = Window->StatusLine->text().toStdString();
      if (StatusLines.empty() || StatusLines.back() != status) StatusLines.push_back(status);
    });
    Sampler.start();
  }

  // Flashes until the simulator has taken some of the blocks.
  void FlashIntoTheBlocks() {
    Window->Flash->click();
    ASSERT_TRUE(PumpUntil([&] { return Sim->CountLog("BlockTelegram") >= 10; }, 60s)) << Sim->Log();
    ASSERT_EQ(Window->Run().FlashState(), TFlashState::SendingBlocks);
  }

  std::vector<unsigned char> Image() const {
    const auto images = LoadShippedImages();
    const auto image = images->ImageM16CNA.Bytes();
    return {image.begin(), image.end()};
  }

  // Answers the close question with `answer` and every other box with OK.
  void AnswerTheCloseQuestion(const std::string& answer) {
    Answerer.Choose = [answer](const test::TSeenDialog& seen) {
      return seen.Caption == "Bestätigung" ? answer : std::string("OK");
    };
  }

  TSimTempDir Dir;
  TLONQuorlixOptions Options;
  std::unique_ptr<TGatewaySimProcess> Sim;
  std::unique_ptr<TLONQuorlix> Window;
  TDialogAnswerer Answerer;
  QTimer Sampler;
  bool FlashEverEnabledDuringRun = false;
  bool PortEverEnabledDuringRun = false;
  int HighestGauge = 0;
  // What the line under the gauge said during the run, each change once.
  std::vector<std::string> StatusLines;
};

TEST_F(WindowFlash, AWholeRunDisablesTheControlsFillsTheGaugeAndEndsIdleWithTheResult) {
  Start({"--variant", "0"});
  EXPECT_TRUE(Window->Flash->isEnabled());
  EXPECT_TRUE(Window->Port->isEnabled());
  bool idleWhileMessageOpen = false;
  Answerer.WhileOpen = [&](const test::TSeenDialog&) {
    idleWhileMessageOpen =
        Window->Flash->isEnabled() && Window->Port->isEnabled() && Window->Gauge1->value() == 0;
  };

  Window->Flash->click();
  EXPECT_FALSE(Window->Flash->isEnabled());
  EXPECT_FALSE(Window->Port->isEnabled());
  EXPECT_TRUE(Window->Run().Timer1().Enabled());
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty(); }, 120s)) << Sim->Log();

  ASSERT_EQ(Answerer.Seen.size(), 1u);
  EXPECT_EQ(Answerer.Seen[0].Caption, "Quorlix");
  EXPECT_EQ(Answerer.Seen[0].Text, "Flasher erfolgreich geflasht !!!");
  // The line under the gauge followed the blocks, then kept the result.
  const std::regex blocks("[0-9]+/645 Blöcke(, noch [0-9]+:[0-9]{2})?");
  EXPECT_TRUE(std::any_of(StatusLines.begin(), StatusLines.end(), [&](const std::string& line) {
    return std::regex_match(line, blocks);
  })) << ::testing::PrintToString(StatusLines);
  EXPECT_EQ(Window->StatusLine->text().toStdString(), "Flasher erfolgreich geflasht !!!");
  EXPECT_TRUE(idleWhileMessageOpen);
  EXPECT_FALSE(FlashEverEnabledDuringRun);
  EXPECT_FALSE(PortEverEnabledDuringRun);
  EXPECT_EQ(HighestGauge, 100);
  EXPECT_TRUE(Window->Flash->isEnabled());
  EXPECT_TRUE(Window->Port->isEnabled());
  EXPECT_EQ(Window->Gauge1->value(), 0);
  EXPECT_FALSE(Window->Run().Timer1().Enabled());
  EXPECT_FALSE(Window->Run().KorvSerialCom1().Active());
  const auto images = LoadShippedImages();
  const auto image = images->ImageM16CNA.Bytes();
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), std::vector<unsigned char>(image.begin(), image.end()));
}

// A gateway that falls silent in the middle of the blocks: the window's box
// says how far it got and what to do, under the run's own message.
TEST_F(WindowFlash, AGatewayThatFallsSilentDuringTheBlocksIsExplainedInTheBox) {
  Start({"--variant", "0", "--faults", "silent-after=11"});
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty(); }, 120s)) << Sim->Log();
  ASSERT_EQ(Answerer.Seen.size(), 1u);
  const std::string& text = Answerer.Seen[0].Text;
  EXPECT_EQ(text.rfind("Es ist ein Fehler aufgetreten, das Flashen wird beendet !", 0), 0u) << text;
  // The device took ten blocks; a host that a loaded machine held up may
  // have seen fewer of its acknowledgements in time.
  const std::regex hint(
      "\ndas Gateway antwortete nicht mehr, nachdem ([0-9]+) von 645 Blöcken bestätigt waren; es ist noch im "
      "Flashmodus und sein Flash ist teilweise beschrieben: aus- und wieder einschalten und erneut flashen$");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, hint)) << text;
  EXPECT_GE(std::stoi(found[1]), 1) << text;
  EXPECT_LE(std::stoi(found[1]), 10) << text;
  EXPECT_TRUE(Window->Flash->isEnabled());
}

// A port another program holds: the box tells it from a port this user may
// not open, by its code and by what to do.
TEST_F(WindowFlash, APortInUseIsExplainedInTheBox) {
  Start({"--variant", "0"});
  TKorvSerialCom holder(nullptr);
  holder.SetComPort(Sim->PortPath());
  holder.SetActive(true);
  ASSERT_TRUE(holder.Active());
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty(); }, 30s)) << Sim->Log();
  const std::string& text = Answerer.Seen[0].Text;
  EXPECT_EQ(text.rfind("Es ist ein Fehler aufgetreten, das Flashen wird beendet !", 0), 0u) << text;
  EXPECT_NE(text.find("Ort:1138, Code:0020"), std::string::npos) << text;
  const std::regex hint("\nbelegt von PID " + std::to_string(::getpid()) +
                        " \\([^)]+\\): warten, bis es fertig ist, oder es beenden$");
  EXPECT_TRUE(std::regex_search(text, hint)) << text;
  EXPECT_TRUE(Window->Flash->isEnabled());
}

// A second run started as soon as the first has ended: the first run's last
// acknowledgement reached the device, so the second starts on a quiet line.
TEST_F(WindowFlash, TwoFlashesBackToBackBothWriteTheImage) {
  Start({"--variant", "0"});
  const auto images = LoadShippedImages();
  const auto image = images->ImageM16CNA.Bytes();
  for (std::size_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::remove(Dir.File("flash.bin").c_str());
    ASSERT_TRUE(Window->Flash->isEnabled());
    Window->Flash->click();
    ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() == run; }, 120s)) << Sim->Log();
    EXPECT_EQ(Answerer.Seen.back().Text, "Flasher erfolgreich geflasht !!!") << Sim->Log();
    EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), std::vector<unsigned char>(image.begin(), image.end()));
    EXPECT_FALSE(Window->Run().KorvSerialCom1().Active());
  }
  ASSERT_TRUE(PumpUntil([&] { return Sim->CountLog("EndAnswer -> ") >= 2; }, 10s));
  EXPECT_EQ(Sim->CountLog("EndAnswer -> DLE (attempt 1)"), 2u) << Sim->Log();
  EXPECT_EQ(Sim->CountLog("EndAnswer -> "), 2u) << Sim->Log();
}

TEST_F(WindowFlash, CancellingTheQuestionLeavesFlashModeWithoutWriting) {
  Start({"--variant", "1", "--version", "15.31"});
  Answerer.Choose = [](const test::TSeenDialog& seen) {
    return seen.Caption == "Bestätigung" ? std::string("Abbrechen") : std::string("OK");
  };
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() == 2; }, 20s)) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[0].Caption, "Bestätigung");
  EXPECT_EQ(Answerer.Seen[0].Text,
            "Die Version 15.31  ihres Gateways ist aktuell.\n"
            "Soll trotzdem die Version 5.31 / 15.31 geschrieben werden ?");
  EXPECT_EQ(Answerer.Seen[1].Caption, "Quorlix");
  EXPECT_EQ(Sim->CountLog("LeaveFlashMode 00"), 1u);
  EXPECT_EQ(Sim->CountLog("BlockTelegram"), 0u);
  EXPECT_TRUE(Window->Flash->isEnabled());
  // The record tells an operator's Cancel from a failure.
  const TFlashResult& result = Window->Run().Result();
  EXPECT_EQ(result.Outcome, TFlashOutcome::foNotWritten);
  EXPECT_EQ(result.Reason, TFlashReason::frCancelled);
  EXPECT_EQ(result.BlocksSent, 0u);
  EXPECT_TRUE(result.Version.Asked && !result.Version.Write);
  EXPECT_FALSE(result.Hint.empty());
  ASSERT_TRUE(PumpUntil([] { return test::StoredRecords().size() == 1; }, 30s));
  const TFlashRecord record = test::StoredRecords().front();
  EXPECT_EQ(record.Outcome, "not-written");
  EXPECT_EQ(record.Reason, "cancelled");
  EXPECT_EQ(record.ExitStatus, kExitNotWritten);
  EXPECT_EQ(record.BlocksSent, 0u);
  EXPECT_EQ(record.Hint, result.Hint);
}

TEST_F(WindowFlash, ClosingMidRunAnsweredNeinKeepsTheRunGoingToItsEnd) {
  Start({"--variant", "0"});
  AnswerTheCloseQuestion("Nein");
  ASSERT_NO_FATAL_FAILURE(FlashIntoTheBlocks());
  EXPECT_FALSE(Window->close());
  ASSERT_EQ(Answerer.Seen.size(), 1u);
  EXPECT_EQ(Answerer.Seen[0].Caption, "Bestätigung");
  EXPECT_EQ(Answerer.Seen[0].Buttons, (std::vector<std::string>{"Ja", "Nein"}));
  EXPECT_EQ(Answerer.Seen[0].Text.rfind("Das Flashen läuft noch.\n", 0), 0u) << Answerer.Seen[0].Text;
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->Run().Running());
  EXPECT_TRUE(Window->Run().KorvSerialCom1().Active());

  ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() == 2; }, 120s)) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[1].Text, kEndWrittenText);
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), Image());
  EXPECT_EQ(HighestGauge, 100);

  // Idle again: the window closes without a question.
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Answerer.Seen.size(), 2u);
}

TEST_F(WindowFlash, ClosingMidRunAnsweredJaAbandonsTheRunAndFreesThePort) {
  Start({"--variant", "0"});
  AnswerTheCloseQuestion("Ja");
  ASSERT_NO_FATAL_FAILURE(FlashIntoTheBlocks());
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
  EXPECT_FALSE(Window->Run().Running());
  EXPECT_FALSE(Window->Run().KorvSerialCom1().Active());
  EXPECT_FALSE(Window->Run().Timer1().Enabled());
  EXPECT_EQ(Window->Run().Outcome(), TFlashOutcome::foFailed);
  // Past the link's answer wait: a late acknowledgement or retry would show
  // by now.
  PumpFor(2500ms);
  ASSERT_EQ(Answerer.Seen.size(), 1u);
  EXPECT_EQ(Answerer.Seen[0].Caption, "Bestätigung");
  EXPECT_EQ(Sim->CountLog("LeaveFlashMode"), 0u) << Sim->Log();
  EXPECT_TRUE(ReadWholeFile(Dir.File("flash.bin")).empty());

  // The closed window, still alive, holds the port no more: a fresh one
  // flashes the gateway, which starts its flash mode over.
  TLONQuorlix second(Options);
  second.show();
  second.Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() == 2; }, 120s)) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[1].Text, kEndWrittenText) << Sim->Log();
  EXPECT_EQ(Sim->CountLog("flash mode restarted"), 1u) << Sim->Log();
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), Image());
}

// Nobody answers the close question and the run ends: the question goes by
// itself, the run's result shows alone, and the window closes as asked.
TEST_F(WindowFlash, TheCloseQuestionGoesByItselfWhenTheRunEnds) {
  Start({"--variant", "0"});
  Answerer.LeaveOpen = [](const test::TSeenDialog& seen) { return seen.Caption == "Bestätigung"; };
  bool questionShownWithTheResult = true;
  Answerer.WhileOpen = [&](const test::TSeenDialog&) {
    questionShownWithTheResult = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible() && box->windowTitle() == "Bestätigung")
        questionShownWithTheResult = true;
    }
  };
  ASSERT_NO_FATAL_FAILURE(FlashIntoTheBlocks());
  EXPECT_TRUE(Window->close());
  ASSERT_EQ(Answerer.Seen.size(), 2u) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[0].Caption, "Bestätigung");
  EXPECT_EQ(Answerer.Seen[1].Text, kEndWrittenText);
  EXPECT_FALSE(questionShownWithTheResult);
  EXPECT_EQ(Window->Run().Outcome(), TFlashOutcome::foWritten);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(Window->isVisible());
}

// The run goes on while the question is open and may end meanwhile; its
// message then comes in the question's place. Even a Nein closes the window after
// that, since no run is left to keep, and nothing is shown afterwards.
TEST_F(WindowFlash, ARunThatEndsWhileTheCloseQuestionIsOpenLetsTheWindowClose) {
  Start({"--variant", "0"});
  AnswerTheCloseQuestion("Nein");
  std::vector<test::TSeenDialog> overTheQuestion;
  bool runningWhenAnswered = true;
  Answerer.WhileOpen = [&](const test::TSeenDialog& seen) {
    if (seen.Caption != "Bestätigung") return;
    // This answerer is busy with the question; another one answers what the
    // run shows meanwhile.
    TDialogAnswerer nested;
    PumpUntil([&] { return !nested.Seen.empty(); }, 120s);
    overTheQuestion = nested.Seen;
    runningWhenAnswered = Window->Run().Running();
  };
  ASSERT_NO_FATAL_FAILURE(FlashIntoTheBlocks());
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
  ASSERT_EQ(overTheQuestion.size(), 1u) << Sim->Log();
  EXPECT_EQ(overTheQuestion[0].Text, kEndWrittenText);
  EXPECT_FALSE(runningWhenAnswered);
  EXPECT_EQ(Window->Run().Outcome(), TFlashOutcome::foWritten);
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), Image());
  PumpFor(2500ms);
  EXPECT_EQ(Answerer.Seen.size(), 1u);
}

// The port box is editable: a network port typed into it is flashed like a
// local one.
TEST_F(WindowFlash, ATypedNetworkPortIsFlashed) {
  const std::string port = std::to_string(test::UnusedTcpPort());
  Start({"--listen", "rfc2217:" + port});
  Window->Port->setEditText(QString::fromStdString("rfc2217://127.0.0.1:" + port));
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty(); }, 120s)) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[0].Text, "Flasher erfolgreich geflasht !!!");
  EXPECT_EQ(Sim->CountLog("network: client connected (rfc2217)"), 1u);
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")),
            ReadWholeFile(std::string(QUORLIX_SOURCE_DIR) + "/resources/M16CNA.bin"));
}

// A gateway that does not answer: the line under the gauge says which
// offer of the request is out, and keeps the run's end once it is over.
TEST_F(WindowFlash, TheLineUnderTheGaugeSaysWhichRequestIsOut) {
  Start({"--faults", "silent-after=0"});
  Window->Flash->click();
  EXPECT_EQ(Window->StatusLine->text().toStdString(), "warte auf das Gateway, Anfrage 1 von 3");
  ASSERT_TRUE(PumpUntil(
      [&] { return Window->StatusLine->text().toStdString() == "warte auf das Gateway, Anfrage 2 von 3"; },
      10s))
      << Window->StatusLine->text().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty(); }, 20s));
  EXPECT_EQ(Window->StatusLine->text().toStdString(),
            "Es ist ein Fehler aufgetreten, das Flashen wird beendet ! Ort:3031, Code:0003, Art:00");
  // The next run starts with a clear line.
  Window->Flash->click();
  EXPECT_EQ(Window->StatusLine->text().toStdString(), "warte auf das Gateway, Anfrage 1 von 3");
  Window->Run().Abandon();
}

// Developer mode: a raw image named as Intel HEX is read by its content and
// flashed as the binary it is.
TEST_F(WindowFlash, AChosenBinaryNamedAsHexIsFlashedAsABinary) {
  Start({"--variant", "0"}, "/opt/Quorlix_Develop");
  const std::string file = Dir.File("LON.hex");
  const auto image = Image();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  Window->Dateiname->setText(QString::fromStdString(file));
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return !Answerer.Seen.empty() && !Window->Run().Running(); }, 120s)) << Sim->Log();
  EXPECT_EQ(Answerer.Seen[0].Text, kEndWrittenText);
  EXPECT_EQ(ReadWholeFile(Dir.File("flash.bin")), image);
}

// Everything a person reads in the window, in one language: its controls
// (developer mode shows them all), and the boxes of a run that asks, a port
// that is missing, an image file that is too short and a close during a
// run. (The communication log, which keeps its German, is not shown.)
class WindowLanguage : public WindowFlash, public ::testing::WithParamInterface<TLanguage> {};

TEST_P(WindowLanguage, EveryVisibleTextIsInTheChosenLanguage) {
  const bool german = GetParam() == TLanguage::lgGerman;
  test::TLanguageScope language(GetParam());
  Start({"--version", "15.00"}, "/opt/Quorlix_Develop");
  std::string shown = Window->windowTitle().toStdString() + "\n";
  for (const QWidget* widget : Window->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) shown += label->text().toStdString() + "\n";
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
      shown += button->text().toStdString() + "\n";
  }
  const std::string yes = german ? "Ja" : "Yes";
  const std::string cancel = german ? "Abbrechen" : "Cancel";
  // The first question is cancelled, the second one let through.
  int questions = 0;
  Answerer.Choose = [&](const test::TSeenDialog& seen) {
    for (const std::string& button : seen.Buttons) {
      if (button == yes) return button;
      if (button == cancel && questions++ == 0) return button;
    }
    return seen.Buttons.front();
  };
  const auto waitForBox = [&](std::size_t count) {
    ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() >= count && !Window->Run().Running(); }, 60s))
        << Sim->Log();
  };
  // The gateway is not older: asked, cancelled, left flash mode unwritten.
  Window->Flash->click();
  ASSERT_NO_FATAL_FAILURE(waitForBox(2));
  EXPECT_EQ(Answerer.Seen[1].Text,
            german ? "Flashmodus ohne Schreiben verlassen" : "Flash mode left without writing");
  // A port that is not there.
  const QString port = Window->Port->currentText();
  Window->Port->setEditText("/dev/quorlix-window-missing");
  Window->Flash->click();
  ASSERT_NO_FATAL_FAILURE(waitForBox(3));
  // An image file of 1000 bytes: an error box with an OK button.
  std::ofstream(Dir.File("short.bin")) << std::string(1000, 'x');
  Window->Dateiname->setText(QString::fromStdString(Dir.File("short.bin")));
  Window->Port->setEditText(port);
  Window->Flash->click();
  ASSERT_NO_FATAL_FAILURE(waitForBox(4));
  EXPECT_EQ(Answerer.Seen[3].Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(
      Answerer.Seen[3].Text,
      (german
           ? "Das Abbild muss 131072 Bytes groß sein; die Datei " + Dir.File("short.bin") + " hat nur 1000."
           : "The image must be 131072 bytes; the file " + Dir.File("short.bin") + " has only 1000."));
  // Closed during a run and abandoned.
  Window->Dateiname->setText(QString::fromLatin1(kNoImageFileName));
  Window->Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return Answerer.Seen.size() >= 5; }, 60s)) << Sim->Log();
  ASSERT_TRUE(PumpUntil([&] { return Sim->CountLog("BlockTelegram") >= 10; }, 60s)) << Sim->Log();
  EXPECT_TRUE(Window->close());
  ASSERT_EQ(Answerer.Seen.size(), 6u);

  for (const test::TSeenDialog& seen : Answerer.Seen) {
    shown += seen.Caption + "\n" + seen.Text + "\n";
    for (const std::string& button : seen.Buttons) shown += button + "\n";
  }
  EXPECT_EQ(test::ForeignWords(GetParam(), shown), std::vector<std::string>{}) << shown;
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguage,
                         ::testing::Values(TLanguage::lgGerman, TLanguage::lgEnglish), [](const auto& info) {
                           return info.param == TLanguage::lgGerman ? "German" : "English";
                         });

}  // namespace
}  // namespace quorlix
