// The direct line on a pseudo-terminal pair: switching, the send path, the
// receive drain and the re-published serial events.
#include <gtest/gtest.h>

#include <regex>

#include "ConnRig.h"
#include "KorvPlaces.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

// Follows data through a direct line in both directions. Blocks given to the modem component wait
// in its queue, pass one by one to the serial component and come out at the master end; bytes
// written there come back as queued, logged and announced blocks. A direct line counts as
// connected as soon as it is switched on, so the tests can send immediately after that. The last
// two call the serial component's handlers themselves, to check the wiring between the two
// components without depending on the line.
std::string Text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(KorvModemDirectTest, SwitchingOnAndOffReportsTheConnectionOnce) {
  TConnRig rig;
  ASSERT_TRUE(rig.Pty->Ok());
  // With this handler in place the exact trace comparisons below would also contain "processerror"
  // entries.
  rig.Modem->OnComProcessError = nullptr;  // the serial component's progress messages
  rig.Modem->SetActive(true);
  EXPECT_TRUE(rig.Modem->Active());
  EXPECT_TRUE(rig.Modem->Connected());
  EXPECT_TRUE(rig.Serial->Active());
  // The trace is not cleared in this test, so every later comparison covers the whole run and
  // would reveal a repeated event.
  EXPECT_EQ(rig.Trace, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(rig.Entries("Verbindung Direkt:").size(), 1u);
  EXPECT_NE(rig.Entries("Verbindung Direkt:")[0].find("Fehler 0 Ort 2011 Text: Verbindung Hergestellt"),
            std::string::npos);

  rig.Modem->SetActive(true);
  EXPECT_EQ(rig.Trace.size(), 1u) << "a second switch-on does nothing";

  rig.Modem->SetActive(false);
  EXPECT_FALSE(rig.Modem->Active());
  EXPECT_FALSE(rig.Modem->Connected());
  EXPECT_FALSE(rig.Serial->Active());
  EXPECT_EQ(rig.Trace, (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_NE(rig.Entries("Verbindung Direkt:").back().find("Ort 2021 Text: Verbindung Abgebaut"),
            std::string::npos);

  rig.Modem->SetActive(false);
  EXPECT_EQ(rig.Trace.size(), 2u) << "a second switch-off does nothing";
  EXPECT_TRUE(rig.Errors.empty());
}

TEST(KorvModemDirectTest, PortThatDoesNotOpenReportsTheSerialFailureThenOneDisconnect) {
  TConnRig rig;
  // Replaces the path of the working terminal that the rig has set.
  rig.Serial->SetComPort("/dev/quorlix-no-such-port");
  rig.Modem->SetActive(true);
  EXPECT_FALSE(rig.Modem->Active());
  EXPECT_FALSE(rig.Modem->Connected());
  ASSERT_EQ(rig.Errors.size(), 1u);
  EXPECT_EQ(rig.Errors[0].Place, kPlaceOpen);
  // 2 is the system's code for a file that does not exist.
  EXPECT_EQ(rig.Errors[0].Code, 2u);
  // The serial report comes first, then exactly one disconnect, last.
  ASSERT_FALSE(rig.Trace.empty());
  EXPECT_EQ(rig.Trace.back(), "disconnect");
  EXPECT_EQ(rig.Count("disconnect"), 1u);
  EXPECT_EQ(rig.Count("connect"), 0u);
  const auto serial = rig.Entries("Serielle Schnittstelle:");
  ASSERT_FALSE(serial.empty());
  EXPECT_NE(serial.back().find("Ort 1138"), std::string::npos);
  // One entry in total, and it is the disconnect message, so no connection was logged before the
  // failure.
  EXPECT_EQ(rig.Entries("Verbindung Direkt:").size(), 1u);
  EXPECT_NE(rig.Entries("Verbindung Direkt:")[0].find("Verbindung Abgebaut"), std::string::npos);
  EXPECT_EQ(rig.Modem->ProtokollLines().back(), rig.Entries("Verbindung Direkt:")[0]);
}

TEST(KorvModemDirectTest, BlocksLeaveOneWriteAtATimeInCallOrder) {
  TConnRig rig;
  rig.Modem->SetActive(true);
  ASSERT_TRUE(rig.Modem->Connected());
  rig.Trace.clear();
  std::size_t writtenAtSent = 0;
  // Replaces the rig's handler, so it has to add the trace entry itself. It also notes how many
  // blocks had been logged as written at that moment, which later proves that the event did not
  // come early.
  rig.Modem->OnDataSendEvent = [&](TObject*) {
    rig.Trace.emplace_back("sent");
    writtenAtSent = rig.Entries("Gesendet -").size();
  };

  // Far more than the terminal buffers: the first write stays pending until
  // the test reads, so the next two blocks have to wait their turn.
  const std::string first(256 * 1024, 'a');
  rig.Send(first);
  ASSERT_TRUE(rig.Serial->SendInProgress());
  rig.Send("second");
  rig.Send("third");
  // The first block is no longer counted here: it is already with the serial component, and its
  // 256 * 1024 = 262144 bytes appear as the write in progress instead.
  EXPECT_EQ(rig.Modem->TxPendingCount(), 2u);
  EXPECT_EQ(rig.Modem->WriteInProgress(), first.size());
  EXPECT_EQ(rig.Entries("Gesendet -").size(), 1u) << "a waiting block is logged when it is written";

  std::string line;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Reading has to happen inside the condition: the large write can only go on as the master
        // end is emptied, so waiting without reading would never reach three completed writes.
        line += Text(rig.Pty->ReadUntilQuiet(5ms, 50ms));
        return rig.Count("writedone") == 3;
      },
      20s));
  // The last completion may be seen before its bytes have been read here, so the remainder is
  // collected afterwards.
  line += Text(rig.Pty->ReadUntilQuiet(20ms));
  EXPECT_EQ(line, first + "second" + "third");
  EXPECT_EQ(rig.Count("writedone"), 3u);
  // Three blocks complete but the event comes once, because it reports that the queue has run
  // empty and not that one block is done.
  EXPECT_EQ(rig.Count("sent"), 1u);
  EXPECT_EQ(writtenAtSent, 3u) << "OnDataSendEvent comes once the last block is written";
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
  const auto sent = rig.Entries("Gesendet -");
  ASSERT_EQ(sent.size(), 3u);
  // The bytes of "second" in hex, s = 73 to d = 64, separated by commas and closed by a semicolon.
  EXPECT_TRUE(std::regex_match(sent[1], std::regex("Gesendet -" + StampPattern + "73,65,63,6F,6E,64;")));
  EXPECT_TRUE(std::regex_match(sent[2], std::regex("Gesendet -" + StampPattern + "74,68,69,72,64;")));
}

TEST(KorvModemDirectTest, SendingWhileNotConnectedIsRefusedAndNothingReachesThePort) {
  TConnRig rig;
  rig.Send("lost");
  ASSERT_EQ(rig.Errors.size(), 1u);
  EXPECT_EQ(rig.Errors[0].Place, kPlaceNotConnected);
  EXPECT_EQ(rig.Errors[0].Code, 16u);
  EXPECT_EQ(rig.Errors[0].Noise, 0);
  EXPECT_EQ(rig.Errors[0].Msg, "Kann Daten nicht senden, da keine Verbindung mit Endgerät besteht !");
  // A refused block leaves no trace in the log of sent data either.
  EXPECT_TRUE(rig.Entries("Gesendet -").empty());

  // Opened behind the component's back: the block must still not be written.
  rig.Serial->SetActive(true);
  rig.Send("lost");
  EXPECT_EQ(rig.Errors.size(), 2u);
  // Gives a wrongly queued write the time to reach the master end before it is checked.
  PumpFor(50ms);
  EXPECT_EQ(rig.Pty->Pending(), 0u);
}

TEST(KorvModemDirectTest, AutoConnectSwitchesOnAndSends) {
  TConnRig rig;
  rig.Modem->SetAutoConnect(true);
  // The component is still off at this point. The call switches it on and then sends this same
  // block, so the caller neither gets an error nor has to repeat it.
  rig.Send("hello");
  EXPECT_TRUE(rig.Modem->Connected());
  EXPECT_EQ(Text(rig.Pty->Read(5)), "hello");
  EXPECT_TRUE(rig.Errors.empty());
}

TEST(KorvModemDirectTest, EmptyBlockIsLoggedAndDoesNotHoldBackTheNext) {
  TConnRig rig;
  rig.Modem->SetActive(true);
  rig.Trace.clear();
  // A block without bytes still runs through the send path: it gets a log entry and a "writedone",
  // but leaves no write in progress that the next block would have to wait for.
  rig.Modem->SendData(nullptr, 0);
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
  rig.Send("next");
  EXPECT_EQ(rig.Modem->TxPendingCount(), 0u);
  EXPECT_EQ(Text(rig.Pty->Read(4)), "next");
  const auto sent = rig.Entries("Gesendet -");
  ASSERT_EQ(sent.size(), 2u);
  // regex_match covers the whole entry, so this also proves that nothing follows the time stamp.
  EXPECT_TRUE(std::regex_match(sent[0], std::regex("Gesendet -" + StampPattern))) << sent[0];
  EXPECT_EQ(rig.Count("writedone"), 2u);
}

TEST(KorvModemDirectTest, ReceivedBurstIsQueuedLoggedAndAnnounced) {
  TConnRig rig;
  rig.Modem->SetActive(true);
  rig.Trace.clear();
  EXPECT_EQ(rig.Modem->RxClusterSize(), 0u);

  rig.Pty->Write(std::string("\x02\x10\x03", 3));
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 1; }));
  // The serial event is passed on first; the announcement as received data follows it.
  EXPECT_EQ(rig.Trace, (std::vector<std::string>{"rxcluster", "recv"}));
  EXPECT_EQ(rig.Modem->RxClusterSize(), 3u);
  const auto received = rig.Entries("Empfangen-");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(std::regex_match(received[0], std::regex("Empfangen-" + StampPattern + "02,10,03;")));

  EXPECT_EQ(rig.Take(), std::string("\x02\x10\x03", 3));
  // Starts at a value other than zero, so the check below proves that the call sets the size even
  // when there is no block to take.
  std::uint32_t size = 99;
  EXPECT_EQ(rig.Modem->TakeRxCluster(size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(KorvModemDirectTest, SwitchingOnEmptiesTheQueues) {
  TConnRig rig;
  rig.Modem->SetActive(true);
  rig.Pty->Write("stale");
  ASSERT_TRUE(PumpUntil([&] { return rig.Modem->RxClusterSize() > 0; }));
  rig.Modem->SetActive(false);
  // Five is the length of "stale": a block that arrived before the switch-off can still be taken
  // after it.
  EXPECT_EQ(rig.Modem->RxClusterSize(), 5u) << "switching off keeps what was received";
  rig.Modem->SetActive(true);
  // Data left over from the previous connection is dropped here, so it cannot be mistaken for data
  // of the new one.
  EXPECT_EQ(rig.Modem->RxClusterSize(), 0u);
}

TEST(KorvModemDirectTest, SerialEventsAreRepublishedWithTheirSender) {
  TConnRig rig;
  // Pointers to members let one loop check every pairing; a new event that is passed on needs only
  // another row in the table.
  struct Pair {
    TNotifyEvent TKorvSerialCom::*serial;
    TNotifyEvent TKorvModemCom::*modem;
  };
  const Pair pairs[] = {
      {&TKorvSerialCom::OnComEvent, &TKorvModemCom::OnComComEvent},
      {&TKorvSerialCom::OnComStat, &TKorvModemCom::OnComComStat},
      {&TKorvSerialCom::OnTxQueueEmptyEvent, &TKorvModemCom::OnComTxQueueEmptyEvent},
      {&TKorvSerialCom::OnWriteDone, &TKorvModemCom::OnComWriteDone},
      {&TKorvSerialCom::OnBreakEvent, &TKorvModemCom::OnComBreakEvent},
      {&TKorvSerialCom::OnCTSEvent, &TKorvModemCom::OnComCTSEvent},
      {&TKorvSerialCom::OnDSREvent, &TKorvModemCom::OnComDSREvent},
      {&TKorvSerialCom::OnLineErrorEvent, &TKorvModemCom::OnComLineErrorEvent},
      {&TKorvSerialCom::OnRingEvent, &TKorvModemCom::OnComRingEvent},
      {&TKorvSerialCom::OnRLSDEvent, &TKorvModemCom::OnComRLSDEvent},
      {&TKorvSerialCom::OnRxClusterEvent, &TKorvModemCom::OnComRxClusterEvent},
      {&TKorvSerialCom::OnRxCharEvent, &TKorvModemCom::OnComRxCharEvent},
      {&TKorvSerialCom::OnRxEventCharEvent, &TKorvModemCom::OnComRxEventCharEvent},
  };
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    SCOPED_TRACE(i);
    std::vector<TObject*> senders;
    // Clears the rig's handlers and the one from the previous round, which refers to a list that
    // no longer exists.
    for (const auto& p : pairs) (*rig.Modem).*(p.modem) = nullptr;
    (*rig.Modem).*(pairs[i].modem) = [&](TObject* s) { senders.push_back(s); };
    ((*rig.Serial).*(pairs[i].serial))(rig.Serial.get());
    // Exactly one call is expected, carrying the serial component as sender. Two events wired to
    // each other's handlers would leave this list empty.
    EXPECT_EQ(senders, std::vector<TObject*>{rig.Serial.get()});
  }

  int processErrors = 0;
  TObject* processSender = nullptr;
  rig.Modem->OnComProcessError = [&](TObject* s) {
    ++processErrors;
    processSender = s;
  };
  // One report leaves by two routes: OnComProcessError keeps the original sender, while the error
  // event names the modem component as sender and carries place and code along.
  rig.Serial->OnProcessError(&rig.Owner, kPlaceWrite, 31, "Fehler: Datenschreiben", 0);
  EXPECT_EQ(processErrors, 1);
  EXPECT_EQ(processSender, &rig.Owner);
  ASSERT_EQ(rig.Errors.size(), 1u);
  EXPECT_EQ(rig.Errors[0].Place, kPlaceWrite);
  EXPECT_EQ(rig.Errors[0].Sender, rig.Modem.get());
}

TEST(KorvModemDirectTest, SerialEventsAfterTheComponentIsGoneDoNothing) {
  TConnRig rig;
  rig.Modem->SetActive(true);
  const std::size_t before = rig.Trace.size();
  // Only the modem component goes; the serial one stays open and goes on receiving, which is the
  // situation its handlers have to survive.
  rig.Modem.reset();
  rig.Pty->Write("late");
  PumpFor(50ms);
  // Calls the handlers directly as well, so the test does not depend on the line producing these
  // events.
  rig.Serial->OnWriteDone(rig.Serial.get());
  rig.Serial->OnProcessError(&rig.Owner, 1, 2, "x", 0);
  EXPECT_EQ(rig.Trace.size(), before)
      << "handlers left in the serial component must not reach a destroyed one";
  // The four bytes of "late" are still in the serial queue.
  EXPECT_EQ(rig.Serial->PeekRxClusterSize(), 4u) << "nobody drained the serial queue";
}

}  // namespace
}  // namespace quorlix::test
