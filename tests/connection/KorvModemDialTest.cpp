// The modem line: the commands of switching on and off byte for byte, "CONNECT"
// detection, and the carrier (on a scripted line, since a pseudo-terminal has
// no modem lines).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "ConnRig.h"
#include "KorvModemLog.h"
#include "KorvPlaces.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Collects what arrives at the master end on its own thread, so that bytes
// written while the main thread sits in the hang-up pause are read before the
// close flushes the line.
class TLineReader {
 public:
  // Pty_ is kept by reference, so the pair must outlive the reader.
  explicit TLineReader(TPtyPair& pty) : Pty_(pty), Thread_([this] { Run(); }) {}
  // Run looks at the flag between reads, so the join waits for the read in progress to end.
  ~TLineReader() {
    Stop_ = true;
    Thread_.join();
  }
  std::string Got() {
    std::lock_guard lock(Mutex_);
    return Got_;
  }
  // Returns once at least this many bytes have come; callers compare Got() afterwards to catch any
  // surplus.
  bool WaitFor(std::size_t bytes) {
    return PumpUntil([&] { return Got().size() >= bytes; });
  }

 private:
  void Run() {
    while (!Stop_) {
      // The read is done before the lock is taken, so Got() on the main thread is not held up
      // while the line is quiet.
      const std::string chunk = Text(Pty_.ReadUntilQuiet(2ms, 10ms));
      std::lock_guard lock(Mutex_);
      Got_ += chunk;
    }
  }
  TPtyPair& Pty_;
  std::mutex Mutex_;
  std::string Got_;
  std::atomic<bool> Stop_{false};
  // Declared last: members are initialised in this order, and Run uses the mutex, the text and the
  // flag as soon as the thread starts.
  std::thread Thread_;
};

std::string HexOf(const std::string& bytes) {
  return HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 static_cast<std::uint32_t>(bytes.size()));
}

// The first case has everything: factory reset, init string, then pulse dialling as ATDP123.
// Without reset and init string the dial command is the sole write, with T for tone, and an empty
// number still gives a bare ATDT.
TEST(KorvModemDialTest, SwitchingOnWritesResetInitAndDialCommandsEachAsItsOwnWrite) {
  const struct {
    bool reset;
    const char* ini;
    TWahlverfahren method;
    const char* number;
    std::vector<std::string> commands;
  } cases[] = {
      {true, "ATZ", TWahlverfahren::wvfImpuls, "123", {"AT&F\r\n", "ATZ\r\n", "ATDP123\r\n"}},
      {false, "", TWahlverfahren::wvfTon, "0815", {"ATDT0815\r\n"}},
      {false, "", TWahlverfahren::wvfTon, "", {"ATDT\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands.back());
    TConnRig rig;
    rig.Modem->SetAnschlussTyp(TAnschlussTyp::astModem);
    rig.Modem->SetResetModem(c.reset);
    rig.Modem->SetIniString(c.ini);
    rig.Modem->SetWahlverfahren(c.method);
    rig.Modem->SetTeleNummer(c.number);
    rig.Modem->SetActive(true);
    EXPECT_TRUE(rig.Modem->Active());
    EXPECT_FALSE(rig.Modem->Connected()) << "dialling is not a connection";

    std::string all;
    for (const auto& command : c.commands) all += command;
    // Reads exactly the expected length, 6 + 5 + 9 = 20 bytes in the first case. Anything written
    // beyond that shows up as pending after the short pump below.
    EXPECT_EQ(Text(rig.Pty->Read(all.size())), all);
    PumpFor(20ms);
    EXPECT_EQ(rig.Pty->Pending(), 0u);

    // The terminal joins the writes into one byte stream, so it cannot show where one ended. The
    // log entries and the writedone count prove that each command was a write of its own.
    const auto sent = rig.Entries("Gesendet -");
    ASSERT_EQ(sent.size(), c.commands.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
      EXPECT_TRUE(std::regex_match(sent[i], std::regex("Gesendet -" + StampPattern + HexOf(c.commands[i]))))
          << sent[i];
    EXPECT_EQ(rig.Count("writedone"), c.commands.size());
    EXPECT_EQ(rig.Count("connect"), 0u);
    EXPECT_EQ(rig.Count("sent"), 0u) << "no OnDataSendEvent while not connected";
  }
}

// No connection was made, so the modem is still in command mode and the hang-up goes out without
// "+++" before it.
TEST(KorvModemDialTest, SwitchingOffWhileDiallingHangsUpWithoutEscape) {
  TConnRig rig;
  rig.UseModem(false);
  rig.Modem->SetActive(true);
  EXPECT_EQ(Text(rig.Pty->Read(6)), "ATDT\r\n");
  rig.Trace.clear();
  {
    // The reader has to be running before the switch-off begins. The inner block joins its thread
    // before the remaining checks.
    TLineReader reader(*rig.Pty);
    rig.Modem->SetActive(false);
    ASSERT_TRUE(reader.WaitFor(6));
    // Gives unexpected bytes time to arrive, so that the exact comparison also rules out anything
    // after the hang-up command.
    PumpFor(20ms);
    EXPECT_EQ(reader.Got(), "ATH0\r\n");
  }
  EXPECT_FALSE(rig.Modem->Active());
  EXPECT_FALSE(rig.Serial->Active());
  EXPECT_EQ(rig.Count("disconnect"), 1u);
  EXPECT_NE(rig.Entries("Verbindung über Modem:").back().find("Verbindung Abgebaut"), std::string::npos);
}

TEST(KorvModemDialTest, ConnectAnswerMakesTheConnectionAndIsDeliveredAsData) {
  const std::string answer = "\r\nCONNECT 9600\r\n";
  TConnRig rig;
  rig.UseModem(true);
  rig.Modem->SetActive(true);
  // Takes the six bytes of "ATDT\r\n" off the line.
  rig.Pty->Read(6);
  rig.Trace.clear();

  rig.Pty->Write(answer);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 1; }));
  EXPECT_TRUE(rig.Modem->Connected());
  // The connection comes first: a block is announced with recv while connected, so the answer that
  // makes the connection is itself announced.
  EXPECT_EQ(rig.Trace, (std::vector<std::string>{"connect", "rxcluster", "recv"}));
  const auto connect = rig.Entries("CONNECT   ");
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_TRUE(std::regex_match(connect[0], std::regex("CONNECT   " + StampPattern + "\r\nCONNECT 9600\r\n")))
      << "the raw answer text, unchanged";
  // The answer's entry, then the connect message, then the received block.
  const auto& log = rig.Modem->ProtokollLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], connect[0]);
  EXPECT_NE(log[log.size() - 2].find("Verbindung Hergestellt"), std::string::npos);
  EXPECT_TRUE(std::regex_match(log.back(), std::regex("Empfangen-" + StampPattern + HexOf(answer))));
  EXPECT_EQ(rig.Take(), answer);

  rig.Pty->Write("CONNECT again");
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 2; }));
  EXPECT_EQ(rig.Count("connect"), 1u) << "a later answer changes nothing";
}

// The split case shows that each block is searched on its own: "CONN" followed by "ECT 9600" is
// not put together. The lower-case one shows that the search minds case.
TEST(KorvModemDialTest, ConnectIsIgnoredWhenNotListeningOrSplitAcrossBlocks) {
  const struct {
    const char* name;
    bool hear;
    std::vector<std::string> blocks;
  } cases[] = {
      {"not listening", false, {"\r\nCONNECT 9600\r\n"}},
      {"split", true, {"\r\nCONN", "ECT 9600\r\n"}},
      {"lower case", true, {"connect 9600"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnRig rig;
    rig.UseModem(c.hear);
    rig.Modem->SetActive(true);
    rig.Pty->Read(6);
    std::size_t blocks = 0;
    for (const auto& block : c.blocks) {
      rig.Pty->Write(block);
      // Waiting for each block before writing the next keeps them apart; written back to back, the
      // two halves could arrive as one block and be recognised.
      ASSERT_TRUE(PumpUntil([&] { return rig.Count("rxcluster") == blocks + 1; }));
      ++blocks;
    }
    EXPECT_FALSE(rig.Modem->Connected());
    EXPECT_EQ(rig.Count("recv"), 0u) << "received while not connected: queued, not announced";
    EXPECT_TRUE(rig.Entries("CONNECT   ").empty());
    // The blocks stay available although no recv came, one per Take and in the order of arrival.
    for (const auto& block : c.blocks) EXPECT_EQ(rig.Take(), block);
  }
}

// One recv can stand for several blocks: "RING" was queued silently and is there to take when the
// first recv comes. A receiver that took one block per recv would fall behind.
TEST(KorvModemDialTest, BlocksQueuedBeforeTheConnectionAreAnnouncedWithIt) {
  TConnRig rig;
  rig.UseModem(true);
  rig.Modem->SetActive(true);
  rig.Pty->Read(6);
  rig.Pty->Write("RING");
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("rxcluster") == 1; }));
  EXPECT_EQ(rig.Count("recv"), 0u);

  rig.Pty->Write("CONNECT");
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 1; }));
  EXPECT_EQ(rig.Take(), "RING");
  EXPECT_EQ(rig.Take(), "CONNECT");
}

TEST(KorvModemDialTest, CarrierMakesAndLosesTheModemConnection) {
  TConnRig rig{TConnRig::TScripted{}};
  TFakeSerialDevice* line = rig.Line;
  // Not listening for "CONNECT", so the carrier alone must make the connection.
  rig.UseModem(false);
  rig.Modem->SetActive(true);
  ASSERT_TRUE(rig.Serial->Active());

  line->SetModemStatus(MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("rlsd") == 1; }));
  EXPECT_TRUE(rig.Modem->Connected());
  EXPECT_EQ(rig.Count("connect"), 1u);
  // Drops the dial command's writedone too, so the two counted below belong to the escape and the
  // hang-up command.
  rig.Trace.clear();

  line->SetModemStatus(0);
  // The longer limit leaves room for the hang-up, which keeps at least a second of silence on
  // either side of the escape.
  ASSERT_TRUE(PumpUntil([&] { return !rig.Serial->Active(); }, 10s));
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"ATDT\r\n", "+++", "ATH0\r\n"}));
  EXPECT_FALSE(rig.Modem->Active());
  EXPECT_FALSE(rig.Modem->Connected());
  // Position of the first such event, or the trace's size if there is none; the counts below make
  // sure that both were seen.
  const auto at = [&](const char* e) {
    return std::find(rig.Trace.begin(), rig.Trace.end(), e) - rig.Trace.begin();
  };
  // The loss is reported first, so that a run ends before its next write;
  // the switch-off follows the carrier event, once that has returned.
  ASSERT_GE(rig.Trace.size(), 2u);
  EXPECT_EQ(rig.Trace[0], "error");
  EXPECT_EQ(rig.Trace[1], "rlsd");
  EXPECT_LT(at("writedone"), at("disconnect"));
  EXPECT_EQ(rig.Count("writedone"), 2u);
  EXPECT_EQ(rig.Count("disconnect"), 1u);
}

// The carrier is reported by an event the worker waits on; a hang-up run
// inside it could never see its writes complete.
TEST(KorvModemDialTest, CarrierLossHangsUpOnceTheCarrierEventHasReturned) {
  TConnRig rig{TConnRig::TScripted{}};
  TFakeSerialDevice* line = rig.Line;
  rig.UseModem(false);
  rig.Modem->SetActive(true);
  line->SetModemStatus(MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return rig.Modem->Connected(); }));

  // From now on every write stays on the line until the modem side took it.
  line->SetWriteMode(TFakeWrite::Pending);
  std::atomic<bool> stop{false};
  // Plays the modem: every 20 ms it completes a waiting write with its full length, 3 for "+++"
  // and 6 for "ATH0\r\n", and leaves the next one pending again. It needs its own thread because
  // the main thread is busy pumping.
  std::thread modemSide([&] {
    while (!stop) {
      std::this_thread::sleep_for(20ms);
      if (line->WritePending())
        line->FinishWrite(static_cast<std::uint32_t>(line->Writes().back().size()), ERROR_SUCCESS,
                         TFakeWrite::Pending);
    }
  });
  line->SetModemStatus(0);
  // The result is kept and asserted after the join. A failed assertion here would leave the test
  // with the thread still joinable, which ends the whole program.
  const bool closed = PumpUntil([&] { return !rig.Serial->Active(); }, 15s);
  stop = true;
  modemSide.join();
  ASSERT_TRUE(closed);
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"ATDT\r\n", "+++", "ATH0\r\n"}));
  // The carrier loss is the sole error; neither hang-up write may add one.
  ASSERT_EQ(rig.Errors.size(), 1u);
  EXPECT_EQ(rig.Errors.front().Place, kPlaceCarrierLost);
  EXPECT_FALSE(rig.Modem->Active());
  EXPECT_EQ(rig.Count("disconnect"), 1u);
}

// A Hayes modem takes "+++" as the escape only with a guard time of silence
// before and after it; otherwise it is data, and so is the hang-up command.
TEST(KorvModemDialTest, TheEscapeHasTheGuardTimeOfSilenceOnEitherSide) {
  TConnRig rig{TConnRig::TScripted{}};
  TFakeSerialDevice* line = rig.Line;
  rig.UseModem(false);
  rig.Modem->SetActive(true);
  line->SetModemStatus(MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return rig.Modem->Connected(); }));
  rig.Send("data");
  rig.Modem->SetActive(false);
  // No pumping is needed, since the switch-off returns with the hang-up done. The assertion must
  // stop the test on a mismatch, because the times below are indexed by these four writes.
  ASSERT_EQ(line->Writes(), (std::vector<std::string>{"ATDT\r\n", "data", "+++", "ATH0\r\n"}));
  const auto at = line->WriteTimes();
  // Entry 1 is "data", 2 the escape and 3 the hang-up command, so these are the silences before
  // and after "+++".
  EXPECT_GE(at[2] - at[1], 1000ms);
  EXPECT_GE(at[3] - at[2], 1000ms);
  EXPECT_FALSE(rig.Serial->Active());
}

TEST(KorvModemDialTest, CarrierOnADirectLineChangesNothing) {
  TConnRig rig{TConnRig::TScripted{}};
  TFakeSerialDevice* line = rig.Line;
  // UseModem is not called, so the rig keeps its default connection type and counts as connected
  // from the switch-on.
  rig.Modem->SetActive(true);
  rig.Trace.clear();
  line->SetModemStatus(MS_RLSD_ON);
  // Each change is awaited before the next, so that on and off cannot merge into one event.
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("rlsd") == 1; }));
  line->SetModemStatus(0);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("rlsd") == 2; }));
  EXPECT_EQ(rig.Trace, (std::vector<std::string>{"rlsd", "rlsd"}));
  EXPECT_TRUE(rig.Modem->Connected());
  EXPECT_TRUE(line->Writes().empty());
}

TEST(KorvModemDialTest, HangUpWaitsForTheEscapeWriteSoTheHangUpCommandLeaves) {
  TConnRig rig{TConnRig::TScripted{}};
  TFakeSerialDevice* line = rig.Line;
  rig.UseModem(false);
  rig.Modem->SetActive(true);
  line->SetModemStatus(MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return rig.Modem->Connected(); }));

  // The escape stays on the line for a while; the hang-up command queues
  // behind it and must still be written before the port closes.
  line->SetWriteMode(TFakeWrite::Pending);
  // SetActive(false) holds the main thread until the hang-up is through, so the escape must be
  // completed from another thread.
  std::thread modemSide([&] {
    // Gives up after 500 waits of 10 ms, about five seconds, so the join below cannot hang if no
    // write comes.
    for (int i = 0; i < 500 && !line->WritePending(); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    // 3 is the whole of "+++"; a smaller count would make it a short write.
    line->FinishWrite(3);
  });
  rig.Modem->SetActive(false);
  modemSide.join();

  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"ATDT\r\n", "+++", "ATH0\r\n"}));
  EXPECT_FALSE(rig.Serial->Active());
  EXPECT_FALSE(rig.Modem->Connected());
  EXPECT_TRUE(rig.Errors.empty()) << "both writes complete whole";
}

}  // namespace
}  // namespace quorlix::test
