// The component shell: properties, activation, wiring to a connection
// component, the unframed, stream and HDLC-NRM procedures, the pull pair and
// the filtering of reports.
#include "KorvProtokollCom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "FakeSerialDeviceSupport.h"
#include "HandOverCount.h"
#include "KorvModemCom.h"
#include "KorvPlaces.h"
#include "KorvSerialCom.h"
#include "ProtokollTestLink.h"
#include "PtySupport.h"

namespace quorlix::test {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// Drives the protocol component in three surroundings: alone, on the recording link of the fixture
// and harness, and wired to a real connection component, once down to a scripted serial device. On
// the recording link a test calls Start, then feeds the machine with Queue, Receive and Tick, and
// reads the outcome from Sent, Reports, DataEvents and ActiveWrites. Start comes first because
// switching on empties both queues. In the wiring tests events climb from the connection component
// through the handlers that SetKorvModemCom installs, and activation runs the opposite way, down
// to the port.
TEST(KorvProtokollCom, StartsWithThePublishedDefaults) {
  TKorvProtokollCom com;
  EXPECT_EQ(com.Verbindung(), TVerbindungsTyp::vbtModem);
  EXPECT_EQ(com.KorvModemCom(), nullptr);
  EXPECT_EQ(com.Protokoll(), TProtokoll::pNone);
  EXPECT_FALSE(com.Active());
  EXPECT_FALSE(com.P3964RPBlockModeRecieveEnd());
  EXPECT_FALSE(com.P3964RPBlockModeSendRequest());
  EXPECT_FALSE(com.P3964RPBlockModeSendLock());
  EXPECT_FALSE(com.P3964RPBlockModeRecieveLock());
  EXPECT_EQ(com.WaitForAnswer3964R(), 1000);
  EXPECT_EQ(com.P3964RPExtryDelayTime(), 250u);
  EXPECT_FALSE(com.AnswerTimer().Enabled());
  EXPECT_EQ(com.AnswerTimer().Interval(), 1000u);
  EXPECT_EQ(com.LinkState(), TLinkState::Offline);
  EXPECT_EQ(com.PlusState(), TPlusState::Offline);
  EXPECT_EQ(com.SendQueueCount(), 0u);
  EXPECT_EQ(com.RxClusterSize(), 0u);
  // Starts at 99 so that a call on an empty queue that left the size untouched would show up.
  std::uint32_t size = 99;
  EXPECT_TRUE(com.TakeRxCluster(size).empty());
  EXPECT_EQ(size, 0u);
}

TEST_F(ProtokollFixture, ActivationEmptiesBothQueuesAndResetsTheCounters) {
  Start(TProtokoll::p3964R);
  // An STX goes out for this telegram, and the partner's STX then collides with it. The component
  // lets the partner go first, so 0x41 stays queued and is joined there by 0x42.
  Queue({0x41});
  Receive(kStxOnly);  // conflict
  // 0x52 is the matching BCC, 0x41 ^ 0x10 ^ 0x03, so the telegram is accepted and waits to be
  // taken.
  Receive({0x41, 0x10, 0x03, 0x52});
  Queue({0x42});
  // The tick starts the send again. DLE then answers the STX and NAK refuses the telegram, which
  // counts one try and leaves both telegrams queued.
  Tick();
  Receive(kDleOnly);
  Receive(kNakOnly);  // SendTries 1
  ASSERT_EQ(Com.SendQueueCount(), 2u);
  ASSERT_EQ(Com.RxClusterSize(), 1u);
  ASSERT_EQ(Com.SendTries(), 1);

  Com.SetActive(true);  // already on: nothing changes
  EXPECT_EQ(Com.SendQueueCount(), 2u);
  // A single entry shows that the repeated switch-on was not passed down to the link either.
  EXPECT_EQ(Link.ActiveWrites, std::vector<bool>{true});

  Com.SetActive(false);
  EXPECT_FALSE(Com.AnswerTimer().Enabled());
  // The two halves of the reset happen at different times: the try counter and the timer at
  // switch-off, the queues only at the next switch-on. Undelivered telegrams can thus still be
  // counted while the component is off.
  EXPECT_EQ(Com.SendTries(), 0);
  EXPECT_EQ(Com.SendQueueCount(), 2u);  // kept until the next switch-on
  EXPECT_EQ(Com.LinkState(), TLinkState::Offline);

  Com.SetActive(true);
  EXPECT_EQ(Com.SendQueueCount(), 0u);
  EXPECT_EQ(Com.RxClusterSize(), 0u);
  EXPECT_EQ(Link.ActiveWrites, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Com.LinkState(), TLinkState::Idle);
}

// The next switch-on empties the send queue. A pending mark that survived it would meet an empty
// queue at the following tick and announce the end of a transmission that never took place.
TEST(KorvProtokollComActivation, ATransmissionCutOffByASwitchOffEndsNoQueueAfterTheNextSwitchOn) {
  for (const TProtokoll procedure : {TProtokoll::p3964R, TProtokoll::p3964RPlus}) {
    SCOPED_TRACE(static_cast<int>(procedure));
    TProtokollHarness h;
    h.Start(procedure);
    h.Queue({0x41});  // STX out, then the run fails and switches off
    ASSERT_TRUE(h.Com.ReadyPending());
    h.Com.SetActive(false);
    h.Com.SetActive(true);
    EXPECT_FALSE(h.Com.ReadyPending());
    h.Tick();
    h.Tick();
    EXPECT_EQ(h.ReadyEvents, 0);
  }
}

TEST(KorvProtokollComAnswerTimer, EveryStartGivesTheWaitAFullInterval) {
  // The timer already runs in Idle when a telegram is queued; the STX that
  // goes out must get the whole interval, not what is left of the idle one.
  for (const TProtokoll procedure : {TProtokoll::p3964R, TProtokoll::p3964RPlus}) {
    SCOPED_TRACE(static_cast<int>(procedure));
    TProtokollHarness h;
    // Set before Start, since writing the answer time stops a running timer.
    h.Com.SetWaitForAnswer3964R(2000);
    h.Start(procedure);
    ASSERT_TRUE(h.Com.AnswerTimer().Enabled());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.Queue({0x41});
    ASSERT_EQ(h.Sent(), std::vector<TBytes>{{0x02}});
    // After 300 ms of sleep a timer that merely ran on would have at most 1700 ms of its 2000
    // left. Only a restart leaves more than 1900, with 100 ms to spare for a slow machine.
    EXPECT_GT(h.Com.AnswerTimer().RemainingMs(), 1900);
  }
}

// A negative wait becomes interval 0, and 0 means that the timer does not fire, not that it fires
// on every turn of the loop. The link therefore stays in AwaitingStxAck as long as the partner is
// silent.
TEST(KorvProtokollComAnswerTimer, AWaitOfZeroOrLessNeverTicksOnTheEventLoop) {
  for (const std::int32_t waitMs : {0, -5}) {
    SCOPED_TRACE(waitMs);
    TProtokollHarness h;
    h.Com.SetWaitForAnswer3964R(waitMs);
    h.Start(TProtokoll::p3964R);
    h.Queue({0x41});
    PumpFor(std::chrono::milliseconds(100));
    // A tick would have repeated the STX and, after three, reported.
    EXPECT_EQ(h.Sent(), std::vector<TBytes>{{0x02}});
    EXPECT_TRUE(h.Reports.empty());
    EXPECT_EQ(h.Com.LinkState(), TLinkState::AwaitingStxAck);
  }
}

TEST_F(ProtokollFixture, StructuralSettersSwitchOffFirstOnlyWhenTheValueChanges) {
  Start(TProtokoll::p3964R);
  // These three writes repeat what is already in force: the procedure given to Start, the default
  // connection type and the fixture's own link.
  Com.SetProtokoll(TProtokoll::p3964R);
  Com.SetVerbindung(TVerbindungsTyp::vbtModem);
  Com.SetLink(&Link);
  EXPECT_TRUE(Com.Active());

  Com.SetProtokoll(TProtokoll::p3964RPlus);
  EXPECT_FALSE(Com.Active());
  EXPECT_EQ(Link.ActiveWrites, (std::vector<bool>{true, false}));
  EXPECT_EQ(Com.Protokoll(), TProtokoll::p3964RPlus);

  Com.SetActive(true);
  Com.SetLink(nullptr);
  EXPECT_FALSE(Com.Active());
  // The last false still reached the link that was being taken away. Switching off must come
  // before the pointer is replaced, or the old link would be left switched on.
  EXPECT_EQ(Link.ActiveWrites, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ProtokollFixture, WritingTheAnswerTimeStopsTheTimerUntilTheNextStep) {
  Start(TProtokoll::p3964R);
  Queue({0x41});
  ASSERT_TRUE(Com.AnswerTimer().Enabled());
  Com.SetWaitForAnswer3964R(2000);
  EXPECT_FALSE(Com.AnswerTimer().Enabled());
  EXPECT_EQ(Com.AnswerTimer().Interval(), 2000u);
  EXPECT_EQ(Com.WaitForAnswer3964R(), 2000);
  // DLE moves the machine on to the telegram itself, and this step starts the timer again, now
  // with the new interval.
  Receive(kDleOnly);
  EXPECT_TRUE(Com.AnswerTimer().Enabled());
  EXPECT_EQ(Com.LinkState(), TLinkState::AwaitingTelegramAck);

  Com.SetWaitForAnswer3964R(-5);
  EXPECT_EQ(Com.AnswerTimer().Interval(), 0u);
}

// The three reports carry Noise 0, 1 and 2, and only the first becomes an abort. Republishing
// keeps the original sender, while the abort names the protocol component as its sender.
TEST_F(ProtokollFixture, OnlyErrorsOfTheLowerLayersAbortButEveryReportIsRepublished) {
  TObject lower;
  std::vector<TObject*> republished;
  Com.OnModemErrorTransmitEvent = [&](TObject* Sender) { republished.push_back(Sender); };
  Com.KorvModemComErrorTransmitEvent(&lower, kPlaceNotConnected, 16, "Kann Daten nicht senden", 0);
  Com.KorvModemComErrorTransmitEvent(&lower, kPlaceConnected, 0, "Verbindung Hergestellt", 1);
  Com.KorvModemComErrorTransmitEvent(&lower, kPlaceDisconnected, 0, "Verbindung Abgebaut", 2);
  EXPECT_EQ(republished, (std::vector<TObject*>{&lower, &lower, &lower}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Sender, &Com);
  EXPECT_EQ(Reports[0].Place, kPlaceNotConnected);
  EXPECT_EQ(Reports[0].Code, 16u);
  EXPECT_EQ(Reports[0].Msg, "Kann Daten nicht senden");
  EXPECT_EQ(Reports[0].Noise, 0);
}

TEST_F(ProtokollFixture, UnframedProcedurePassesBytesBothWays) {
  Start(TProtokoll::pNone);
  Link.IsConnected = false;  // written all the same
  // The s suffix keeps the embedded NUL, so three bytes are sent. 0x10 goes out once, as no DLE is
  // doubled without framing.
  Com.SendString("A\0\x10"s);
  EXPECT_EQ(Sent(), (std::vector<TBytes>{{0x41, 0x00, 0x10}}));
  EXPECT_EQ(Com.SendQueueCount(), 0u);

  // The empty block in the middle raises no data event and leaves no cluster behind: two events,
  // then two clusters to take.
  ReceiveTogether({{0x01, 0x02}, {}, {0x03}});
  EXPECT_EQ(DataEvents, 2);
  std::uint32_t size = 0;
  EXPECT_EQ(Com.RxClusterSize(), 2u);
  EXPECT_EQ(Com.TakeRxCluster(size), (TBytes{0x01, 0x02}));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(Com.TakeRxCluster(size), TBytes{0x03});
  // Taking from the empty queue also sets size back, here from 1 to 0.
  EXPECT_EQ(Com.TakeRxCluster(size), TBytes{});
  EXPECT_EQ(size, 0u);
  Tick();
  EXPECT_FALSE(Com.AnswerTimer().Enabled());
}

TEST_F(ProtokollFixture, StreamProcedureNeitherSendsNorTakesBlocks) {
  int modemReceives = 0;
  Com.OnModemDataRecieveEvent = [&](TObject*) { ++modemReceives; };
  Start(TProtokoll::p3964RStream);
  Com.SendString("A");
  Receive({0x02});
  EXPECT_TRUE(Sent().empty());
  // The block is left in the link, not fetched. Only the connection component's receive event is
  // passed on, and the protocol's own data event stays silent.
  EXPECT_EQ(Link.Incoming.size(), 1u);
  EXPECT_EQ(modemReceives, 1);
  EXPECT_EQ(DataEvents, 0);
  EXPECT_FALSE(Com.AnswerTimer().Enabled());
}

TEST_F(ProtokollFixture, HdlcNrmSendsItsFrameAtOnceOnlyWhileConnected) {
  Start(TProtokoll::pHDLCNRM);
  Com.SendData(TBytes{0x55});
  // A single byte has a form of its own: flag, the byte, two zero bytes, the checksum 0xE165 high
  // byte first, flag. Other lengths put 0x10 and a two-byte length ahead of the data.
  EXPECT_EQ(Sent(), (std::vector<TBytes>{{0x7E, 0x55, 0x00, 0x00, 0xE1, 0x65, 0x7E}}));
  EXPECT_EQ(Com.SendQueueCount(), 0u);
  Receive({0x7E});
  EXPECT_EQ(Link.Incoming.size(), 1u);
  EXPECT_FALSE(Com.AnswerTimer().Enabled());

  // Too long for the length field: refused and reported, nothing goes out.
  Com.SendData(TBytes(65536, 0x55));
  // Sent() hands out only what was written since it was last called, so the frame checked above
  // does not count here.
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Place, kPlaceHdlcNrmTooLong);
  // The code carries the refused length: 65536 is one more than two length bytes can hold.
  EXPECT_EQ(Reports[0].Code, 65536u);
  EXPECT_EQ(Reports[0].Noise, 0u);

  // Unlike the unframed procedure, which writes to an unconnected link as well, this one needs the
  // connection.
  Link.IsConnected = false;
  Com.SendData(TBytes{0x55});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ProtokollFixture, SendStringFramesEveryCharacterIncludingNulAndTheEmptyString) {
  Start(TProtokoll::p3964R);
  Com.SendString("");
  Com.SendString("\0\x10"s);
  // Each telegram takes two DLEs, one for its STX and one for its ending. The second DLE also
  // brings out the STX of the next telegram without a tick.
  Receive(kDleOnly);
  Receive(kDleOnly);
  Receive(kDleOnly);
  Receive(kDleOnly);
  // The BCC covers doubled bytes too: 0x00 ^ 0x10 ^ 0x10 ^ 0x10 ^ 0x03 is 0x13, the same as for
  // the empty telegram, 0x10 ^ 0x03.
  EXPECT_EQ(Sent(),
            (std::vector<TBytes>{{0x02}, {0x10, 0x03, 0x13}, {0x02}, {0x00, 0x10, 0x10, 0x10, 0x03, 0x13}}));
}

// The 19 events of the connection component and what each becomes here.
struct TWiringCase {
  // The event on which the wiring installs its handler, and the event of the protocol component
  // that this handler raises in turn. As member pointers they let one loop try every pair.
  TNotifyEvent TKorvModemCom::*Below;
  TNotifyEvent TKorvProtokollCom::*Above;
};

TEST(KorvProtokollComWiring, TakesOverTheConnectionComponentsEventsAndRepublishesThem) {
  // Eighteen pairs share one signature. The nineteenth event, OnErrorTransmitEvent, takes more
  // arguments and is tried after the loop.
  const TWiringCase cases[] = {
      {&TKorvModemCom::OnComTxQueueEmptyEvent, &TKorvProtokollCom::OnComTxQueueEmptyEvent},
      {&TKorvModemCom::OnComComEvent, &TKorvProtokollCom::OnComComEvent},
      {&TKorvModemCom::OnComComStat, &TKorvProtokollCom::OnComComStat},
      {&TKorvModemCom::OnComBreakEvent, &TKorvProtokollCom::OnComBreakEvent},
      {&TKorvModemCom::OnComCTSEvent, &TKorvProtokollCom::OnComCTSEvent},
      {&TKorvModemCom::OnComDSREvent, &TKorvProtokollCom::OnComDSREvent},
      {&TKorvModemCom::OnComLineErrorEvent, &TKorvProtokollCom::OnComLineErrorEvent},
      {&TKorvModemCom::OnComRingEvent, &TKorvProtokollCom::OnComRingEvent},
      {&TKorvModemCom::OnComRLSDEvent, &TKorvProtokollCom::OnComRLSDEvent},
      {&TKorvModemCom::OnComRxClusterEvent, &TKorvProtokollCom::OnComRxClusterEvent},
      {&TKorvModemCom::OnComRxCharEvent, &TKorvProtokollCom::OnComRxCharEvent},
      {&TKorvModemCom::OnComRxEventCharEvent, &TKorvProtokollCom::OnComRxEventCharEvent},
      {&TKorvModemCom::OnComWriteDone, &TKorvProtokollCom::OnComWriteDone},
      {&TKorvModemCom::OnComProcessError, &TKorvProtokollCom::OnComProcessError},
      {&TKorvModemCom::OnConnectEvent, &TKorvProtokollCom::OnModemConnectEvent},
      {&TKorvModemCom::OnDisconnectEvent, &TKorvProtokollCom::OnModemDisconnectEvent},
      {&TKorvModemCom::OnDataSendEvent, &TKorvProtokollCom::OnModemDataSendEvent},
      {&TKorvModemCom::OnDataRecieveEvent, &TKorvProtokollCom::OnModemDataRecieveEvent},
  };
  TKorvModemCom modem;
  TKorvProtokollCom com;
  // Wired before any handler exists above, so an installed handler has to look up its target at
  // the moment of the call and must not keep a copy from the time of wiring.
  com.SetKorvModemCom(&modem);
  EXPECT_EQ(com.KorvModemCom(), &modem);
  TObject below;
  for (const TWiringCase& c : cases) {
    TObject* seen = nullptr;
    int calls = 0;
    (com.*c.Above) = [&](TObject* Sender) {
      seen = Sender;
      ++calls;
    };
    // Stops the test before an empty handler could be called. The sender seen above must be the
    // one given below, not the component in between.
    ASSERT_TRUE(modem.*c.Below);
    (modem.*c.Below)(&below);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &below);
    (com.*c.Above) = nullptr;
  }

  std::vector<TReport> aborts;
  com.OnErrorAbortEvent = [&](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                              const std::string& Msg, std::uint8_t Noise) {
    aborts.push_back({Sender, Place, Code, Msg, Noise});
  };
  int republished = 0;
  com.OnModemErrorTransmitEvent = [&](TObject*) { ++republished; };
  ASSERT_TRUE(modem.OnErrorTransmitEvent);
  // Code 0 does not by itself keep a report from aborting: this one has Noise 0 and is passed on
  // as an abort as well as republished.
  modem.OnErrorTransmitEvent(&below, kPlaceShortWrite, 0, "Nicht alles gesendet", 0);
  EXPECT_EQ(republished, 1);
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0].Sender, &com);
  EXPECT_EQ(aborts[0].Place, kPlaceShortWrite);
}

// A line event climbs through the connection component to a handler of the
// protocol component. The serial worker hands it over only while such a
// handler acts on it, whether it was assigned before the wiring or after.
TEST(KorvProtokollComWiring, ALineEventIsHandedOverOnlyWhileAHandlerAtTheTopActsOnIt) {
  auto device = std::make_unique<test::TFakeSerialDevice>();
  // The serial component takes ownership of the device, so this reference is the test's only way
  // to it and holds as long as serial lives.
  test::TFakeSerialDevice& line = *device;
  TObject owner;
  TKorvSerialCom serial(&owner, std::move(device));
  serial.SetComPort("FAKE");
  TKorvModemCom modem;
  modem.SetKorvSerialCom(&serial);
  TKorvProtokollCom com;
  std::vector<std::string> events;
  // The CTS handler is assigned before the wiring and the TxQueueEmpty handler further down after
  // it, which covers both orders.
  com.OnComCTSEvent = [&](TObject*) { events.emplace_back("CTS"); };
  com.SetKorvModemCom(&modem);
  com.SetActive(true);
  ASSERT_TRUE(serial.Active());
  // Lets the events of the start-up pass before the hand-overs are counted.
  PumpFor(100ms);
  test::THandOverCount handOvers;

  // A CTS handler is in place but none for this event, so the decision is made for each kind of
  // event and not once for the component.
  line.Signal(EV_TXEMPTY);
  PumpFor(200ms);
  EXPECT_EQ(handOvers.Count(), 0);

  com.OnComTxQueueEmptyEvent = [&](TObject*) { events.emplace_back("TxQueueEmpty"); };
  line.Signal(EV_TXEMPTY);
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
  // Raised only after the first event has arrived, which makes the expected order certain.
  line.SetModemStatus(MS_CTS_ON);
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"TxQueueEmpty", "CTS"}));

  // Clearing the handlers at the top is enough to stop the hand-overs below, with no new wiring.
  com.OnComTxQueueEmptyEvent = nullptr;
  com.OnComCTSEvent = nullptr;
  handOvers.Reset();
  line.Signal(EV_TXEMPTY);
  line.SetModemStatus(0);
  PumpFor(200ms);
  EXPECT_EQ(handOvers.Count(), 0);
  EXPECT_FALSE(serial.CTSState()) << "the states follow the line all the same";
  EXPECT_EQ(events.size(), 2u);
}

TEST(KorvProtokollComWiring, ConnectAndDisconnectOfTheConnectionComponentDriveTheMachine) {
  TKorvModemCom modem;
  TKorvProtokollCom com;
  com.SetProtokoll(TProtokoll::p3964R);
  com.SetKorvModemCom(&modem);
  // The component has not been switched on yet: the link state and the timer follow the connection
  // events alone.
  modem.OnConnectEvent(&modem);
  EXPECT_EQ(com.LinkState(), TLinkState::Idle);
  EXPECT_TRUE(com.AnswerTimer().Enabled());
  modem.OnDisconnectEvent(&modem);
  EXPECT_EQ(com.LinkState(), TLinkState::Offline);
  EXPECT_FALSE(com.AnswerTimer().Enabled());

  // Activation switches the connection component with it; without a port it
  // stays off.
  com.SetActive(true);
  EXPECT_FALSE(modem.Active());
  com.SetKorvModemCom(&modem);  // same value: nothing happens
  // The protocol component stays on although its connection component could not switch on.
  EXPECT_TRUE(com.Active());
  TKorvModemCom other;
  // A different connection component is a structural change and switches off first.
  com.SetKorvModemCom(&other);
  EXPECT_FALSE(com.Active());
}

// The inner block destroys the protocol component while the connection component lives on. Its
// handlers must find out for themselves that their target is gone, because nothing removes them.
TEST(KorvProtokollComWiring, AConnectionComponentThatOutlivesTheProtocolCallsNothing) {
  TKorvModemCom modem;
  {
    TKorvProtokollCom com;
    com.SetKorvModemCom(&modem);
  }
  // The handlers stay installed; under AddressSanitizer a call into the
  // destroyed component would fail here.
  ASSERT_TRUE(modem.OnConnectEvent);
  ASSERT_TRUE(modem.OnErrorTransmitEvent);
  TObject below;
  modem.OnConnectEvent(&below);
  modem.OnDataRecieveEvent(&below);
  modem.OnErrorTransmitEvent(&below, 1, 2, "x", 0);
}

}  // namespace
}  // namespace quorlix::test
