// The serial component on a real pseudo-terminal; the test plays the far end
// of the line on the master side.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KorvLineTuning.h"
#include "KorvPlaces.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"
#include "ReportSupport.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::PumpFor;
using test::PumpUntil;
using test::TPtyPair;
using test::TReport;

// Runs a serial component against a pseudo-terminal, with the test reading and writing the master
// end as the remote device. The fixture wires the handlers into two logs kept in order of arrival:
// Reports holds messages with place, code and noise, and Events holds the names of signals. What
// the worker hands over arrives while the test pumps the main loop, so tests pump before they look
// at the logs; a write that the line takes at once signals inside the call. Each test starts with
// a closed component on a fresh terminal pair, and derived fixtures add a stalled write, bad port
// names and deletion inside a handler.
class SerialComTest : public ::testing::Test {
 protected:
  // When the pair can't be opened, the assertion ends the set-up and gtest skips the test body but
  // still runs TearDown, so TearDown has to cope with an empty Com.
  void SetUp() override {
    ASSERT_TRUE(Pty.Ok());
    Com = MakeCom();
  }

  void TearDown() override {
    // The component goes first because its handlers write to Reports, Events and OffMainThread.
    // These are declared after Com and so would be destroyed before it if the fixture's own
    // destructor did the work. It also lets the check below cover whatever destruction delivers.
    Com.reset();
    EXPECT_EQ(OffMainThread, 0) << "an event or report ran off the main thread";
  }

  // Owner becomes the sender seen in reports, while events carry the component itself as sender.
  std::unique_ptr<TKorvSerialCom> MakeCom() {
    auto com = std::make_unique<TKorvSerialCom>(&Owner);
    Wire(*com);
    return com;
  }

  void Note() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++OffMainThread;
  }

  // The handlers capture the fixture and not the component, so a second component from MakeCom
  // logs into the same Reports and Events.
  void Wire(TKorvSerialCom& com) {
    com.OnProcessError = [this](TObject* sender, std::uint32_t place, std::uint32_t code,
                                const std::string& msg, std::uint8_t noise) {
      Note();
      Reports.push_back({sender, place, code, msg, noise});
    };
    // Builds one handler per name. The name is kept as a bare pointer, so it must be a literal or
    // outlive the handler. The sender is compared with Com, so an event from a second component
    // made by MakeCom fails the test.
    auto record = [this](const char* name) {
      return [this, name](TObject* sender) {
        Note();
        EXPECT_EQ(sender, Com.get());
        Events.push_back(name);
      };
    };
    com.OnComEvent = record("ComEvent");
    com.OnComStat = record("ComStat");
    com.OnTxQueueEmptyEvent = record("TxQueueEmpty");
    com.OnWriteDone = record("WriteDone");
    com.OnBreakEvent = record("Break");
    com.OnCTSEvent = record("CTS");
    com.OnDSREvent = record("DSR");
    com.OnLineErrorEvent = record("LineError");
    com.OnRingEvent = record("Ring");
    com.OnRLSDEvent = record("RLSD");
    com.OnRxClusterEvent = record("RxCluster");
    com.OnRxCharEvent = record("RxChar");
    com.OnRxEventCharEvent = record("RxEventChar");
  }

  // The name is set before activation, because changing it on an open port closes and reopens that
  // port. Failure shows only in the return value and in Reports.
  bool Open() {
    Com->SetComPort(Pty.DevicePath());
    Com->SetActive(true);
    return Com->Active();
  }

  int Count(const std::string& name) const {
    return static_cast<int>(std::count(Events.begin(), Events.end(), name));
  }

  // Keeps the order of arrival, so comparing the result with a list checks the number, the kind
  // and the order of the reports at once.
  std::vector<std::uint32_t> Places() const {
    std::vector<std::uint32_t> places;
    for (const auto& r : Reports) places.push_back(r.Place);
    return places;
  }

  // Returns the first match or null. The pointer leads into Reports, so it must not be used after
  // another report arrives or the list is cleared.
  const TReport* Find(std::uint32_t place) const {
    for (const auto& r : Reports) {
      if (r.Place == place) return &r;
    }
    return nullptr;
  }

  // Consumes the queued cluster: the component hands over a buffer with its length, which is
  // copied into a vector. No cluster gives an empty vector, and the error value is passed on in
  // that case too.
  std::vector<std::uint8_t> TakeCluster(std::uint32_t* errors = nullptr) {
    std::uint32_t count = 0;
    std::uint32_t comErrors = 0;
    auto data = Com->ReadRxCluster(count, comErrors);
    if (errors) *errors = comErrors;
    if (!data) return {};
    return {data.get(), data.get() + count};
  }

  TPtyPair Pty;
  TObject Owner;
  std::unique_ptr<TKorvSerialCom> Com;
  std::vector<TReport> Reports;
  std::vector<std::string> Events;
  int OffMainThread = 0;
};

TEST_F(SerialComTest, OpensConfiguresAndClosesRestoringTheTerminal) {
  termios before{};
  ASSERT_EQ(tcgetattr(Pty.Slave(), &before), 0);
  before.c_lflag |= ICANON | ECHO;  // something raw mode would change
  ASSERT_EQ(tcsetattr(Pty.Slave(), TCSANOW, &before), 0);
  // tcsetattr succeeds even if only some of the changes were taken, so the state is read back; the
  // comparison after the close needs what the terminal really holds.
  ASSERT_EQ(tcgetattr(Pty.Slave(), &before), 0);

  ASSERT_TRUE(Open());
  EXPECT_EQ(Places(), std::vector<std::uint32_t>{kPlaceOpening});
  EXPECT_EQ(Reports[0].Sender, &Owner);
  EXPECT_EQ(Reports[0].Msg, "Meldung: starte Port wieder");
  EXPECT_EQ(Reports[0].Noise, 2);
  EXPECT_TRUE(Com->DTRState());
  EXPECT_TRUE(Com->RTSState());

  termios t{};
  ASSERT_EQ(tcgetattr(Pty.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

  // Settings are re-applied to the open port (a pseudo-terminal keeps only
  // the rate and the stop bits; the full mapping is checked in the platform).
  Com->SetBaudRate(19200);
  Com->SetStopBits(2);
  ASSERT_EQ(tcgetattr(Pty.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(Com->RTOCharDelayTime(), 570u);
  EXPECT_EQ(Com->WTOCharDelayTime(), 570u);

  // A rate without a B-constant is set exactly; a rate of 0 is refused, and
  // the derived character delay re-applies the settings once more on its own.
  Reports.clear();
  Com->SetBaudRate(14400);
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(LineRate(Pty.Slave()), 14400u);
  Com->SetBaudRate(0);
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceSetState, kPlaceSetState}));
  EXPECT_EQ(Reports[0].Code, 87u);
  EXPECT_EQ(Reports[0].Msg, "Fehler: beim setzen der DCB-Struktur");

  Reports.clear();
  Com->SetActive(false);
  EXPECT_FALSE(Com->Active());
  EXPECT_EQ(Places(), std::vector<std::uint32_t>{kPlaceClosing});
  EXPECT_EQ(Reports[0].Msg, "Meldung: starte Deaktivierung des Ports");
  EXPECT_FALSE(Com->DTRState());
  EXPECT_FALSE(Com->RTSState());
  termios after{};
  ASSERT_EQ(tcgetattr(Pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));

  // Reopening raises both lines again, and the port can be taken by others
  // after a close.
  ASSERT_TRUE(Open() || (Com->SetActive(true), Com->Active()));
  EXPECT_TRUE(Com->DTRState());
  EXPECT_TRUE(Com->RTSState());
  // Com has to let go first, since a port held by one component is refused to a second.
  Com->SetActive(false);
  auto other = MakeCom();
  other->SetComPort(Pty.DevicePath());
  other->SetActive(true);
  EXPECT_TRUE(other->Active());
}

TEST_F(SerialComTest, LineStatesFollowOpenAndCloseOnly) {
  // A component that was never opened reads RTS and DTR as true and BREAK as false, so each of
  // these three calls asks for the opposite of the present value and would show if it took effect.
  Com->SetRTSState(false);
  Com->SetDTRState(false);
  Com->SetBREAKState(true);
  // Closed: nothing happens, not even the stored value changes.
  EXPECT_TRUE(Com->RTSState());
  EXPECT_TRUE(Com->DTRState());
  EXPECT_FALSE(Com->BREAKState());
  ASSERT_TRUE(Open());
  // A terminal without modem lines accepts the line controls.
  Com->SetRTSState(false);
  Com->SetBREAKState(true);
  Com->SetBREAKState(false);
  EXPECT_FALSE(Com->RTSState());
  // The opening message being the only report shows that none of the line controls above failed.
  EXPECT_EQ(Places(), std::vector<std::uint32_t>{kPlaceOpening});
  Com->SetActive(false);
  EXPECT_FALSE(Com->RTSState());
  // DTR is the telling check here: it was still true before the close, while RTS had already been
  // lowered by hand.
  EXPECT_FALSE(Com->DTRState());
}

TEST_F(SerialComTest, OneBurstBecomesOneCluster) {
  // The extra delay is far longer than the 5 ms gap between the two writes, so the pause rule
  // joins them into one cluster even when the machine is slow.
  Com->SetRTOExtraDelayTime(150);
  ASSERT_TRUE(Open());
  Pty.Write("ABCD");
  std::this_thread::sleep_for(5ms);
  Pty.Write("EFGH");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") > 0; }));
  // Pumping on for longer than the 150 ms delay gives a wrongly split second cluster time to
  // appear before the count is checked.
  PumpFor(200ms);
  EXPECT_EQ(Count("RxCluster"), 1);
  EXPECT_EQ(Com->PeekRxClusterSize(), 8u);
  // Starts at 1 so that the 0 expected below must have been written by the read.
  std::uint32_t errors = 1;
  EXPECT_EQ(TakeCluster(&errors), Bytes("ABCDEFGH"));
  EXPECT_EQ(errors, 0u);
  EXPECT_GE(Count("RxChar"), 1);

  // The next burst after a pause is a cluster of its own.
  Pty.Write("IJ");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 2; }));
  EXPECT_EQ(TakeCluster(), Bytes("IJ"));

  // Both outputs start with other values to prove that a read on an empty queue overwrites them:
  // the count becomes 0 and the error value all ones.
  std::uint32_t count = 7;
  errors = 0;
  EXPECT_EQ(Com->ReadRxCluster(count, errors), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(errors, 0xFFFFFFFFu);
  EXPECT_EQ(Com->PeekRxClusterSize(), 0u);
}

TEST_F(SerialComTest, QueuedBytesAreReadEarlyOnRequestOrAtClusterSize) {
  // With a pause of a minute the pause rule can't release anything during the test, so each
  // cluster below comes from the read request or from the size limit.
  Com->SetRTOExtraDelayTime(60000);
  ASSERT_TRUE(Open());
  Pty.Write("xyz");
  PumpFor(150ms);
  EXPECT_EQ(Count("RxCluster"), 0) << "the pause rule holds the bytes";
  Com->SetReadRequest(true);
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 1; }));
  // The request is used up by the read it causes, so it has to be set again for another one.
  EXPECT_FALSE(Com->ReadRequest());
  EXPECT_EQ(TakeCluster(), Bytes("xyz"));

  // The first three bytes stay below the limit and remain queued; the next three bring the queue
  // to 3 + 3 = 6, which releases all of them as one cluster.
  Com->SetClusterSize(6);
  Pty.Write("123");
  PumpFor(100ms);
  EXPECT_EQ(Count("RxCluster"), 1);
  Pty.Write("456");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 2; }));
  EXPECT_EQ(TakeCluster(), Bytes("123456"));
}

TEST_F(SerialComTest, EventCharacterIsSignalledInOrder) {
  Com->SetEventChar('X');
  Com->SetRTOExtraDelayTime(5);
  ASSERT_TRUE(Open());
  Pty.Write("abXc");
  // The cluster and the events are handed over apart; on a loaded machine
  // the cluster can come first.
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 1 && Count("RxEventChar") == 1; }));
  // Gives the index of the first entry with that name; a name that is not in the log gives the
  // size of the log, which lies after every real entry.
  auto pos = [&](const std::string& name) {
    return std::find(Events.begin(), Events.end(), name) - Events.begin();
  };
  ASSERT_EQ(Count("RxEventChar"), 1);
  EXPECT_LT(pos("RxChar"), pos("RxEventChar"));
  EXPECT_LT(pos("RxEventChar"), pos("ComEvent"));
  EXPECT_NE(Com->CommEvent() & 0x0002u, 0u);
}

TEST_F(SerialComTest, ImmediateWriteSignalsBeforeReturning) {
  ASSERT_TRUE(Open());
  const auto data = Bytes("\x02hello\x10\x03");
  bool doneInside = false;
  bool inside = false;
  // Copies the flag at the moment of the call. The flag is true only while WriteData runs, so a
  // signal delivered later from the main loop would store false. This handler replaces the logging
  // one, so Events gets no WriteDone here.
  Com->OnWriteDone = [&](TObject*) { doneInside = inside; };
  inside = true;
  Com->WriteData(data.data(), static_cast<std::uint32_t>(data.size()));
  inside = false;
  EXPECT_TRUE(doneInside);
  EXPECT_FALSE(Com->SendInProgress());
  EXPECT_EQ(Com->WrittenBytes(), data.size());
  // The data holds the control bytes 0x02, 0x10 and 0x03, so equality also shows that the line
  // neither swallows nor translates them.
  EXPECT_EQ(Pty.Read(data.size()), data);
}

// The far end's line discipline holds 4096 bytes until it reads; what it has
// not taken yet still lies in the kernel's buffers, where a purge of the
// output would drop it.
TEST_F(SerialComTest, AnOrderlyCloseDeliversWhatWasWrittenAndADiscardingOneDoesNot) {
  std::vector<std::uint8_t> data(8000);
  // Multiplying by 7 runs through all 256 byte values before it repeats (index 37 gives 259,
  // stored as 3), so lost, doubled or swapped bytes show up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  struct TCase {
    const char* Label;
    bool Discard;
  };
  for (const TCase& c : {TCase{"orderly", false}, TCase{"discarding", true}}) {
    SCOPED_TRACE(c.Label);
    ASSERT_TRUE(Open());
    Events.clear();
    Com->WriteData(data.data(), static_cast<std::uint32_t>(data.size()));
    // The write is complete before the close begins, so whatever is missing afterwards was dropped
    // by discarding and not by a write that was cut short.
    ASSERT_EQ(Count("WriteDone"), 1) << "the line took the whole write at once";
    if (c.Discard) Com->DiscardOutput();
    Com->SetActive(false);
    const auto arrived = Pty.ReadUntilQuiet(100ms);
    if (c.Discard) {
      EXPECT_LT(arrived.size(), data.size());
    } else {
      EXPECT_EQ(arrived, data);
    }
  }
}

// Fills the line by not reading the master end, so that a write goes pending.
class StalledWriteTest : public SerialComTest {
 protected:
  // Automatic delays are switched off first, otherwise the character delay would be derived from
  // the rate again. With a character delay of 0 the deadline is extraMs alone, whatever the length
  // of the data.
  void StartStalledWrite(std::uint32_t extraMs) {
    Com->SetXTOAuto(false);
    Com->SetWTOCharDelayTime(0);
    Com->SetWTOExtraDelayTime(extraMs);
    ASSERT_TRUE(Open());
    // 1 << 20 is 1,048,576 bytes, far more than the terminal takes while nobody reads, so the rest
    // must wait.
    Big.assign(1 << 20, 'A');
    Com->WriteData(Big.data(), static_cast<std::uint32_t>(Big.size()));
    ASSERT_TRUE(Com->SendInProgress());
    ASSERT_EQ(Count("WriteDone"), 0);
  }
  // A member and not a local, so the data outlives StartStalledWrite while the write is still
  // pending.
  std::vector<std::uint8_t> Big;
};

TEST_F(StalledWriteTest, CompletesShortAtItsDeadline) {
  StartStalledWrite(300);
  // A second write while one is pending is refused and sends nothing.
  const auto refused = Bytes("ZZZZ");
  // The letter Z does not occur in the pending data, so a single byte of the refused write would
  // be found at the far end.
  Com->WriteData(refused.data(), 4);
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceOpening, kPlaceSendBusy}));
  EXPECT_EQ(Reports[1].Noise, 2);
  EXPECT_EQ(Reports[1].Code, 0u);
  EXPECT_EQ(Reports[1].Msg, "Meldung: kann keine Daten senden, da SendInProgress gesetzt ist");

  ASSERT_TRUE(PumpUntil([&] { return Count("WriteDone") == 1; }));
  const TReport* timeout = Find(kPlaceWriteTimeout);
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->Msg, "Fehler: Schreiben Timeout");
  EXPECT_EQ(timeout->Noise, 0);
  EXPECT_FALSE(Com->SendInProgress());
  EXPECT_GT(Com->WrittenBytes(), 0u);
  EXPECT_LT(Com->WrittenBytes(), Big.size());

  const auto arrived = Pty.ReadUntilQuiet(100ms);
  EXPECT_EQ(std::count(arrived.begin(), arrived.end(), 'Z'), 0);
  // The count reported after a timeout must match what really reached the line, since a caller can
  // only resume from that number.
  EXPECT_EQ(arrived.size(), Com->WrittenBytes());
}

TEST_F(StalledWriteTest, IsFinishedByTheWorkerOnceTheLineDrains) {
  // The deadline lies well beyond the 20 s allowed below, so the write can only end because the
  // line drained.
  StartStalledWrite(60000);
  std::vector<std::uint8_t> arrived;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The condition itself does the draining: every pass takes up to 64 KiB and so makes room
        // for the worker to write more.
        auto chunk = Pty.Read(1 << 16, 1ms);
        arrived.insert(arrived.end(), chunk.begin(), chunk.end());
        return Count("WriteDone") == 1;
      },
      20s));
  EXPECT_EQ(Find(kPlaceWriteTimeout), nullptr);
  EXPECT_EQ(Com->WrittenBytes(), Big.size());
  // WriteDone means that the line took the last bytes, not that the far end has read them, so the
  // remainder is collected before adding up.
  auto rest = Pty.ReadUntilQuiet(50ms);
  EXPECT_EQ(arrived.size() + rest.size(), Big.size());
}

TEST_F(StalledWriteTest, ClosingEndsThePendingWrite) {
  StartStalledWrite(60000);
  Reports.clear();
  Com->SetActive(false);
  EXPECT_FALSE(Com->SendInProgress());
  // Nothing was pumped since the close, so the signal for the aborted write must have come from
  // inside SetActive.
  EXPECT_EQ(Count("WriteDone"), 1);
  const TReport* aborted = Find(kPlaceWriteResult);
  ASSERT_NE(aborted, nullptr);
  EXPECT_EQ(aborted->Code, 995u);
  EXPECT_EQ(Find(kPlaceThreadRunning), nullptr) << "the close did not wait for the pending write";
  // The next write after reopening is accepted.
  Com->SetActive(true);
  const auto data = Bytes("ok");
  // Removes what the aborted write left in the line, so the short write finds room and completes
  // at once. The count of 2 below is the aborted write plus this one.
  Pty.ReadUntilQuiet(20ms);
  Com->WriteData(data.data(), 2);
  EXPECT_EQ(Count("WriteDone"), 2);
}

struct TBadPort {
  const char* Label;
  std::string Name;
  std::uint32_t Code;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TBadPort& Case, std::ostream* Out) {
  *Out << Case.Label;
}

std::string RegularFile();

class OpenFailureTest : public SerialComTest, public ::testing::WithParamInterface<TBadPort> {};

TEST_P(OpenFailureTest, ReportsAndStaysClosed) {
  const TBadPort& bad = GetParam();
  // Creates an ordinary file and removes it when the test scope ends, also when an assertion
  // leaves the test early.
  struct TFile {
    explicit TFile(const std::string& path) : Path(path) {
      if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
    }
    ~TFile() { std::remove(Path.c_str()); }
    std::string Path;
  };
  const TFile regular(RegularFile());
  Com->SetComPort(bad.Name);
  Com->SetActive(true);
  EXPECT_FALSE(Com->Active());
  // The opening message comes before the attempt, so a failed open gives two reports, and the
  // failure is the second.
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceOpening, kPlaceOpen}));
  EXPECT_EQ(Reports[1].Code, bad.Code);
  EXPECT_EQ(Reports[1].Msg, "Fehler: Port Neustart");
  EXPECT_EQ(Reports[1].Noise, 0);
  EXPECT_EQ(Reports[1].Sender, &Owner);
  PumpFor(50ms);
  EXPECT_TRUE(Events.empty());
}

// The test body and the parameter list must name the same file; the process id gives both the same
// path and keeps parallel runs apart.
std::string RegularFile() {
  return "/dev/shm/quorlix-serial-regular-file-" + std::to_string(::getpid());
}

// The cases fall into two groups: names that lead to nothing give 2, while names of things that
// exist but are not a usable serial line give 1. The 95 characters of TooLong belong to the first
// group.
INSTANTIATE_TEST_SUITE_P(
    BadNames, OpenFailureTest,
    ::testing::Values(TBadPort{"Missing", "/dev/quorlix-no-such-port", 2},
                      TBadPort{"BareMissing", "quorlixnone", 2}, TBadPort{"ComZero", "COM0", 2},
                      TBadPort{"DevNull", "/dev/null", 1}, TBadPort{"Directory", "/dev/shm", 1},
                      TBadPort{"OutsideDev", "/tmp", 1}, TBadPort{"RegularFile", RegularFile(), 1},
                      TBadPort{"Multiplexer", "/dev/ptmx", 1},
                      TBadPort{"TooLong", "/dev/" + std::string(90, 'q'), 2}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SerialComTest, LongNamesAreUsedWhole) {
  // A link whose path is exactly 75 characters long, to the device end, and
  // one of 120 characters.
  std::string dir = "/dev/shm/quorlix-serial-long-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string link = dir + "/";
  // Pads to 75 characters whatever the number of digits in the process id: with a five-digit id
  // the prefix has 35 characters and 40 are added. The longer link then gets 45 more to reach 120.
  link += std::string(75 - link.size(), 'p');
  const std::string longLink = link + std::string(120 - link.size(), 'q');
  std::filesystem::create_symlink(Pty.DevicePath(), link);
  std::filesystem::create_symlink(Pty.DevicePath(), longLink);
  // Cut to 75 characters this name would open the first link.
  Com->SetComPort(link + "-a-name-that-leads-nowhere");
  Com->SetActive(true);
  EXPECT_FALSE(Com->Active());
  Com->SetComPort(longLink);
  Com->SetActive(true);
  EXPECT_TRUE(Com->Active());
  Com->SetActive(false);
  // Removes the links themselves and does not follow them, so the terminal device they point to
  // stays.
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(SerialComTest, BusyPortIsRefusedAsASharingViolation) {
  ASSERT_TRUE(Open());
  auto second = MakeCom();
  std::vector<TReport> seen;
  // Replaces the shared handler, so the reports of the second component stay out of Reports and
  // can be checked alone.
  second->OnProcessError = [&](TObject*, std::uint32_t place, std::uint32_t code, const std::string& msg,
                               std::uint8_t noise) {
    seen.push_back({nullptr, place, code, msg, noise});
  };
  second->SetComPort(Pty.DevicePath());
  second->SetActive(true);
  EXPECT_FALSE(second->Active());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Place, kPlaceOpen);
  EXPECT_EQ(seen[1].Code, 32u);
  EXPECT_TRUE(Com->Active());

  // Another program that holds the port the same way.
  Com->SetActive(false);
  const int fd = ::open(Pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description and not to the process, so this separate open
  // conflicts with the component just as another program would.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Reports.clear();
  Com->SetActive(true);
  EXPECT_FALSE(Com->Active());
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceOpening, kPlaceOpen}));
  EXPECT_EQ(Reports[1].Code, 32u);
  ::close(fd);
}

TEST_F(SerialComTest, QueueSizesOnAClosedPortAreStoredAndReported) {
  Com->SetRxQueueSize(1024);
  Com->SetTxQueueSize(2048);
  EXPECT_EQ(Com->RxQueueSize(), 1024u);
  EXPECT_EQ(Com->TxQueueSize(), 2048u);
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceRxQueueSize, kPlaceTxQueueSize}));
  for (const auto& r : Reports) {
    EXPECT_EQ(r.Code, 6u);
    EXPECT_EQ(r.Noise, 0);
    EXPECT_EQ(r.Msg, "Fehler: Kann nicht Queuesize setzen");
  }
  Reports.clear();
  Com->SetRxQueueSize(1024);  // unchanged: nothing happens
  EXPECT_TRUE(Reports.empty());
  ASSERT_TRUE(Open());
  // An open port accepts the new size without a report; only the opening message is in the list.
  Com->SetRxQueueSize(4096);
  EXPECT_EQ(Places(), std::vector<std::uint32_t>{kPlaceOpening});
}

TEST_F(SerialComTest, FlowLimitsAboveHundredAreCappedWithAWarning) {
  Com->SetXONLimDiv(150);
  EXPECT_EQ(Com->XONLimDiv(), 100);
  Com->SetXONLimDiv(150);  // compared with the requested value: warns again
  Com->SetXONLimDiv(100);
  Com->SetXOFFLimDiv(101);
  EXPECT_EQ(Com->XOFFLimDiv(), 100);
  Com->SetXOFFLimDiv(40);
  EXPECT_EQ(Com->XOFFLimDiv(), 40);
  // Only 150, 150 and 101 lie above the limit, so the calls with 100 and 40 add nothing. Code
  // carries the value asked for, not the 100 that was stored.
  ASSERT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceXonLimit, kPlaceXonLimit, kPlaceXoffLimit}));
  EXPECT_EQ(Reports[0].Code, 150u);
  EXPECT_EQ(Reports[0].Noise, 1);
  EXPECT_EQ(Reports[0].Msg, "Warnung XONLimDiv wird auf 100 gesetzt");
  EXPECT_EQ(Reports[2].Code, 101u);
  EXPECT_EQ(Reports[2].Msg, "Warnung XOFFLimDiv wird auf 100 gesetzt");
}

TEST_F(SerialComTest, AutoCharDelayFollowsTheRateTable) {
  // The delay changes in steps: 14399 still gives 1100, and 14400, one higher, gives 760.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {19200, 570}, {50, 1100}, {75, 150000}, {300, 37000}, {14399, 1100}, {14400, 760}, {1000000, 43}};
  for (const auto& [baud, delay] : cases) {
    Com->SetBaudRate(baud);
    EXPECT_EQ(Com->RTOCharDelayTime(), delay) << baud;
    EXPECT_EQ(Com->WTOCharDelayTime(), delay) << baud;
  }
  // Without the automatic the delay keeps its last value, the 43 from the rate of 1000000,
  // although the rate changes. Switching it on again derives the delay for the present rate at
  // once.
  Com->SetXTOAuto(false);
  Com->SetBaudRate(19200);
  EXPECT_EQ(Com->RTOCharDelayTime(), 43u);
  Com->SetXTOAuto(true);
  EXPECT_EQ(Com->RTOCharDelayTime(), 570u);
}

TEST_F(SerialComTest, ErrorNoiseFiltersBySeverity) {
  // A report passes when its own noise is not above the setting. The warning has 1, the opening
  // message 2 and the failed open 0, so a setting of 1 drops just the opening message.
  const std::pair<std::uint8_t, std::vector<std::uint32_t>> cases[] = {
      {255, {kPlaceXonLimit, kPlaceOpening, kPlaceOpen}},
      {2, {kPlaceXonLimit, kPlaceOpening, kPlaceOpen}},
      {1, {kPlaceXonLimit, kPlaceOpen}},
      {0, {kPlaceOpen}},
  };
  for (const auto& [noise, expected] : cases) {
    Reports.clear();
    Com->SetErrorNoise(noise);
    Com->SetXONLimDiv(200);
    Com->SetXONLimDiv(50);
    Com->SetComPort("/dev/quorlix-no-such-port");
    Com->SetActive(true);
    EXPECT_EQ(Places(), expected) << "ErrorNoise " << int(noise);
  }
}

TEST_F(SerialComTest, NothingReachesAHandlerOnceDestructionBegins) {
  Com->SetRTOExtraDelayTime(0);
  Com->SetRTOCharDelayTime(0);
  ASSERT_TRUE(Open());
  Reports.clear();
  Events.clear();
  // Bytes in flight: the worker is about to hand events over.
  Pty.Write("late bytes");
  // Sleeps without pumping, so the worker can get as far as handing events over while nothing is
  // delivered yet.
  std::this_thread::sleep_for(5ms);
  Com.reset();
  // Delivers whatever was still queued for the main thread when the component went. The lists must
  // stay empty, so even the closing message of a normal close must not appear.
  PumpFor(100ms);
  EXPECT_TRUE(Reports.empty()) << Reports.front().Place;
  EXPECT_TRUE(Events.empty()) << Events.front();
}

TEST_F(SerialComTest, ClosingFromInsideAnEventDoesNotWaitForTheWorker) {
  Com->SetRTOExtraDelayTime(1);
  ASSERT_TRUE(Open());
  Com->OnRxClusterEvent = [&](TObject*) {
    Events.push_back("RxCluster");
    Com->SetActive(false);
  };
  Pty.Write("bye");
  ASSERT_TRUE(PumpUntil([&] { return !Com->Active(); }));
  PumpFor(50ms);
  EXPECT_EQ(Find(kPlaceThreadRunning), nullptr);
  // The cluster was not read inside the handler; it stays available after the port is closed.
  EXPECT_EQ(TakeCluster(), Bytes("bye"));
  // And it opens again cleanly afterwards.
  Com->SetActive(true);
  EXPECT_TRUE(Com->Active());
}

// Deleting the component from inside one of its own handlers, while its
// worker waits for that very handler to return.
class DestroyInHandlerTest : public SerialComTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DestroyInHandlerTest, NeitherHangsNorTouchesTheDeletedComponent) {
  const std::string event = GetParam();
  Com->SetRTOExtraDelayTime(1);
  Com->SetXTOAuto(false);
  Com->SetWTOCharDelayTime(0);
  Com->SetWTOExtraDelayTime(60000);
  ASSERT_TRUE(Open());
  // The entry is logged before the reset, because deleting the component also destroys the
  // handlers it holds, and with them the captured name. Nothing captured may be used after that.
  const auto destroy = [this, event](TObject*) {
    Events.push_back(event);
    Com.reset();
  };
  if (event == "ProcessError") {
    Com->OnProcessError = [destroy](TObject* sender, std::uint32_t, std::uint32_t, const std::string&,
                                    std::uint8_t) { destroy(sender); };
  } else if (event == "RxCluster") {
    Com->OnRxClusterEvent = destroy;
  } else if (event == "RxChar") {
    Com->OnRxCharEvent = destroy;
  } else if (event == "ComStat") {
    Com->OnComStat = destroy;
  } else {
    Com->OnWriteDone = destroy;
  }
  // Each branch below provokes the chosen event in its own way: a hang-up for the error report, a
  // write too large for the line for WriteDone, and incoming bytes for the others.
  Events.clear();
  std::vector<std::uint8_t> big(1 << 20, 'A');
  if (event == "ProcessError") {
    Pty.CloseMaster();
  } else if (event == "WriteDone") {
    Com->WriteData(big.data(), static_cast<std::uint32_t>(big.size()));
    ASSERT_TRUE(Com->SendInProgress());
  } else {
    Pty.Write("bytes");
  }
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The write can only complete when the far end makes room, so the condition reads while it
        // waits.
        if (event == "WriteDone") Pty.Read(1 << 16, 1ms);
        return Com == nullptr;
      },
      10s));
  const auto seen = Events;
  PumpFor(200ms);
  EXPECT_EQ(Events, seen) << "nothing reaches a handler after the deletion";
  EXPECT_EQ(seen.back(), event);
  // The port was released: another component takes it.
  if (event != "ProcessError") {
    auto other = MakeCom();
    other->SetComPort(Pty.DevicePath());
    other->SetActive(true);
    EXPECT_TRUE(other->Active());
  }
}

INSTANTIATE_TEST_SUITE_P(Events, DestroyInHandlerTest,
                         ::testing::Values("RxCluster", "RxChar", "ComStat", "WriteDone", "ProcessError"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(SerialComTest, ChangingThePortNameReopensUnderTheNewName) {
  TPtyPair other;
  ASSERT_TRUE(other.Ok());
  Com->SetRTOExtraDelayTime(1);
  ASSERT_TRUE(Open());
  Com->SetComPort(other.DevicePath());
  EXPECT_TRUE(Com->Active());
  EXPECT_EQ(Places(), (std::vector<std::uint32_t>{kPlaceOpening, kPlaceClosing, kPlaceOpening}));
  other.Write("new");
  ASSERT_TRUE(PumpUntil([&] { return Com->PeekRxClusterSize() > 0; }));
  EXPECT_EQ(TakeCluster(), Bytes("new"));
  // The first port is free again.
  auto second = MakeCom();
  second->SetComPort(Pty.DevicePath());
  second->SetActive(true);
  EXPECT_TRUE(second->Active());
}

TEST_F(SerialComTest, HangUpOfTheOtherEndIsReportedOnce) {
  Com->SetRTOExtraDelayTime(1);
  ASSERT_TRUE(Open());
  Pty.CloseMaster();
  ASSERT_TRUE(PumpUntil([&] { return Find(0x0052) != nullptr; }));
  // Pumps on for a while so that a worker that reported the same hang-up again would be caught by
  // the count.
  PumpFor(400ms);
  EXPECT_EQ(std::count_if(Reports.begin(), Reports.end(), [](const TReport& r) { return r.Noise == 0; }), 1)
      << ::testing::PrintToString(Places());
  EXPECT_EQ(Find(0x0052)->Code, 31u);
  const auto data = Bytes("x");
  Com->WriteData(data.data(), 1);
  ASSERT_NE(Find(kPlaceWrite), nullptr);
  EXPECT_EQ(Find(kPlaceWrite)->Code, 31u);
  Reports.clear();
  // A hang-up does not close the port by itself. Closing it afterwards gives the usual message and
  // no further error.
  Com->SetActive(false);
  EXPECT_FALSE(Com->Active());
  EXPECT_EQ(Places(), std::vector<std::uint32_t>{kPlaceClosing});
}

}  // namespace
}  // namespace quorlix
