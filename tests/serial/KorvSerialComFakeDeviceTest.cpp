// The serial component over a scripted line: conditions a pseudo-terminal
// cannot produce, and driver calls that fail.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeSerialDeviceSupport.h"
#include "HandOverCount.h"
#include "KorvPlaces.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;
using test::TFakeCall;
using test::TFakeSerialDevice;
using test::TFakeWrite;

// Runs TKorvSerialCom against a TFakeSerialDevice, so that line states, slow writes and failing
// driver calls can be set up at will. The fixture hands the device to the component, keeps a plain
// pointer to script it, and records what the component's handlers are told in Reports and Events.
// A test usually sets options, opens the port, makes the line do something and then pumps the main
// thread until the worker's result has arrived. Pumping on for a while afterwards is how a test
// shows that nothing further comes. The parameterised suites build on the same fixture and run one
// body over a table of cases.
struct TReport {
  std::uint32_t Place;
  std::uint32_t Code;
  std::string Msg;
  std::uint8_t Noise;
};

class FakeLineTest : public ::testing::Test {
 protected:
  // The device pointer has to be taken before the move, which leaves the local unique_ptr empty.
  // It stays usable only as long as Com keeps the device.
  void SetUp() override {
    auto device = std::make_unique<TFakeSerialDevice>();
    Line = device.get();
    Com = std::make_unique<TKorvSerialCom>(&Owner, std::move(device));
    Com->OnProcessError = [this](TObject*, std::uint32_t place, std::uint32_t code, const std::string& msg,
                                 std::uint8_t noise) {
      Reports.push_back({place, code, msg, noise});
    };
    // Pairs each notify member with the name its handler records, so that one loop can install
    // them all. A new event needs a row here, or Count and LineEvents will not see it.
    const std::pair<TNotifyEvent TKorvSerialCom::*, const char*> events[] = {
        {&TKorvSerialCom::OnComEvent, "ComEvent"},
        {&TKorvSerialCom::OnComStat, "ComStat"},
        {&TKorvSerialCom::OnTxQueueEmptyEvent, "TxQueueEmpty"},
        {&TKorvSerialCom::OnWriteDone, "WriteDone"},
        {&TKorvSerialCom::OnBreakEvent, "Break"},
        {&TKorvSerialCom::OnCTSEvent, "CTS"},
        {&TKorvSerialCom::OnDSREvent, "DSR"},
        {&TKorvSerialCom::OnLineErrorEvent, "LineError"},
        {&TKorvSerialCom::OnRingEvent, "Ring"},
        {&TKorvSerialCom::OnRLSDEvent, "RLSD"},
        {&TKorvSerialCom::OnRxClusterEvent, "RxCluster"},
        {&TKorvSerialCom::OnRxCharEvent, "RxChar"},
        {&TKorvSerialCom::OnRxEventCharEvent, "RxEventChar"},
    };
    // The name goes into the closure as a string of its own, through an init-capture; C++17 does
    // not allow a structured binding to be captured by its plain name.
    for (const auto& [member, name] : events) {
      (*Com).*member = [this, name = std::string(name)](TObject*) { Events.push_back(name); };
    }
    Com->SetComPort("COM7");
  }

  // Drops the reports made while opening, so a test sees only those that follow. Events is left
  // alone. A failed ASSERT_TRUE returns from this helper only; the test body carries on with the
  // failure recorded.
  void Open() {
    Com->SetActive(true);
    ASSERT_TRUE(Com->Active());
    Reports.clear();
  }

  int Count(const std::string& name) const {
    return static_cast<int>(std::count(Events.begin(), Events.end(), name));
  }
  // Gives the first report made at the place, or null. The pointer goes into Reports, so it holds
  // only until another report is added or the vector is cleared; do not pump between finding and
  // using it.
  const TReport* Find(std::uint32_t place) const {
    for (const auto& r : Reports) {
      if (r.Place == place) return &r;
    }
    return nullptr;
  }
  // Keeps arrival order and duplicates, so comparing with a list also checks how many reports
  // came.
  std::vector<std::uint32_t> Places() const {
    std::vector<std::uint32_t> places;
    for (const auto& r : Reports) places.push_back(r.Place);
    return places;
  }
  // Leaves out ComStat and RxCluster so that the order of the other events can be compared
  // exactly. WriteDone is not filtered.
  std::vector<std::string> LineEvents() const {
    std::vector<std::string> out;
    for (const auto& e : Events) {
      if (e != "ComStat" && e != "RxCluster") out.push_back(e);
    }
    return out;
  }

  // Declared before Com and therefore destroyed after it, since the component is given its
  // address.
  TObject Owner;
  // Not owned: the device belongs to Com.
  TFakeSerialDevice* Line = nullptr;
  std::unique_ptr<TKorvSerialCom> Com;
  std::vector<TReport> Reports;
  std::vector<std::string> Events;
};

TEST_F(FakeLineTest, OpenAppliesTheSettingsAsAControlBlock) {
  // Everything is set while the port is closed; the control block the device received during the
  // open is then compared field by field.
  Com->SetParityType(2);
  Com->SetParityErrorReplacement(true);
  Com->SetParityErrorChar('?');
  Com->SetStripNullChars(true);
  Com->SetFlowControl(0x0300);
  Com->SetEventChar('\x03');
  Com->SetXOFFLimDiv(50);
  Open();
  EXPECT_EQ(Line->OpenedName(), "COM7");
  const TKorvDcb dcb = Line->LastState();
  EXPECT_EQ(dcb.BaudRate, 9600u);
  // The whole word is compared, 0x0F03 in sum, so a stray extra bit fails too. The 0x0300 is the
  // value given to SetFlowControl above.
  EXPECT_EQ(dcb.Flags, 0x0001u | 0x0002u | 0x0400u | 0x0300u | 0x0800u);
  EXPECT_EQ(dcb.Parity, 2);
  EXPECT_EQ(dcb.ErrorChar, '?');
  EXPECT_EQ(dcb.EvtChar, '\x03');
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.StopBits, 0);
  EXPECT_EQ(dcb.XonChar, 0x0B);
  EXPECT_EQ(dcb.XoffChar, 0x0D);
  // Limits are percentages of 4096 in integer arithmetic: 33 gives 135168 / 100 = 1351, and 50
  // gives 2048. The test sets only the 50; the 33 is what the component uses unasked.
  EXPECT_EQ(dcb.XonLim, 33u * 4096u / 100u);
  EXPECT_EQ(dcb.XoffLim, 50u * 4096u / 100u);
  EXPECT_TRUE(Line->Dtr());
  EXPECT_TRUE(Line->Rts());
  Com->SetBREAKState(true);
  EXPECT_TRUE(Line->Break());
  Com->SetActive(false);
  EXPECT_FALSE(Line->Dtr());
  EXPECT_FALSE(Line->Rts());
}

// One damaged byte: Flags is both what the line reports with it and what the cluster must carry,
// Event the notification that must follow.
struct TLineError {
  const char* Label;
  std::uint32_t Flags;
  const char* Event;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TLineError& Case, std::ostream* Out) {
  *Out << Case.Label;
}

class LineErrorTest : public FakeLineTest, public ::testing::WithParamInterface<TLineError> {};

TEST_P(LineErrorTest, ReadsAtOnceAndMarksTheCluster) {
  // The long extra delay keeps the pause rule from ending the cluster during the test, so when a
  // cluster does come, the error must have caused it.
  Com->SetRTOExtraDelayTime(60000);
  Open();
  Line->Receive("ok");
  // Shows that the first two bytes are really being held back; otherwise the later cluster would
  // prove nothing.
  PumpFor(50ms);
  ASSERT_EQ(Count("RxCluster"), 0) << "without an error the pause rule holds the bytes";
  Line->Receive("x", GetParam().Flags);
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 1; }));
  std::uint32_t count = 0;
  std::uint32_t errors = 0;
  // The size comes back through count, and the text is built from that range instead of relying on
  // a terminating zero. The bytes held before the error arrive in the same cluster as the damaged
  // one: "ok" and "x" give "okx".
  auto data = Com->ReadRxCluster(count, errors);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data.get(), data.get() + count), "okx");
  EXPECT_EQ(errors, GetParam().Flags);
  // Waited for separately, as the cluster may be delivered before the event.
  EXPECT_TRUE(PumpUntil([&] { return Count(GetParam().Event) == 1; }));
}

// Labels become part of the test names, so they must be unique and contain no spaces or
// punctuation. A break has its own event; the other three share LineError.
INSTANTIATE_TEST_SUITE_P(Errors, LineErrorTest,
                         ::testing::Values(TLineError{"Parity", CE_RXPARITY, "LineError"},
                                           TLineError{"Framing", CE_FRAME, "LineError"},
                                           TLineError{"Overrun", CE_OVERRUN, "LineError"},
                                           TLineError{"Break", CE_BREAK, "Break"}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(FakeLineTest, ModemLineChangesUpdateTheStatesAndRaiseTheirEvents) {
  Open();
  Line->SetModemStatus(MS_CTS_ON | MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return Count("RLSD") == 1; }));
  EXPECT_TRUE(Com->CTSState());
  EXPECT_TRUE(Com->RLSDState());
  EXPECT_FALSE(Com->DSRState());
  EXPECT_EQ(Com->ModemState(), MS_CTS_ON | MS_RLSD_ON);
  EXPECT_EQ(LineEvents(), (std::vector<std::string>{"CTS", "RLSD", "ComEvent"}));

  Events.clear();
  // All four lines change here: CTS and RLSD fall while DSR and Ring rise. Falling lines must
  // raise their events just like rising ones.
  Line->SetModemStatus(MS_DSR_ON | MS_RING_ON);
  ASSERT_TRUE(PumpUntil([&] { return Count("ComEvent") == 1; }));
  EXPECT_EQ(LineEvents(), (std::vector<std::string>{"CTS", "DSR", "Ring", "RLSD", "ComEvent"}));
  EXPECT_FALSE(Com->CTSState());
  EXPECT_TRUE(Com->DSRState());
  EXPECT_TRUE(Com->RingState());
  EXPECT_FALSE(Com->RLSDState());
}

// The lines change while the worker waits for the main thread to take its
// status report; the events that follow must carry the states they were
// raised for, not the ones seen before the wait.
TEST_F(FakeLineTest, LineStatesComeFromTheReadingTheirEventsWereBuiltFrom) {
  Open();
  bool changed = false;
  // Replaces the recording handler from SetUp, so it has to note its own name. It runs while the
  // worker waits, which is the moment the lines must change. The flag limits the change to the
  // first call, as the status may be reported again.
  Com->OnComStat = [&](TObject*) {
    Events.push_back("ComStat");
    if (changed) return;
    changed = true;
    Line->SetModemStatus(MS_CTS_ON | MS_RLSD_ON | MS_RING_ON);
  };
  // Taken inside the handler, because a check after pumping would also pass if the state were
  // corrected only later.
  bool carrierInEvent = false;
  Com->OnRLSDEvent = [&](TObject*) {
    Events.push_back("RLSD");
    carrierInEvent = Com->RLSDState();
  };
  // A changed status makes the worker raise ComStat, which starts the sequence.
  Line->SetComStatFlags(0x01);
  ASSERT_TRUE(PumpUntil([&] { return Count("RLSD") == 1; }));
  // Gives a late, outdated reading time to overwrite the states before they are checked.
  PumpFor(100ms);
  EXPECT_TRUE(carrierInEvent);
  EXPECT_TRUE(Com->RLSDState());
  EXPECT_TRUE(Com->CTSState());
  EXPECT_TRUE(Com->RingState());
  EXPECT_FALSE(Com->DSRState());
}

TEST_F(FakeLineTest, EventsAreDispatchedInTheirFixedOrder) {
  Open();
  // Nine bits are signalled at once and nine separate events follow, with ComEvent after them all.
  Line->Signal(0x01FF);
  ASSERT_TRUE(PumpUntil([&] { return Count("ComEvent") == 1; }));
  EXPECT_EQ(LineEvents(), (std::vector<std::string>{"Break", "CTS", "DSR", "LineError", "Ring", "RLSD",
                                                    "RxChar", "RxEventChar", "TxQueueEmpty", "ComEvent"}));
  EXPECT_EQ(Com->CommEvent(), 0x01FFu);
}

TEST_F(FakeLineTest, HoldFlagsBecomeComStat) {
  Open();
  // 0x09 has two bits set, 0x01 and 0x08, and exactly two holds are expected from it; fDsrHold
  // must stay out.
  Line->SetComStatFlags(0x09);
  ASSERT_TRUE(PumpUntil([&] { return Count("ComStat") >= 1; }));
  const TComStateFlags flags = Com->ComStateFlags();
  EXPECT_TRUE(flags.Contains(TComStateFlag::fCtlHold));
  EXPECT_TRUE(flags.Contains(TComStateFlag::fXoffHold));
  EXPECT_FALSE(flags.Contains(TComStateFlag::fDsrHold));
  PumpFor(100ms);
  EXPECT_EQ(Count("ComStat"), 1) << "unchanged status is not raised again";
}

// Bytes coming and going raise line events on nearly every pass. The main
// thread is woken for them only while a handler acts on them, and then gets
// them as before, in their order; the cluster and the states always come.
TEST_F(FakeLineTest, LineEventsNobodyHandlesAreNotHandedOver) {
  // These are the events from SetUp without OnRxClusterEvent and OnWriteDone, which keep their
  // handlers.
  TNotifyEvent TKorvSerialCom::*const lineEvents[] = {
      &TKorvSerialCom::OnComEvent,          &TKorvSerialCom::OnComStat,
      &TKorvSerialCom::OnTxQueueEmptyEvent, &TKorvSerialCom::OnBreakEvent,
      &TKorvSerialCom::OnCTSEvent,          &TKorvSerialCom::OnDSREvent,
      &TKorvSerialCom::OnLineErrorEvent,    &TKorvSerialCom::OnRingEvent,
      &TKorvSerialCom::OnRLSDEvent,         &TKorvSerialCom::OnRxCharEvent,
      &TKorvSerialCom::OnRxEventCharEvent,
  };
  for (const auto member : lineEvents) (*Com).*member = nullptr;
  // Only the pointer to the name is captured, which is enough for string literals because they
  // live as long as the program.
  const auto note = [this](const char* name) {
    return [this, name](TObject*) { Events.emplace_back(name); };
  };
  Open();
  // Lets whatever the opening set off pass before counting starts.
  PumpFor(100ms);
  test::THandOverCount handOvers;

  Line->Receive("ab");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 1; }));
  // Nobody listens for this mask, so it must reach CommEvent without adding a hand-over to the one
  // made for the cluster.
  Line->Signal(EV_TXEMPTY);
  PumpFor(200ms);
  EXPECT_EQ(handOvers.Count(), 1) << "only the cluster";
  EXPECT_EQ(Com->CommEvent(), EV_TXEMPTY) << "the mask is still taken";

  Com->OnRxCharEvent = note("RxChar");
  Com->OnComEvent = note("ComEvent");
  Events.clear();
  handOvers.Reset();
  Line->Receive("cd");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 1; }));
  EXPECT_EQ(Events, (std::vector<std::string>{"RxChar", "ComEvent", "RxCluster"}));
  // Three events but two hand-overs: RxChar and ComEvent travel together, the cluster on its own.
  EXPECT_EQ(handOvers.Count(), 2);
  Line->Signal(EV_TXEMPTY);
  EXPECT_TRUE(PumpUntil([&] { return Count("ComEvent") == 2; })) << "OnComEvent hears every mask";

  Com->OnComStat = note("ComStat");
  Line->Receive("e");
  // Events was last cleared before "cd", so this is the second cluster since then, and the one for
  // "f" below is the third.
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 2; }));
  EXPECT_GE(Count("ComStat"), 1);

  Com->OnRxCharEvent = nullptr;
  Com->OnComEvent = nullptr;
  Com->OnComStat = nullptr;
  // Hand-overs still under way from the removed handlers must be finished before the counter is
  // reset, or they would be counted below.
  PumpFor(100ms);
  handOvers.Reset();
  Line->Receive("f");
  ASSERT_TRUE(PumpUntil([&] { return Count("RxCluster") == 3; }));
  Line->Signal(EV_TXEMPTY | EV_RXCHAR);
  PumpFor(200ms);
  EXPECT_EQ(handOvers.Count(), 1) << "cleared handlers are heard no more";
}

TEST_F(FakeLineTest, AReadOfNoBytesQueuesNothing) {
  Open();
  Line->SetEmptyReads(true);
  Line->Receive("abc");
  // The request is cleared once it has been served. Waiting for that shows a read was really
  // attempted, without which the missing cluster would mean nothing.
  Com->SetReadRequest(true);
  ASSERT_TRUE(PumpUntil([&] { return !Com->ReadRequest(); }));
  PumpFor(50ms);
  EXPECT_EQ(Count("RxCluster"), 0);
  EXPECT_EQ(Com->PeekRxClusterSize(), 0u);
}

// The close gives the line the output it holds; what the line does not take
// within its bound is dropped, so that the close itself cannot hang on it.
TEST_F(FakeLineTest, ClosingDropsOnlyTheOutputTheLineDidNotTakeInTime) {
  // Both rounds use the same component and device, so this also covers opening again after a
  // close.
  for (const bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "stalled" : "drained");
    Line->SetOutputStalled(stalled);
    Open();
    Com->SetActive(false);
    ASSERT_FALSE(Line->Purges().empty());
    // Purges keeps the entries of earlier rounds; the last one belongs to the close just made.
    const std::uint32_t purge = Line->Purges().back();
    // PURGE_TXCLEAR throws away unsent output, so it may appear only when the line stalled. The
    // other three flags are expected in both rounds.
    EXPECT_EQ(purge & PURGE_TXCLEAR, stalled ? PURGE_TXCLEAR : 0u);
    EXPECT_EQ(purge & (PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT),
              PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT);
    // A closing report is allowed but not required; any other place, or a second report, fails.
    EXPECT_TRUE(Reports.empty() || Places() == std::vector<std::uint32_t>{kPlaceClosing});
  }
}

// Written and Code are what the line answers when the outstanding write of ten bytes ends.
struct TPendingEnd {
  const char* Label;
  std::uint32_t Written;
  std::uint32_t Code;
  std::uint32_t Place;  // 0: no report
};

void PrintTo(const TPendingEnd& Case, std::ostream* Out) {
  *Out << Case.Label;
}

class PendingWriteTest : public FakeLineTest, public ::testing::WithParamInterface<TPendingEnd> {};

// The write stays open until FinishWrite is called, so the test decides when it ends. WriteDone
// must not come earlier, and it must come exactly once however the write ends, with SendInProgress
// cleared even after a failure.
TEST_P(PendingWriteTest, IsFinishedByTheWorker) {
  Open();
  Line->SetWriteMode(TFakeWrite::Pending);
  const std::uint8_t data[10] = {};
  Com->WriteData(data, 10);
  ASSERT_TRUE(Com->SendInProgress());
  PumpFor(30ms);
  ASSERT_EQ(Count("WriteDone"), 0);
  Line->FinishWrite(GetParam().Written, GetParam().Code);
  ASSERT_TRUE(PumpUntil([&] { return Count("WriteDone") == 1; }));
  EXPECT_FALSE(Com->SendInProgress());
  EXPECT_EQ(Com->WrittenBytes(), GetParam().Written);
  if (GetParam().Place == 0) {
    EXPECT_TRUE(Reports.empty());
  } else {
    // Has to be an ASSERT: it guarantees the one report that the next line reads.
    ASSERT_EQ(Places(), std::vector<std::uint32_t>{GetParam().Place});
    EXPECT_EQ(Reports[0].Noise, 0);
  }
}

// Ten of ten bytes end silently. Four of ten with a success code count as a timeout, while an
// error code is reported at the place for the write's result.
INSTANTIATE_TEST_SUITE_P(Ends, PendingWriteTest,
                         ::testing::Values(TPendingEnd{"Whole", 10, ERROR_SUCCESS, 0},
                                           TPendingEnd{"Short", 4, ERROR_SUCCESS, kPlaceWriteTimeout},
                                           TPendingEnd{"Failed", 0, ERROR_GEN_FAILURE, kPlaceWriteResult}),
                         [](const auto& info) { return std::string(info.param.Label); });

// Places is the complete list of expected reports in order; FirstMsg is checked against the first
// of them only. StartOpen tells whether the port is opened before the failure is switched on,
// which decides if the opening itself is hit.
struct TFailingCall {
  const char* Label;
  TFakeCall Call;
  bool StartOpen;
  std::function<void(TKorvSerialCom&)> Provoke;
  std::vector<std::uint32_t> Places;
  const char* FirstMsg;
};

void PrintTo(const TFailingCall& Case, std::ostream* Out) {
  *Out << Case.Label;
}

class FailingCallTest : public FakeLineTest, public ::testing::WithParamInterface<TFailingCall> {};

// Calls made on the main thread: each failure is reported at its own place and
// the operation goes on.
TEST_P(FailingCallTest, IsReportedAtItsPlace) {
  const auto& c = GetParam();
  Com->SetErrorNoise(0);
  if (c.StartOpen) Open();
  Reports.clear();
  // The failure stays on until it is lifted with 0, so one Provoke can run into it several times.
  // The 31 must come back unchanged as the report's Code.
  Line->Fail(c.Call, 31);
  c.Provoke(*Com);
  ASSERT_EQ(Places(), c.Places);
  EXPECT_EQ(Reports[0].Code, 31u);
  EXPECT_EQ(Reports[0].Msg, c.FirstMsg);
  // Lifted again so that the component is torn down over a working line.
  Line->Fail(c.Call, 0);
}

const auto kOpen = [](TKorvSerialCom& com) { com.SetActive(true); };
const auto kClose = [](TKorvSerialCom& com) { com.SetActive(false); };

// The same driver call can be reported at different places depending on the operation:
// SetEventMask fails at kPlaceEventMask when opening and at kPlaceEventsOff when closing. SetLine
// gives two reports at open and at close, one each for DTR and RTS, but a single one when only RTS
// is switched.
INSTANTIATE_TEST_SUITE_P(
    MainThread, FailingCallTest,
    ::testing::Values(
        TFailingCall{"Open", TFakeCall::Open, false, kOpen, {kPlaceOpen}, "Fehler: Port Neustart"},
        TFailingCall{
            "Setup", TFakeCall::Setup, false, kOpen, {kPlaceQueueSize}, "Fehler: setzen der Queuesize"},
        TFailingCall{"GetState",
                     TFakeCall::GetState,
                     false,
                     kOpen,
                     {kPlaceGetState},
                     "Fehler: auslesen DCB von CommState"},
        TFailingCall{"Timeouts",
                     TFakeCall::SetWriteTimeout,
                     false,
                     kOpen,
                     {kPlaceSetTimeouts},
                     "Fehler: setzen von CommTimeout"},
        TFailingCall{"SetState",
                     TFakeCall::SetState,
                     false,
                     kOpen,
                     {kPlaceSetState},
                     "Fehler: beim setzen der DCB-Struktur"},
        TFailingCall{"EventMask",
                     TFakeCall::SetEventMask,
                     false,
                     kOpen,
                     {kPlaceEventMask},
                     "Fehler: setzen CommEventMask"},
        TFailingCall{"LinesAtOpen",
                     TFakeCall::SetLine,
                     false,
                     kOpen,
                     {kPlaceDtrSet, kPlaceRtsSet},
                     "Fehler: DTR setzen"},
        TFailingCall{"LinesAtClose",
                     TFakeCall::SetLine,
                     true,
                     kClose,
                     {kPlaceDtrClear, kPlaceRtsClear},
                     "Fehler: DTR löschen"},
        TFailingCall{"MaskAtClose",
                     TFakeCall::SetEventMask,
                     true,
                     kClose,
                     {kPlaceEventsOff},
                     "Fehler: beim Deaktivieren der ComPorts"},
        TFailingCall{"Purge", TFakeCall::Purge, true, kClose, {kPlacePurge}, "Fehler: löschen der Queues"},
        TFailingCall{"Close", TFakeCall::Close, true, kClose, {kPlaceClose}, "Fehler: Schliessen des Ports"},
        TFailingCall{"BreakOn",
                     TFakeCall::SetBreak,
                     true,
                     [](TKorvSerialCom& com) { com.SetBREAKState(true); },
                     {kPlaceBreakSet},
                     "Fehler: BREAK setzen"},
        TFailingCall{"RtsOff",
                     TFakeCall::SetLine,
                     true,
                     [](TKorvSerialCom& com) { com.SetRTSState(false); },
                     {kPlaceRtsClear},
                     "Fehler: RTS löschen"},
        TFailingCall{"Write",
                     TFakeCall::Write,
                     true,
                     [](TKorvSerialCom& com) {
                       const std::uint8_t b = 1;
                       com.WriteData(&b, 1);
                     },
                     {kPlaceWrite},
                     "Fehler: Datenschreiben"},
        TFailingCall{"WriteTimeout",
                     TFakeCall::SetWriteTimeout,
                     false,
                     [](TKorvSerialCom& com) {
                       // Opened inside Provoke so that the failure is already on. The open reports
                       // it and still succeeds, and the write then meets the same failure at its
                       // own place, which makes two reports.
                       com.SetActive(true);
                       com.SetErrorNoise(0);
                       const std::uint8_t b = 1;
                       com.WriteData(&b, 1);
                     },
                     {kPlaceSetTimeouts, kPlaceSendTimeouts},
                     "Fehler: setzen von CommTimeout"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Names one place instead of a full list, since the worker keeps running and may report more than
// once before the failure is lifted.
struct TWorkerFailure {
  const char* Label;
  TFakeCall Call;
  std::uint32_t Place;
  const char* Msg;
};

void PrintTo(const TWorkerFailure& Case, std::ostream* Out) {
  *Out << Case.Label;
}

class WorkerFailureTest : public FakeLineTest, public ::testing::WithParamInterface<TWorkerFailure> {};

// Received data together with a read request gives the worker a reason to read, so that the Read
// case reaches its failing call as well. The report is looked up again after the wait, and nothing
// is pumped while the pointer is in use.
TEST_P(WorkerFailureTest, IsHandedToTheMainThreadAsAReport) {
  const auto& c = GetParam();
  Open();
  Line->Fail(c.Call, 31);
  Line->Receive("data");
  Com->SetReadRequest(true);
  ASSERT_TRUE(PumpUntil([&] { return Find(c.Place) != nullptr; }));
  Line->Fail(c.Call, 0);
  const TReport* r = Find(c.Place);
  EXPECT_EQ(r->Code, 31u);
  EXPECT_EQ(r->Msg, c.Msg);
  EXPECT_EQ(r->Noise, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, WorkerFailureTest,
    ::testing::Values(TWorkerFailure{"ModemStatus", TFakeCall::ModemStatus, 0x0051,
                                     "Fehler: holen des Modemstatus"},
                      TWorkerFailure{"ClearError", TFakeCall::ClearError, 0x0052, "Fehler: ClearCommError"},
                      TWorkerFailure{"Read", TFakeCall::Read, kPlaceRead, "Fehler: Daten lesen"},
                      TWorkerFailure{"Events", TFakeCall::TakeEvents, 0x0031, "Fehler: Aufruf WaitComEvent"}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace quorlix
