// The byte block and the communication log, without a port: every entry here
// comes from a report, which needs no line.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>

#include "ConnRig.h"
#include "KorvModemLog.h"
#include "KorvPlaces.h"

namespace quorlix::test {
namespace {

// Checks the byte block and the bounded communication log of a modem object that has no open port.
// The log tests hand reports straight to KorvSerialComProcessError, or call SendData without a
// connection, and read the outcome from ProtokollLines. Report gives each entry its own place
// number and Places reads the numbers back, so a test can name exactly which entries the bound has
// kept. The later tests fix the wording of an entry, its time stamp, and which reports also go up
// through OnErrorTransmitEvent.
std::vector<std::uint8_t> V(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

TEST(ByteToHex, TwoUpperCaseDigits) {
  EXPECT_EQ(ByteToHex(0x00), "00");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0x10), "10");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
  // Reads each of the 256 values back. The counter is an int because an 8-bit one would wrap from
  // 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(std::stoi(ByteToHex(static_cast<std::uint8_t>(b)), nullptr, 16), b);
}

TEST(KorvModemClusterTest, HexTextRendersEachByteWithSeparatorsAndClosingSemicolon) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {V({}), ""},
      {V({0x06}), "06;"},
      {V({0xFF}), "FF;"},
      {V({0x02, 0x10, 0x03}), "02,10,03;"},
      {V({0x00, 0x0A, 0xAB}), "00,0A,AB;"},
  };
  for (const auto& c : cases) {
    // The free function and the block's own method must agree on every row. For the empty row
    // data() may be null, so a count of 0 has to work without a valid pointer.
    EXPECT_EQ(HexText(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.text);
    auto copy = TKorvModemCluster::CopyOf(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_EQ(copy->HexText(), c.text);
  }
}

TEST(KorvModemClusterTest, OwnsItsBytesAndCopiesThemOut) {
  auto buffer = std::make_unique<std::uint8_t[]>(4);
  const std::uint8_t bytes[] = {'A', 0x00, 'B', 0xFF};
  std::memcpy(buffer.get(), bytes, 4);
  // Taken before the move, which leaves buffer null; it is the only way to compare the address
  // afterwards.
  const std::uint8_t* raw = buffer.get();
  TKorvModemCluster cluster(std::move(buffer), 4);
  EXPECT_EQ(cluster.Data(), raw) << "the buffer is taken over, not copied";
  EXPECT_EQ(cluster.Count(), 4u);
  // The length 4 is given because a string built from the literal alone would end at the zero
  // byte.
  EXPECT_EQ(cluster.AsString(), std::string("A\0B\xFF", 4)) << "zero bytes stay in the text";

  // One byte longer than the block and filled with 9, so that a copy running past Count would show
  // in out[4].
  std::uint8_t out[5] = {9, 9, 9, 9, 9};
  cluster.CopyTo(out);
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
  EXPECT_EQ(out[4], 9) << "copies exactly Count bytes";
  cluster.CopyTo(nullptr);

  // With a count of 0 the block gives out no pointer, even though a buffer of 3 bytes was handed
  // in. CopyTo then leaves the target alone, so out[0] still holds the 'A' of the earlier copy.
  TKorvModemCluster empty(std::make_unique<std::uint8_t[]>(3), 0);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.AsString(), "");
  empty.CopyTo(out);
  EXPECT_EQ(out[0], 'A');
}

// Each report leaves one message entry; the place makes entries tell apart.
void Report(TKorvModemCom& modem, std::uint32_t place) {
  // Noise 2 makes this a message, which is logged but not passed on as an error.
  modem.KorvSerialComProcessError(nullptr, place, 0, "x", 2);
}

std::vector<std::string> Places(const TKorvModemCom& modem) {
  std::vector<std::string> places;
  const std::regex ort("Ort ([0-9A-F]+) ");
  for (const auto& line : modem.ProtokollLines()) {
    std::smatch m;
    // An entry without a place is returned whole, so a failed comparison shows its text.
    places.push_back(std::regex_search(line, m, ort) ? m[1].str() : line);
  }
  return places;
}

TEST(KorvModemLogTest, BoundKeepsAtMostOneEntryMoreThanMaxProtokollAnzahl) {
  TKorvModemCom modem;
  EXPECT_EQ(modem.MaxProtokollAnzahl(), 10000);

  modem.SetMaxProtokollAnzahl(2);
  for (std::uint32_t p = 1; p <= 5; ++p) Report(modem, p);
  // A bound of 2 leaves three entries: of places 1 to 5, the first two are gone.
  EXPECT_EQ(Places(modem), (std::vector<std::string>{"0003", "0004", "0005"}));

  modem.SetMaxProtokollAnzahl(0);
  for (std::uint32_t p = 6; p <= 9; ++p) Report(modem, p);
  EXPECT_EQ(Places(modem), (std::vector<std::string>{"0009"})) << "0 keeps only the newest entry";
  // Even an empty block is reported as not sent without a connection. That entry pushes out 0009,
  // as the bound is still 0.
  modem.SendData(nullptr, 0);
  ASSERT_EQ(modem.ProtokollLines().size(), 1u);
  EXPECT_NE(modem.ProtokollLines().front().find("Ort 0011"), std::string::npos);

  // Negative bounds are raised to 0.
  modem.SetMaxProtokollAnzahl(-5);
  EXPECT_EQ(modem.MaxProtokollAnzahl(), 0);
}

TEST(KorvModemLogTest, LoweringTheBoundTakesEffectAtTheNextAppend) {
  TKorvModemCom modem;
  modem.SetMaxProtokollAnzahl(10);
  // Eleven entries are just what a bound of 10 allows, so nothing has been dropped yet.
  for (std::uint32_t p = 1; p <= 11; ++p) Report(modem, p);
  ASSERT_EQ(modem.ProtokollLines().size(), 11u);

  modem.SetMaxProtokollAnzahl(3);
  EXPECT_EQ(modem.ProtokollLines().size(), 11u);
  Report(modem, 12);
  // The one append drops the whole surplus at once: 1 to 8 go, and 9 to 12 remain as the bound of
  // 3 plus one. Places are logged in hex, so 10 reads 000A.
  EXPECT_EQ(Places(modem), (std::vector<std::string>{"0009", "000A", "000B", "000C"}));
}

TEST(KorvModemLogTest, ObserverSeesEveryEntryWhateverTheBound) {
  TKorvModemCom modem;
  modem.SetMaxProtokollAnzahl(0);
  std::vector<std::string> seen;
  // The log itself holds one entry at a time here, so the observer is the only way to see all
  // four.
  modem.OnProtokollEntry = [&](const std::string& entry) { seen.push_back(entry); };
  for (std::uint32_t p = 1; p <= 4; ++p) Report(modem, p);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[0].find("Ort 0001"), std::string::npos);
  EXPECT_EQ(seen[3], modem.ProtokollLines().back());
}

TEST(KorvModemLogTest, MessageEntriesCarryPrefixMarkerStampAndTail) {
  const std::string notConnected = "Kann Daten nicht senden, da keine Verbindung mit Endgerät besteht !";
  const struct {
    const char* name;
    TAnschlussTyp line;
    bool viaSerial;
    // Serial rows feed these values in. In the other rows they are only what SendData is expected
    // to report by itself.
    std::uint32_t place, code;
    std::string msg;
    std::uint8_t noise;
    std::string expected;  // regex of the whole entry; STAMP stands for the time stamp
  } cases[] = {
      {"own report, direct", TAnschlussTyp::astDirekt, false, kPlaceNotConnected, 16, notConnected, 0,
       "Verbindung Direkt:Meldung   -STAMPFehler 16 Ort 0011 Text: " + notConnected},
      {"own report, modem", TAnschlussTyp::astModem, false, kPlaceNotConnected, 16, notConnected, 0,
       "Verbindung über Modem:Meldung   -STAMPFehler 16 Ort 0011 Text: " + notConnected},
      {"serial error", TAnschlussTyp::astModem, true, kPlaceWriteResult, 995,
       "Error getting Overlapped Result", 0,
       "Serielle Schnittstelle:Meldung   -STAMPFehler 995 Ort 25E6 Text: Error getting Overlapped Result"},
      {"serial message keeps the word Fehler", TAnschlussTyp::astDirekt, true, kPlaceClosing, 0,
       "Meldung: starte Deaktivierung des Ports", 2,
       "Serielle Schnittstelle:Meldung   -STAMPFehler 0 Ort 1131 Text: Meldung: starte Deaktivierung des "
       "Ports"},
      {"wide place", TAnschlussTyp::astDirekt, true, 0x12345, 1, "y", 1,
       "Serielle Schnittstelle:Meldung   -STAMPFehler 1 Ort 12345 Text: y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKorvModemCom modem;
    // Picks the prefix of the modem's own reports; serial reports carry "Serielle Schnittstelle:"
    // with either type.
    modem.SetAnschlussTyp(c.line);
    std::vector<TReport> errors;
    int processErrors = 0;
    modem.OnErrorTransmitEvent = [&](TObject* s, std::uint32_t p, std::uint32_t co, const std::string& m,
                                     std::uint8_t n) {
      errors.push_back({s, p, co, m, n});
    };
    modem.OnComProcessError = [&](TObject*) { ++processErrors; };
    // Counted after the setup, so the check below covers just the one report.
    const std::size_t before = modem.ProtokollLines().size();
    if (c.viaSerial)
      modem.KorvSerialComProcessError(&modem, c.place, c.code, c.msg, c.noise);
    else
      modem.SendData(reinterpret_cast<const std::uint8_t*>("abc"), 3);

    ASSERT_EQ(modem.ProtokollLines().size(), before + 1);
    std::string pattern = c.expected;
    // Replaces the 5 letters of STAMP. The rest of the row is read as a regex as well, so a new
    // row must escape special characters.
    pattern.replace(pattern.find("STAMP"), 5, StampPattern);
    EXPECT_TRUE(std::regex_match(modem.ProtokollLines().back(), std::regex(pattern)))
        << modem.ProtokollLines().back();
    // Only reports from the serial side raise this event, whatever their noise; SendData's own
    // report does not.
    EXPECT_EQ(processErrors, c.viaSerial ? 1 : 0);
    if (c.noise == 0) {
      ASSERT_EQ(errors.size(), 1u) << "errors go up, without prefix or stamp";
      EXPECT_EQ(errors[0].Sender, &modem);
      EXPECT_EQ(errors[0].Place, c.place);
      EXPECT_EQ(errors[0].Code, c.code);
      EXPECT_EQ(errors[0].Msg, c.msg);
      EXPECT_EQ(errors[0].Noise, 0);
    } else {
      EXPECT_TRUE(errors.empty()) << "warnings and messages end in the log";
    }
  }
}

// In zones on either side of UTC, so that a stamp in UTC or with the offset
// the wrong way round shows.
TEST(KorvModemLogTest, TimeStampIsTheLocalTimeOfTheEntry) {
  const char* const saved = std::getenv("TZ");
  const std::string savedZone = saved != nullptr ? saved : "";
  for (const char* zone : {"<+0530>-5:30", "<-03>3"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    TKorvModemCom modem;
    const QDateTime before = QDateTime::currentDateTime();
    Report(modem, 1);
    const QDateTime after = QDateTime::currentDateTime();
    const std::string& entry = modem.ProtokollLines().back();
    const std::string prefix = "Serielle Schnittstelle:Meldung   -";
    ASSERT_EQ(entry.rfind(prefix, 0), 0u);
    const QString stamp = QString::fromStdString(entry.substr(prefix.size(), 17));
    const QDateTime parsed = QDateTime::fromString(stamp, "dd.MM.yy HH:mm:ss").addYears(100);
    ASSERT_TRUE(parsed.isValid()) << stamp.toStdString();
    EXPECT_GE(parsed.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(parsed.toSecsSinceEpoch(), after.toSecsSinceEpoch());
  }
  if (saved != nullptr) {
    ::setenv("TZ", savedZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace quorlix::test
