// `quorlix flash` as a production bench runs it: the program against one or
// more gateway-sim processes, judged by exit status, output and flash dumps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "CommandLine.h"
#include "FirmwareImage.h"
#include "KorvPortDiagnosis.h"
#include "ProgramRun.h"
#include "PtySupport.h"
#include "JsonEvents.h"
#include "SimSupport.h"
#include "StoredRecords.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::ReadWholeFile;
using test::RunProgram;
using test::TGatewaySimProcess;
using test::TProgramProcess;
using test::TProgramResult;
using test::TSimTempDir;

// Hang guard handed to the waits for a quorlix process and used as the deadline in
// FlashOnTerminal. It is far above the few seconds a run on the small image takes, so reaching it
// means the program is stuck, not slow.
constexpr std::chrono::minutes kSafetyTimeout{6};

// A small image (a flash run of a few seconds) whose version 9.99 is newer
// than the simulator's 5.20, so no question is asked. Its blocks hold the
// control characters of the line procedure.
TFirmwareImage SmallImage(std::uint32_t Blocks) {
  // A default-constructed image counts as erased throughout, so the blocks filled below are the
  // ones that have to be sent. Tests rely on this to predict telegram counts.
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  for (std::uint32_t k = 0; k < Blocks; ++k) {
    // Steps of 97 blocks, wrapped at the block count, spread the filled blocks over the image
    // instead of putting them side by side. k = 0 gives block 0, which is also the block the
    // version bytes below fall into.
    const std::uint32_t block = k * 97 % TFirmwareImage::kBlockCount;
    // Every fourth byte is 0x10, the DLE of the line procedure; the others follow k + 3 * i cut to
    // eight bits. The block for k = 0 thus starts 0x10, 3, 6, 9, 0x10, so DLE and ETX (3) both
    // occur as plain data that the transfer must not take for control characters.
    for (std::uint32_t i = 0; i < TFirmwareImage::kBlockSize; ++i)
      bytes[block * TFirmwareImage::kBlockSize + i] =
          static_cast<std::uint8_t>((i % 4 == 0) ? 0x10 : k + i * 3);
  }
  // Has to come after the fill, which put 0x10 and 3 into these two bytes. The first byte is the
  // major and the second the minor number, so 9 and 99 read as version 9.99.
  bytes[0] = 9;
  bytes[1] = 99;
  return image;
}

// The stream is flushed and closed when the function returns, so a program started afterwards
// finds the whole image. Binary mode keeps the bytes as they are.
void WriteImage(const std::string& Path, const TFirmwareImage& Image) {
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Image.Bytes().data()),
            static_cast<std::streamsize>(Image.Bytes().size()));
}

// Copies the image into the vector type that file contents are compared in, so one EXPECT_EQ
// covers length and content.
std::vector<unsigned char> BytesOf(const TFirmwareImage& Image) {
  return {Image.Bytes().begin(), Image.Bytes().end()};
}


// GoogleTest builds a new fixture for each test, so no test sees another's files. The usual path
// is: SetUp stores Image on disk, StartSim starts a gateway that dumps its flash into DumpPath,
// Flash runs the program to its end, and the dump is compared with BytesOf(Image).
class CommandLineFlash : public ::testing::Test {
 protected:
  // The file is written from Image as it stands before the test body; a test that changed Image
  // later would have to write it again.
  void SetUp() override { WriteImage(ImagePath(), Image); }

  std::string ImagePath() const { return Dir.File("image.bin"); }
  // The index keeps the dumps of simulators running side by side apart; it must match the index
  // given to StartSim.
  std::string DumpPath(int Index = 0) const { return Dir.File("dump" + std::to_string(Index) + ".bin"); }

  // The caller owns the simulator and must hold the pointer for as long as the gateway is needed.
  // A failed start is reported with EXPECT, since the ASSERT macros need a function returning
  // void; the test therefore goes on after it.
  std::unique_ptr<TGatewaySimProcess> StartSim(std::vector<std::string> Args, int Index = 0) {
    Args.insert(Args.end(), {"--flash-out", DumpPath(Index)});
    auto sim = std::make_unique<TGatewaySimProcess>(Args);
    EXPECT_TRUE(sim->Started()) << sim->StartError();
    return sim;
  }

  // Blocks until the program has ended. Tests that have to send a signal or overlap two runs use
  // TProgramProcess instead. The program gets no terminal this way, which is why a version
  // question counts as unanswered in these runs.
  TProgramResult Flash(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "flash");
    return RunProgram(test::QuorlixProgram(), Args, kSafetyTimeout);
  }

  // A fixture member, so it outlives the simulators and processes, which are locals of the test
  // bodies and write into it.
  TSimTempDir Dir;
  // The twelve blocks are part of several expectations: "4 von 12 Blöcken" in a hint and the
  // fourteenth telegram in kHangAfterWriteCommand both change if this number does.
  TFirmwareImage Image = SmallImage(12);
};

// One row of the outcome table: what is added to the simulator's and the program's arguments, and
// what must come out of it.
struct OutcomeCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::vector<std::string> FlashArgs;
  int ExitStatus;
  // Looked for right behind the port name and a colon. An empty text therefore asks just for a
  // line naming the port, whatever it goes on to say.
  const char* ResultText;
  // Written demands the exact image and Unwritten an empty or absent dump. Either leaves the dump
  // unexamined, for simulated results that do not settle whether the flash was stored.
  enum { Written, Unwritten, Either } Dump;  // what the simulator must have stored
};

// The version rows turn on a comparison with the image's 9.99: against a device at 10.0 the image
// is not newer, so writing needs consent. --yes gives it, --no refuses it, and without a terminal
// nobody can give it, which must end like a refusal.
TEST_F(CommandLineFlash, EachWayARunEndsHasItsExitStatusAndGermanResult) {
  const std::vector<OutcomeCase> cases = {
      {"written",
       {"--result", "written"},
       {},
       kExitWritten,
       "Flasher erfolgreich geflasht !!!",
       OutcomeCase::Written},
      {"device error",
       {"--result", "error"},
       {},
       kExitFailed,
       "Fehler aufgetreten, nicht geflasht !!!",
       OutcomeCase::Either},
      {"left without writing",
       {"--result", "none"},
       {},
       kExitNotWritten,
       "Flashmodus ohne Schreiben verlassen",
       OutcomeCase::Either},
      {"newer device, --no",
       {"--version", "10.0"},
       {"--no"},
       kExitNotWritten,
       "Flashmodus ohne Schreiben verlassen",
       OutcomeCase::Unwritten},
      {"newer device, no terminal",
       {"--version", "10.0"},
       {},
       kExitNotWritten,
       "Flashmodus ohne Schreiben verlassen",
       OutcomeCase::Unwritten},
      {"newer device, --yes",
       {"--version", "10.0"},
       {"--yes"},
       kExitWritten,
       "Flasher erfolgreich geflasht !!!",
       OutcomeCase::Written},
      {"unknown variant", {"--variant", "2"}, {}, kExitNotWritten, "", OutcomeCase::Unwritten},
      {"silent device",
       {"--faults", "silent-after=0"},
       {},
       kExitFailed,
       "Es ist ein Fehler aufgetreten",
       OutcomeCase::Unwritten},
  };
  // A device that is asked to leave without writing answers at once, so its
  // own text comes before the cancel text would.
  for (const auto& c : cases) {
    // The rows share the same assertions, so the name is what tells a failing row apart.
    SCOPED_TRACE(c.Name);
    // The default version comes first and the row's arguments after it. A row with its own
    // --version thus passes the option twice and counts on the later one winning.
    std::vector<std::string> simArgs = {"--version", "5.20"};
    simArgs.insert(simArgs.end(), c.SimArgs.begin(), c.SimArgs.end());
    // The rows share one dump path. Without this, the image stored by the "written" row would
    // still be there when a later row expects no dump. Removing a file that does not exist merely
    // fails, and that is ignored.
    std::remove(DumpPath().c_str());
    auto sim = StartSim(simArgs);
    std::vector<std::string> args = {"--port", sim->PortPath(), "--image", ImagePath(), "--quiet"};
    args.insert(args.end(), c.FlashArgs.begin(), c.FlashArgs.end());
    const TProgramResult result = Flash(args);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Out << result.Err;
    // Searching for port and text together ties the message to the port it belongs to, not just to
    // some place in the output.
    EXPECT_NE(result.Out.find(sim->PortPath() + ": " + c.ResultText), std::string::npos) << result.Out;
    // Where nothing was written, the rest of the summary depends on whether the run failed or was
    // declined, so just the leading zero count is pinned down.
    EXPECT_NE(result.Out.find(c.Dump == OutcomeCase::Written ? "1 geschrieben, 0 bereits aktuell, 0 fehlgeschlagen" : "0 geschrieben, "),
              std::string::npos)
        << result.Out;
    const auto dump = ReadWholeFile(DumpPath());
    if (c.Dump == OutcomeCase::Written) {
      EXPECT_EQ(dump, BytesOf(Image));
    } else if (c.Dump == OutcomeCase::Unwritten) {
      EXPECT_TRUE(dump.empty());
    }
  }
}

// Checks the trace by counting its entries against the telegrams a complete run needs, so that an
// entry dropped in the middle shows up as well as a missing end.
TEST_F(CommandLineFlash, TraceFileHoldsEveryLogEntryAsTheRunGoes) {
  auto sim = StartSim({"--version", "5.20"});
  const std::string trace = Dir.File("trace.log");
  const TProgramResult result = Flash({"--port", sim->PortPath(), "--image", ImagePath(), "--trace", trace});
  // The counts below hold for a complete run, so a run that ended otherwise stops the test here.
  ASSERT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;

  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Unbounded although the run keeps no log in memory: the request, every
  // block telegram with its STX and the closing command, and the answers.
  std::size_t sent = 0, received = 0, blocks = 0;
  // rfind with position 0 can match just at the start of the line, which makes it a prefix test.
  // The comparisons yield 0 or 1 and are added up; a line holding both block patterns still counts
  // once.
  for (const auto& line : lines) {
    sent += line.rfind("Gesendet", 0) == 0;
    received += line.rfind("Empfangen", 0) == 0;
    blocks += line.find(":0E,") != std::string::npos || line.find(":0F,") != std::string::npos;
  }
  // Equality, not a lower bound: a block sent twice would raise the count and a block left out of
  // the trace would lower it.
  EXPECT_EQ(blocks, Image.NonErasedBlockCount());
  // Twelve blocks plus the request and the closing command make 14 telegrams. With the STX before
  // each as an entry of its own, that is at least 2 * 14 = 28 sent entries and 14 received ones.
  // They are lower bounds because further entries may be logged.
  EXPECT_GE(sent, 2 * (Image.NonErasedBlockCount() + 2));
  EXPECT_GE(received, Image.NonErasedBlockCount() + 2);
  // The first line must be the opening of the port, which shows that the trace starts with the run
  // and not at some later entry.
  EXPECT_NE(lines.front().find("starte Port wieder"), std::string::npos) << lines.front();
}

// No --image is given, so the program has to pick the shipped image from the variant each gateway
// reports, and must not mix them up while four transfers run at once.
TEST_F(CommandLineFlash, FourPortsAtOnceEachGetTheImageOfTheirVariant) {
  const auto shipped = LoadShippedImages();
  ASSERT_TRUE(shipped);
  // Keeps all four simulators running until the dumps have been read.
  std::vector<std::unique_ptr<TGatewaySimProcess>> sims;
  std::vector<std::string> args = {"flash", "--quiet"};
  for (int i = 0; i < 4; ++i) {
    // Ports 0 and 2 report variant 0, ports 1 and 3 variant 1, so neighbours need different
    // images. Version 1.0 is meant to be older than the shipped images, so that no question stands
    // in the way.
    sims.push_back(StartSim({"--variant", std::to_string(i % 2), "--version", "1.0"}, i));
    args.insert(args.end(), {"--port", sims.back()->PortPath()});
  }
  // Calls RunProgram directly because args already begins with "flash", which the fixture's Flash
  // would insert a second time.
  const TProgramResult result = RunProgram(test::QuorlixProgram(), args, kSafetyTimeout);
  ASSERT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;
  EXPECT_NE(result.Out.find("4 geschrieben, 0 bereits aktuell, 0 fehlgeschlagen, in"), std::string::npos) << result.Out;
  for (int i = 0; i < 4; ++i) {
    // Comparing whole dumps catches a swapped image as well as blocks of two transfers getting
    // mixed.
    const TFirmwareImage& expected = i % 2 == 0 ? shipped->ImageM16CNA : shipped->ImageM16CN4;
    EXPECT_EQ(ReadWholeFile(DumpPath(i)), BytesOf(expected)) << "port " << i;
  }
}

// As a gang programmer does: the sockets that can be used are flashed, the
// others report their own cause.
TEST_F(CommandLineFlash, PortsThatCannotBeUsedFailAloneWithTheirReasons) {
  auto busy = StartSim({"--version", "5.20"}, 0);
  auto good = StartSim({"--version", "5.20"}, 1);
  // The test itself plays the other user of the port. The lock stays in force until the descriptor
  // is closed after the run. O_NOCTTY keeps the terminal from becoming the test's controlling
  // terminal.
  const int held = ::open(busy->PortPath().c_str(), O_RDWR | O_NOCTTY);
  // LOCK_NB makes an unexpected lock held elsewhere fail at once instead of blocking the test.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const TProgramResult result = Flash({"--port", "/dev/quorlix-no-such-port", "--port", busy->PortPath(),
                                       "--port", good->PortPath(), "--image", ImagePath(), "--json"});
  ::close(held);
  // One port was written, yet the status is that of the failures: the worst port decides.
  EXPECT_EQ(result.ExitStatus, kExitFailed) << result.Out << result.Err;
  // Collects the reason by port name, so the order in which the ports finish does not matter. The
  // whole map is compared, so a missing port or an extra one fails too.
  std::map<std::string, std::string> reasons;
  for (const auto& line : JsonEvents(result.Out))
    if (line["event"] == "result") reasons[line["port"].toString().toStdString()] = line["reason"].toString().toStdString();
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"/dev/quorlix-no-such-port", "port-missing"},
                                                          {busy->PortPath(), "port-busy"},
                                                          {good->PortPath(), "written"}}))
      << result.Out;
  // The locked gateway must not have been written behind the lock holder's back, while the one
  // listed last still gets its image.
  EXPECT_TRUE(ReadWholeFile(DumpPath(0)).empty());
  EXPECT_EQ(ReadWholeFile(DumpPath(1)), BytesOf(Image));
}

// Here both ports open and answer, and the failure comes from the device itself, unlike a port
// that could not be used at all.
TEST_F(CommandLineFlash, OneFailingPortDoesNotStopTheOthersAndDecidesTheStatus) {
  auto good = StartSim({"--version", "5.20"}, 0);
  auto refusing = StartSim({"--version", "5.20", "--result", "error"}, 1);
  const TProgramResult result =
      Flash({"--port", good->PortPath(), "--port", refusing->PortPath(), "--image", ImagePath(), "--quiet"});
  EXPECT_EQ(result.ExitStatus, kExitFailed) << result.Out << result.Err;
  // The good gateway holds the full image even though the process as a whole reports failure.
  EXPECT_EQ(ReadWholeFile(DumpPath(0)), BytesOf(Image));
  EXPECT_NE(result.Out.find("1 geschrieben, 0 bereits aktuell, 1 fehlgeschlagen, in"), std::string::npos) << result.Out;
}

// As a USB adapter's latency timer and a device that pauses inside its
// telegrams deliver them: joined on both sides, never refused. A run in which
// the simulator itself was held off the processor past a deadline ("held
// up") may hold a NAK that is no one's fault and is run again.
TEST_F(CommandLineFlash, ChunkedOrSplitTelegramsAreTakenWithoutANak) {
  // One round delivers the simulator's output in chunks, the other splits its telegrams with
  // pauses. They run separately so that a failure can be laid to one of them.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--chunk-ms", "16"}, std::vector<std::string>{"--split-ms", "20"}}) {
    SCOPED_TRACE(line[0]);
    // At most three attempts. A held-up run is repeated after attempts 1 and 2; the third is
    // judged whatever its log says, so the loop ends and a lasting NAK still fails the test.
    for (int attempt = 1;; ++attempt) {
      // A dump from the attempt before would let a run that wrote nothing pass the comparison
      // below.
      std::remove(DumpPath().c_str());
      std::vector<std::string> args = {"--version", "5.20"};
      args.insert(args.end(), line.begin(), line.end());
      auto sim = StartSim(args);
      const TProgramResult result = Flash({"--port", sim->PortPath(), "--image", ImagePath(), "--quiet"});
      // Status and dump are checked on every attempt, also on one that is then repeated: a delayed
      // simulator excuses a NAK, not a failed write.
      EXPECT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err << sim->Log();
      EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));
      if (sim->CountLog("held up") != 0 && attempt < 3) continue;
      EXPECT_EQ(sim->CountLog("NAK"), 0u) << sim->Log();
      break;
    }
  }
}

// Covers three lengths of path: an ordinary link, one long enough that a shortened copy would name
// another device, and one the system cannot take.
TEST_F(CommandLineFlash, APathOutsideDevIsUsedAsGivenAndWhole) {
  const std::string link = Dir.File("gateway");
  auto sim = StartSim({"--version", "5.20", "--link", link});
  const TProgramResult result = Flash({"--port", link, "--image", ImagePath(), "--quiet"});
  EXPECT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;
  // The output has to name the port as the user typed it, not the device the link leads to.
  EXPECT_NE(result.Out.find(link + ": " + kEndWrittenText.Text()), std::string::npos) << result.Out;
  EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));

  // A link of 120 characters whose first 75 name another gateway's link:
  // only the gateway named whole is written.
  const std::string folder = Dir.Path() + "/" + std::string(100 - Dir.Path().size(), 'g');
  // The folder is 101 characters long whatever the length of the temporary path, as long as that
  // is at most 100: path, slash and filler up to 100. A slash and 120 - 101 - 1 = 18 letters then
  // bring the link to exactly 120.
  const std::string longLink = folder + "/" + std::string(120 - folder.size() - 1, 'w');
  ASSERT_EQ(longLink.size(), 120u);
  // The folder must exist before the simulator starts, since the link is created inside it.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto named = StartSim({"--version", "5.20", "--link", longLink}, 1);
  // The decoy sits exactly where the path would lead if it were cut after 75 characters. Such a
  // cut would still end in a successful flash, so the status alone could not reveal it.
  auto decoy = StartSim({"--version", "5.20", "--link", longLink.substr(0, 75)}, 2);
  const TProgramResult whole = Flash({"--port", longLink, "--image", ImagePath(), "--quiet"});
  EXPECT_EQ(whole.ExitStatus, kExitWritten) << whole.Out << whole.Err;
  EXPECT_EQ(ReadWholeFile(DumpPath(1)), BytesOf(Image));
  // The empty decoy dump is the actual proof that the name was used whole.
  EXPECT_TRUE(ReadWholeFile(DumpPath(2)).empty());

  // Longer than the system takes: refused with the limit, before anything starts.
  const TProgramResult tooLong = Flash({"--port", "/tmp/" + std::string(5000, 'x'), "--quiet"});
  // "/tmp/" and 5000 letters make 5005 bytes, above the 4095 named in the message. It is treated
  // as a result of that port: failure status and text on standard output, not a usage error.
  EXPECT_EQ(tooLong.ExitStatus, kExitFailed);
  EXPECT_NE(tooLong.Out.find("der Pfad ist länger, als das System erlaubt (4095 Bytes"), std::string::npos)
      << tooLong.Out;
}

// Each run ends by acknowledging the device's EndAnswer and closing the port
// at once; the acknowledgement must reach the device, or it repeats its answer
// into the next run.
TEST_F(CommandLineFlash, RunsInARowAgainstOneDeviceEachHaveTheirEndAnswerAcknowledged) {
  // One simulator serves all five runs, so an answer repeated from one run would disturb the next.
  // The runs also count on it reporting 5.20 after having been written; at 9.99 the second run
  // would end as not written.
  auto sim = StartSim({"--version", "5.20"});
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::remove(DumpPath().c_str());
    const TProgramResult result = Flash({"--port", sim->PortPath(), "--image", ImagePath(), "--quiet"});
    ASSERT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err << sim->Log();
    EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));
    // The device logs how its answer fared once it knows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The program may exit before the simulator has logged the acknowledgement. The wait ends
    // early once the entry is there; after ten seconds it gives up and the counts below report the
    // failure.
    while (sim->CountLog("EndAnswer -> ") < static_cast<std::size_t>(run) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The log grows over all runs, so the expected number is the run's own: three entries after
    // run 3.
    EXPECT_EQ(sim->CountLog("EndAnswer -> DLE (attempt 1)"), static_cast<std::size_t>(run)) << sim->Log();
    // Together with the line above this says that each EndAnswer entry is a first attempt met by
    // DLE. A repeated or unacknowledged answer would add an entry to this count but not to the
    // other.
    EXPECT_EQ(sim->CountLog("EndAnswer -> "), static_cast<std::size_t>(run)) << sim->Log();
  }
}

TEST_F(CommandLineFlash, ASilentGatewaySaysWhichRequestIsOutAndWhatToCheck) {
  // The other end stays open, so the port itself works and the run fails by waiting, not by
  // opening.
  test::TPtyPair silent;  // nothing ever answers on the other end
  ASSERT_TRUE(silent.Ok());
  const std::string port = silent.DevicePath();
  // No --quiet here, because the waiting lines are part of what is checked.
  const TProgramResult result = Flash({"--port", port});
  EXPECT_EQ(result.ExitStatus, kExitFailed) << result.Out << result.Err;
  // The added newline demands that each line ends where expected, so text trailing behind the
  // advice fails the test.
  for (const std::string& line :
       {port + ": warte auf das Gateway, Anfrage 2 von 3", port + ": warte auf das Gateway, Anfrage 3 von 3",
        port + ": Es ist ein Fehler aufgetreten, das Flashen wird beendet ! Ort:3031, Code:0003, Art:00",
        port + ": keine Antwort vom Gateway: Kabel, Stromversorgung des Gateways und Port prüfen"})
    EXPECT_NE(result.Out.find(line + "\n"), std::string::npos) << line << "\n" << result.Out;
}

// Failures a technician meets on the bench, each with what to do next, in
// the text and in JSON alike.
TEST_F(CommandLineFlash, EveryFailureOnTheBenchSaysWhatToDo) {
  // The version rows take both sides of "not newer": 15.00 is above 9.99 although it sorts below
  // it as text, and 9.99 is equal to it.
  const struct {
    const char* Name;
    std::vector<std::string> SimArgs;
    std::vector<std::string> FlashArgs;
    int ExitStatus;
    // Compared to its end in both output forms, so a change of wording in the program must be
    // repeated here.
    std::string Hint;
  } cases[] = {
      // The request and four blocks are acknowledged, then nothing.
      {"silent during the blocks",
       {"--version", "5.20", "--faults", "silent-after=5"},
       {},
       kExitFailed,
       "das Gateway antwortete nicht mehr, nachdem 4 von 12 Blöcken bestätigt waren; es ist noch im "
       "Flashmodus "
       "und sein Flash ist teilweise beschrieben: aus- und wieder einschalten und erneut flashen"},
      {"not newer, --no",
       {"--version", "15.00"},
       {"--no"},
       kExitNotWritten,
       "das Gateway hat die Version 15.00 und das Abbild 9.99, das nicht neuer ist; --yes schreibt es "
       "trotzdem"},
      // No terminal to ask on.
      {"not newer, nobody to ask",
       {"--version", "9.99"},
       {},
       kExitNotWritten,
       "das Gateway hat die Version 9.99 und das Abbild 9.99, das nicht neuer ist; --yes schreibt es "
       "trotzdem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Runs each case twice, with a simulator of its own each time, to show that text and JSON
    // carry the same hint and status.
    for (const bool json : {false, true}) {
      auto sim = StartSim(c.SimArgs);  // a silent one stays silent
      std::vector<std::string> args = {"--port", sim->PortPath(), "--image", ImagePath(),
                                       json ? "--json" : "--quiet"};
      args.insert(args.end(), c.FlashArgs.begin(), c.FlashArgs.end());
      const TProgramResult result = Flash(args);
      EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Out << result.Err;
      if (json) {
        const auto lines = JsonEvents(result.Out);
        ASSERT_FALSE(lines.empty());
        // In JSON the hint belongs to the result, which is the last event of the run.
        EXPECT_EQ(lines.back()["hint"].toString().toStdString(), c.Hint) << result.Out;
      } else {
        // In text the hint is a line of its own with the port in front, ended by the newline.
        EXPECT_NE(result.Out.find(sim->PortPath() + ": " + c.Hint + "\n"), std::string::npos) << result.Out;
      }
    }
  }
}

// Needs real overlap: the first process must hold the port during both later runs. A gateway
// silent from the start gives that time, since the first run has to wait out its requests.
TEST_F(CommandLineFlash, APortHeldByAnotherFlashNamesThatProcess) {
  auto sim = StartSim({"--faults", "silent-after=0"});  // the first run keeps the port for seconds
  TProgramProcess first(test::QuorlixProgram(), {"flash", "--port", sim->PortPath(), "--quiet"});
  // Looks the port up through PortHolders and compares process IDs, so another process with the
  // port open is not mistaken for the first run.
  const auto holds = [&] {
    for (const auto& holder : PortHolders(sim->PortPath()))
      if (holder.Pid == first.Pid()) return true;
    return false;
  };
  // Up to 500 steps of 20 ms, ten seconds in all. Starting the second run before the first has the
  // port could turn the roles around.
  for (int i = 0; i < 500 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(holds());

  // The PID is known just at run time, so the expected text is put together here.
  const std::string hint =
      "belegt von PID " + std::to_string(first.Pid()) + " (quorlix): warten, bis es fertig ist, oder es beenden";
  const TProgramResult second = Flash({"--port", sim->PortPath(), "--quiet"});
  EXPECT_EQ(second.ExitStatus, kExitFailed) << second.Out << second.Err;
  EXPECT_NE(second.Out.find("Ort:1138, Code:0020"), std::string::npos) << second.Out;
  EXPECT_NE(second.Out.find(sim->PortPath() + ": " + hint + "\n"), std::string::npos) << second.Out;
  const TProgramResult json = Flash({"--port", sim->PortPath(), "--json"});
  EXPECT_EQ(json.ExitStatus, kExitFailed) << json.Out << json.Err;
  const auto lines = JsonEvents(json.Out);
  ASSERT_FALSE(lines.empty()) << json.Out;
  EXPECT_NE(lines.back()["text"].toString().toStdString().find("Ort:1138, Code:0020"), std::string::npos)
      << json.Out;
  EXPECT_EQ(lines.back()["hint"].toString().toStdString(), hint) << json.Out;
  // The first run is still waiting for its gateway, so it is ended by a signal. Its status of 128
  // + 15 = 143 also confirms that it was alive until now and had not ended by itself.
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(kSafetyTimeout).ExitStatus, 128 + SIGTERM);
}

// Builds a port that the group may open but the user may not, then one that the group may not open
// either, and checks that the advice follows the permissions.
TEST_F(CommandLineFlash, AUserWhoMayNotOpenThePortIsToldWhichGroupMay) {
  // Both lookups return pointers into storage of the C library: they are not to be freed, and a
  // later lookup of the same kind may overwrite them.
  const passwd* nobody = ::getpwnam("nobody");
  const group* dialout = ::getgrnam("dialout");
  // Changing the owner and starting a program as another user both need root. A system without
  // these names cannot set up the case, so it is skipped, not failed.
  if (::geteuid() != 0 || nobody == nullptr || dialout == nullptr)
    GTEST_SKIP() << "needs root, a user nobody and a group dialout to make a port another user may not open";
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  // Owner root, group dialout and mode 0660 leave the user nobody, run with its own primary group,
  // without access.
  ASSERT_EQ(::chown(pty.DevicePath().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(pty.DevicePath().c_str(), 0660), 0);

  TProgramProcess flash(test::QuorlixProgram(), {"flash", "--port", pty.DevicePath(), "--quiet"},
                        test::TRunAs{nobody->pw_uid, nobody->pw_gid});
  const TProgramResult result = flash.Wait(kSafetyTimeout);
  // Tells a program that could not be started as nobody, for example from a directory closed to
  // that user, from one that ran and was refused the port.
  if (result.ExitStatus == test::kCannotStart) GTEST_SKIP() << "the program is out of reach of user nobody";
  EXPECT_EQ(result.ExitStatus, kExitFailed) << result.Out << result.Err;
  EXPECT_NE(result.Out.find("Ort:1138, Code:0005"), std::string::npos) << result.Out;
  const std::string hint =
      "Zugriff verweigert; der Port gehört der Gruppe dialout: mit `sudo usermod -aG dialout $USER` beitreten "
      "und neu anmelden";
  EXPECT_NE(result.Out.find(pty.DevicePath() + ": " + hint + "\n"), std::string::npos) << result.Out;
  TProgramProcess json(test::QuorlixProgram(), {"flash", "--port", pty.DevicePath(), "--json"},
                       test::TRunAs{nobody->pw_uid, nobody->pw_gid});
  const TProgramResult jsonResult = json.Wait(kSafetyTimeout);
  const auto lines = JsonEvents(jsonResult.Out);
  ASSERT_FALSE(lines.empty()) << jsonResult.Out << jsonResult.Err;
  EXPECT_NE(lines.back()["text"].toString().toStdString().find("Ort:1138, Code:0005"), std::string::npos)
      << jsonResult.Out;
  EXPECT_EQ(lines.back()["hint"].toString().toStdString(), hint) << jsonResult.Out;
  // JSON adds a fixed reason besides the German text, so a caller need not search the wording.
  EXPECT_EQ(lines.back()["reason"].toString().toStdString(), "permission") << jsonResult.Out;

  // Where the group may not open the port either, joining it is no advice.
  ASSERT_EQ(::chmod(pty.DevicePath().c_str(), 0600), 0);
  TProgramProcess again(test::QuorlixProgram(), {"flash", "--port", pty.DevicePath(), "--quiet"},
                        test::TRunAs{nobody->pw_uid, nobody->pw_gid});
  const TProgramResult owner = again.Wait(kSafetyTimeout);
  EXPECT_EQ(owner.ExitStatus, kExitFailed) << owner.Out << owner.Err;
  EXPECT_NE(owner.Out.find(pty.DevicePath() +
                           ": Zugriff verweigert; auch seine Gruppe dialout darf ihn nicht öffnen: " +
                           "seine Rechte mit `ls -l " + pty.DevicePath() + "` prüfen\n"),
            std::string::npos)
      << owner.Out;
}

// Covers an interrupt before the write command: nothing has been stored, so the run can plainly
// say that it failed.
TEST_F(CommandLineFlash, AnInterruptEndsTheRunAndFreesThePort) {
  auto sim = StartSim({"--version", "5.20"});
  TProgramProcess flash(test::QuorlixProgram(), {"flash", "--port", sim->PortPath(), "--quiet"});
  // Waiting for a block in the simulator's log puts the signal into the transfer, not into
  // start-up or the first request. Without --image the run sends a shipped image.
  ASSERT_TRUE(sim->WaitForLog("BlockTelegram 0E0100", std::chrono::seconds(60))) << sim->Log();
  flash.Signal(SIGINT);
  const TProgramResult interrupted = flash.Wait(kSafetyTimeout);
  // 128 plus the signal number, the way shells report it: 130 for SIGINT.
  EXPECT_EQ(interrupted.ExitStatus, 128 + SIGINT) << interrupted.Out << interrupted.Err;
  EXPECT_NE(interrupted.Out.find(sim->PortPath() + ": abgebrochen (Signal 2) während der Blöcke ("),
            std::string::npos)
      << interrupted.Out;
  EXPECT_NE(interrupted.Out.find("0 geschrieben, 0 bereits aktuell, 1 fehlgeschlagen, in"), std::string::npos) << interrupted.Out;
  // The gateway had received blocks but no write command, so its dump must still be empty.
  EXPECT_TRUE(ReadWholeFile(DumpPath()).empty());
  // The port was closed properly: the next run gets it.
  const TProgramResult again = Flash({"--port", sim->PortPath(), "--image", ImagePath(), "--quiet"});
  // The same simulator is used again, which shows that the gateway accepts a new run after the
  // broken one as well.
  EXPECT_EQ(again.ExitStatus, kExitWritten) << again.Out << again.Err;
  EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));
}

// The device hangs once it has taken the write command (the request, twelve
// blocks and the command make fourteen telegrams) and writes its flash
// meanwhile, so the run hears no end answer.
const std::vector<std::string> kHangAfterWriteCommand = {"--version", "5.20", "--faults", "stall=15000@14"};

// Both runs meet the same hang and print the same marked success; just --require-confirmation
// turns it into a failure.
TEST_F(CommandLineFlash, ASuccessTheDeviceDidNotConfirmIsMarkedAndCanBeRequired) {
  auto lenient = StartSim(kHangAfterWriteCommand, 0);
  auto strict = StartSim(kHangAfterWriteCommand, 1);
  TProgramProcess first(test::QuorlixProgram(), {"flash", "--port", lenient->PortPath(), "--image",
                                                 ImagePath(), "--quiet", "--trace", Dir.File("trace.log")});
  // Started before the first is waited for, so the two hangs overlap instead of adding up.
  TProgramProcess second(test::QuorlixProgram(), {"flash", "--port", strict->PortPath(), "--image",
                                                  ImagePath(), "--quiet", "--require-confirmation"});
  const TProgramResult a = first.Wait(kSafetyTimeout);
  const TProgramResult b = second.Wait(kSafetyTimeout);
  // The mark must appear in both modes, whatever status the process ends with.
  for (const auto& [result, port] : {std::pair{a, lenient->PortPath()}, std::pair{b, strict->PortPath()}}) {
    EXPECT_NE(result.Out.find(port + ": " + kSuccessText.Text() + " (vom Gerät nicht bestätigt)"),
              std::string::npos)
        << result.Out;
  }
  EXPECT_EQ(a.ExitStatus, kExitWritten) << a.Out << a.Err;
  EXPECT_EQ(b.ExitStatus, kExitFailed) << b.Out << b.Err;
  EXPECT_NE(b.Out.find("0 geschrieben, 0 bereits aktuell, 1 fehlgeschlagen, in"), std::string::npos) << b.Out;
  // The gateway did store the image, which is why the lenient run may count it as written.
  EXPECT_EQ(ReadWholeFile(DumpPath(0)), BytesOf(Image));
  const auto trace = ReadWholeFile(Dir.File("trace.log"));
  EXPECT_NE(std::string(trace.begin(), trace.end()).find("nicht vom Gerät bestätigt"), std::string::npos);
}

// The counterpart to the interrupt during the blocks: once the write command is out, neither
// success nor failure can be claimed, and output, summary and record must all say so.
TEST_F(CommandLineFlash, AnInterruptAfterTheWriteCommandSaysTheGatewayMayHaveWritten) {
  auto sim = StartSim(kHangAfterWriteCommand);
  const std::string store = Dir.File("records.sqlite");
  TProgramProcess flash(test::QuorlixProgram(), {"flash", "--port", sim->PortPath(), "--image", ImagePath(),
                                                 "--quiet", "--records", store});
  // The stall entry shows that the simulator has taken the write command. A signal sent earlier
  // would fall into the blocks and test the other case.
  ASSERT_TRUE(sim->WaitForLog("fault stall: neither", std::chrono::seconds(60))) << sim->Log();
  flash.Signal(SIGTERM);
  const TProgramResult result = flash.Wait(kSafetyTimeout);
  EXPECT_EQ(result.ExitStatus, 128 + SIGTERM) << result.Out << result.Err;
  EXPECT_NE(result.Out.find(sim->PortPath() + ": abgebrochen (Signal 15) nach dem Schreibbefehl: das Gateway "
                                              "hat das Abbild möglicherweise geschrieben"),
            std::string::npos)
      << result.Out;
  // The port gets a count of its own kind instead of being added to the failed ones.
  EXPECT_NE(result.Out.find("0 geschrieben, 0 bereits aktuell, 1 möglicherweise geschrieben"), std::string::npos)
      << result.Out;
  // The image did arrive in the flash, so reporting "not written" would have been wrong here.
  EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));
  // The record neither claims the write nor denies it.
  const auto records = test::StoredRecords(store);
  // Exactly one record for the one port, made even though the run was ended by a signal.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "unknown");
  EXPECT_EQ(records[0].Reason, "interrupted-after-write");
  EXPECT_EQ(records[0].ExitStatus, 128 + SIGTERM);
  EXPECT_NE(records[0].Hint.find("vielleicht geschrieben"), std::string::npos) << records[0].Hint;
}

TEST_F(CommandLineFlash, BadInvocationsStopBeforeAnythingStarts) {
  // An ordinary open of a FIFO for reading blocks until a writer comes, and this one has none. The
  // case thus also shows that the program turns it down without hanging.
  const std::string fifo = Dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The expected status also selects the stream to look at, as the loop below works out.
  const struct {
    std::vector<std::string> Args;
    int ExitStatus;
    std::string Message;
  } cases[] = {
      {{"--frobnicate"}, kExitUsage, "unbekannte Option: --frobnicate"},
      {{}, kExitUsage, "--port fehlt"},
      {{"--port", "--yes"}, kExitUsage, "--port braucht einen Wert"},
      {{"--port", "/dev/pts/999", "--port", "/dev/pts/999"}, kExitUsage, "Port doppelt angegeben"},
      {{"--port", "/dev/quorlix-no-such-port"}, kExitFailed, "/dev/quorlix-no-such-port"},
      {{"--port", "COM0"}, kExitFailed, "COM0: der Name führt zu keinem Gerät"},
      {{"--port", "COM99999999999"}, kExitFailed, "COM99999999999: der Name führt zu keinem Gerät"},
      // Everything that is no terminal gets one message, before anything starts.
      {{"--port", "/dev/null"}, kExitFailed, "/dev/null: keine serielle Schnittstelle"},
      {{"--port", "/dev/ptmx"}, kExitFailed, "/dev/ptmx: keine serielle Schnittstelle"},
      {{"--port", fifo}, kExitFailed, fifo + ": keine serielle Schnittstelle"},
      {{"--port", ImagePath()}, kExitFailed, ImagePath() + ": keine serielle Schnittstelle"},
      {{"--port", "/dev/pts/999", "--image", "/nonexistent/fw.bin"}, kExitNoImage, "/nonexistent/fw.bin"},
  };
  for (const auto& c : cases) {
    const TProgramResult result = Flash(c.Args);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Err;
    // A port that cannot be used is that port's result; the rest stop the program.
    const bool portResult = c.ExitStatus == kExitFailed;
    // Port results belong to standard output with the other results, while usage and image errors
    // go to standard error.
    const std::string& said = portResult ? result.Out : result.Err;
    EXPECT_NE(said.find(c.Message), std::string::npos) << said;
    if (portResult) {
      // The stream not in use must stay empty, so a message cannot appear in both places.
      EXPECT_TRUE(result.Err.empty()) << result.Err;
    } else {
      // A single newline means a single line: the cause, with no usage text behind it.
      EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
      EXPECT_TRUE(result.Out.empty()) << result.Out;
    }
  }
  const std::string shortImage = Dir.File("short.bin");
  // The nine characters of "too short" are the 9 in the message expected below. The temporary
  // stream is closed at the end of the statement, so the file is complete before the program reads
  // it.
  std::ofstream(shortImage) << "too short";
  const TProgramResult result = Flash({"--port", "/dev/pts/999", "--image", shortImage});
  // The image status wins although the port named is not expected to exist: the image is checked
  // before the port is touched.
  EXPECT_EQ(result.ExitStatus, kExitNoImage);
  EXPECT_NE(
      result.Err.find("Das Abbild muss 131072 Bytes groß sein; die Datei " + shortImage + " hat nur 9."),
      std::string::npos)
      << result.Err;

  // An image with nothing to write never puts the device into flash mode.
  auto sim = StartSim({"--version", "5.20"});
  // A default image is entirely erased and of full size, so it passes the size check and is
  // refused for its content alone.
  WriteImage(Dir.File("erased.bin"), TFirmwareImage());
  const TProgramResult erased = Flash({"--port", sim->PortPath(), "--image", Dir.File("erased.bin")});
  EXPECT_EQ(erased.ExitStatus, kExitNoImage) << erased.Out << erased.Err;
  EXPECT_NE(erased.Err.find("Die Abbilddatei " + Dir.File("erased.bin") + " enthält nichts zu schreiben"),
            std::string::npos)
      << erased.Err;
  // Not a single received entry: the simulator was running and reachable, yet it was sent nothing.
  EXPECT_EQ(sim->CountLog("rx "), 0u) << sim->Log();
}

// Runs quorlix on a terminal, answering `Answer` once it asks; returns the
// exit status and everything it wrote to the terminal.
std::pair<int, std::string> FlashOnTerminal(const std::vector<std::string>& Args, const std::string& Answer) {
  // The argument list is built before the fork, so the child has nothing left to do but exec. It
  // holds pointers into `program` and `Args`, which outlive the call; the const_casts are needed
  // because execv takes pointers to non-const char.
  std::vector<char*> argv;
  const std::string program = test::QuorlixProgram();
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, so the program
  // believes a user is present. The parent reads and types through `master`.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::string screen;
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
  for (;;) {
    // poll returns after at most a second without output, so the deadline is checked again even
    // while the program says nothing.
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) break;
    char buffer[4096];
    // After a timeout nothing is read and n stays 0. POLLHUP is read as well, because output may
    // still be waiting when the program has already closed its end.
    const ssize_t n = (p.revents & (POLLIN | POLLHUP)) ? ::read(master, buffer, sizeof buffer) : 0;
    if (p.revents && n <= 0) break;  // the program has ended and closed the terminal
    screen.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // Searches everything received so far, so a prompt split over two reads is still found. That
    // also means it stays found, and without `answered` the reply would be typed again after each
    // read.
    if (!answered &&
        (screen.find("[j/N]") != std::string::npos || screen.find("[y/N]") != std::string::npos)) {
      answered = true;
      // The newline stands for the Enter key, without which a terminal in line mode hands nothing
      // over. An empty Answer is thus a bare Enter.
      const std::string line = Answer + "\n";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  ::kill(pid, SIGKILL);
  // A child that has ended keeps its status until waitpid collects it, and the SIGKILL before does
  // not change that. It matters for one still running at the deadline, which would otherwise block
  // waitpid.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // -1 stands for an end by signal, such as the kill after a timeout, and cannot be confused with
  // an exit status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

// The prompt offers the letters of its language and takes either language's yes.
TEST_F(CommandLineFlash, OnATerminalItAsksAndDrawsAProgressBar) {
  // Includes the letter of the other language, a capital letter, and a bare Enter, which must
  // count as no.
  const struct {
    const char* Language;
    const char* Answer;
    int Status;
  } cases[] = {{"de", "j", kExitWritten}, {"de", "n", kExitNotWritten}, {"de", "y", kExitWritten},
               {"en", "y", kExitWritten}, {"en", "J", kExitWritten},    {"en", "", kExitNotWritten}};
  for (const auto& c : cases) {
    const std::string answer = c.Answer;
    const int status = c.Status;
    const bool german = std::string(c.Language) == "de";
    SCOPED_TRACE(std::string(c.Language) + ", answer " + answer);
    std::remove(DumpPath().c_str());
    auto sim = StartSim({"--version", "9.99"});  // as new as the image: the question comes
    const auto [exitStatus, screen] = FlashOnTerminal(
        {"flash", "--lang", c.Language, "--port", sim->PortPath(), "--image", ImagePath()}, answer);
    EXPECT_EQ(exitStatus, status) << screen;
    // The terminal turns each newline into carriage return and newline, hence the \r\n. The prompt
    // is compared with its padding spaces.
    EXPECT_NE(
        screen.find(german ? "Die Version  9.99  ihres Gateways ist aktuell.\r\nSoll trotzdem die Version "
                             "9.99 /  9.99 geschrieben werden ? [j/N] "
                           : "The version  9.99  of your gateway is current.\r\nWrite the version 9.99 /  "
                             "9.99 anyway ? [y/N] "),
        std::string::npos)
        << screen;
    // A finished bar is demanded just for accepted runs; a declined one must leave the dump empty.
    if (status == kExitWritten) {
      EXPECT_NE(screen.find("[########################################] 100 %"), std::string::npos) << screen;
      EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));
    } else {
      EXPECT_TRUE(ReadWholeFile(DumpPath()).empty());
    }
  }
}

// Checks the order of events: one start, one answer, then progress lines, then the result in last
// place. Standard error has to stay empty, so the caller can read one stream.
TEST_F(CommandLineFlash, JsonModePrintsOnlyJsonLinesEndingInTheResult) {
  auto sim = StartSim({"--version", "5.20"});
  const TProgramResult result = Flash({"--port", sim->PortPath(), "--image", ImagePath(), "--json"});
  ASSERT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;
  EXPECT_TRUE(result.Err.empty()) << result.Err;
  const auto lines = JsonEvents(result.Out);
  // Start, answer, at least one progress line and the result; the fixed positions used below
  // depend on it.
  ASSERT_GE(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_EQ(line["port"].toString().toStdString(), sim->PortPath());
  EXPECT_EQ(lines.front()["event"], "start");
  EXPECT_EQ(lines[1]["event"], "answer");
  EXPECT_EQ(lines[1]["variant"], 0);
  EXPECT_EQ(lines[1]["version"], "5.20");
  int lastDone = 0;
  // Covers the lines between the answer and the result. Writing i + 1 < size avoids subtracting
  // from an unsigned size.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["event"], "progress");
    EXPECT_EQ(lines[i]["total"].toInt(), static_cast<int>(Image.NonErasedBlockCount()));
    // Progress must rise from line to line, though it may skip numbers, so the count of progress
    // lines is left open.
    EXPECT_GT(lines[i]["done"].toInt(), lastDone);
    lastDone = lines[i]["done"].toInt();
  }
  // The last progress line has to reach the total of twelve blocks.
  EXPECT_EQ(lastDone, static_cast<int>(Image.NonErasedBlockCount()));
  const QJsonObject& end = lines.back();
  EXPECT_EQ(end["event"], "result");
  EXPECT_EQ(end["text"].toString().toStdString(), kEndWrittenText);
  EXPECT_EQ(end["outcome"], "written");
  EXPECT_EQ(end["exit"], 0);
  EXPECT_EQ(end["confirmed"], true);
  EXPECT_GT(end["seconds"].toDouble(), 0.0);
  // A missing key would give an undefined value, for which isNull is false. The hint must
  // therefore be present and null when there is nothing to advise.
  EXPECT_TRUE(end["hint"].isNull());
}

// Three ways to end early or in part: no readable image, one unusable port, and an interrupt. In
// each, the "exit" field is compared with a status, and in the interrupted run it must equal that
// of the process.
TEST_F(CommandLineFlash, JsonGivesAResultForEveryPortAndTheStatusTheProcessEndsWith) {
  auto sim = StartSim({"--version", "5.20"});
  // An image that cannot be read: every port named gets its result, nothing starts.
  const TProgramResult noImage =
      Flash({"--port", "/dev/quorlix-no-such-port", "--port", sim->PortPath(), "--image", "/nonexistent/fw.bin",
             "--json"});
  EXPECT_EQ(noImage.ExitStatus, kExitNoImage) << noImage.Out << noImage.Err;
  const auto unread = JsonEvents(noImage.Out);
  // One result for each of the two ports, although the fault lies in the image they share.
  ASSERT_EQ(unread.size(), 2u) << noImage.Out;
  for (const auto& r : unread) {
    EXPECT_EQ(r["event"], "result");
    EXPECT_EQ(r["outcome"], "failed");
    EXPECT_EQ(r["reason"], "image-file");
    EXPECT_EQ(r["exit"], kExitNoImage);
    EXPECT_NE(r["text"].toString().indexOf("/nonexistent/fw.bin"), -1) << noImage.Out;
  }
  EXPECT_EQ(sim->CountLog("rx "), 0u) << sim->Log();

  // A port that cannot be used fails alone; the other one is written.
  const TProgramResult refused = Flash(
      {"--port", "/dev/quorlix-no-such-port", "--port", sim->PortPath(), "--image", ImagePath(), "--json"});
  EXPECT_EQ(refused.ExitStatus, kExitFailed) << refused.Out << refused.Err;
  // Keeps just the result events, since the progress of the working port stands between them. The
  // checks below expect the refused port first.
  std::vector<QJsonObject> results;
  for (const auto& line : JsonEvents(refused.Out))
    if (line["event"] == "result") results.push_back(line);
  ASSERT_EQ(results.size(), 2u) << refused.Out;
  EXPECT_EQ(results[0]["port"], "/dev/quorlix-no-such-port");
  EXPECT_EQ(results[0]["reason"], "port-missing");
  // Here "exit" is the status of the failed port, which is also the one the process ends with.
  EXPECT_EQ(results[0]["exit"], kExitFailed);
  EXPECT_NE(results[0]["hint"].toString().indexOf("diesen Port gibt es nicht"), -1) << refused.Out;
  EXPECT_EQ(results[1]["port"].toString().toStdString(), sim->PortPath());
  EXPECT_EQ(results[1]["outcome"], "written");
  EXPECT_EQ(ReadWholeFile(DumpPath()), BytesOf(Image));

  // Index 1 gives this simulator a dump of its own, as the first one has already filled dump 0.
  auto fresh = StartSim({"--version", "5.20"}, 1);
  TProgramProcess flash(test::QuorlixProgram(),
                        {"flash", "--port", fresh->PortPath(), "--image", ImagePath(), "--json"});
  // Once a block has been logged the transfer is under way, so the signal interrupts a run that
  // has already printed events.
  ASSERT_TRUE(fresh->WaitForLog("BlockTelegram", std::chrono::seconds(60))) << fresh->Log();
  flash.Signal(SIGINT);
  const TProgramResult interrupted = flash.Wait(kSafetyTimeout);
  EXPECT_EQ(interrupted.ExitStatus, 128 + SIGINT);
  const auto lines = JsonEvents(interrupted.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["event"], "result");
  EXPECT_EQ(lines.back()["exit"], 128 + SIGINT);
}

// The terminal helper stands ready to answer yes, so a question asked by mistake would end in a
// written gateway and fail on status, screen and dump.
TEST_F(CommandLineFlash, JsonModeAsksNoQuestionEvenOnATerminal) {
  auto sim = StartSim({"--version", "9.99"});  // as new as the image: the question would come
  const auto [exitStatus, screen] =
      FlashOnTerminal({"flash", "--port", sim->PortPath(), "--image", ImagePath(), "--json"}, "j");
  EXPECT_EQ(exitStatus, kExitNotWritten) << screen;
  EXPECT_EQ(screen.find("[j/N]"), std::string::npos) << screen;
  const auto lines = JsonEvents(screen);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["outcome"], "not-written");
  EXPECT_EQ(lines.back()["exit"], kExitNotWritten);
  EXPECT_TRUE(ReadWholeFile(DumpPath()).empty());
}

// Checks the two mappings by themselves, without processes. The pairs fix the ranking written, not
// written, timed out, failed, and the last one names the worse status first, so returning the
// second argument would not pass.
TEST(CommandLineExitStatus, OutcomesMapToStatusesAndTheWorstPortDecides) {
  EXPECT_EQ(ExitStatusFor(TFlashOutcome::foWritten), kExitWritten);
  EXPECT_EQ(ExitStatusFor(TFlashOutcome::foDeviceError), kExitFailed);
  EXPECT_EQ(ExitStatusFor(TFlashOutcome::foFailed), kExitFailed);
  EXPECT_EQ(ExitStatusFor(TFlashOutcome::foTimeOut), kExitTimeOut);
  EXPECT_EQ(ExitStatusFor(TFlashOutcome::foNotWritten), kExitNotWritten);
  EXPECT_EQ(WorseExitStatus(kExitWritten, kExitNotWritten), kExitNotWritten);
  EXPECT_EQ(WorseExitStatus(kExitNotWritten, kExitTimeOut), kExitTimeOut);
  EXPECT_EQ(WorseExitStatus(kExitTimeOut, kExitFailed), kExitFailed);
  EXPECT_EQ(WorseExitStatus(kExitFailed, kExitWritten), kExitFailed);
}

}  // namespace
}  // namespace quorlix
