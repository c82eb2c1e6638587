/*
 * Feeds hand-made run results for one of two ports into a shift tally and checks its two outputs,
 * the operator's text and the JSON fields. The second port gets no run, which fixes how an idle
 * port looks in both.
 */
#include "StationTally.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "LanguageSupport.h"

namespace quorlix {
namespace {

// Start keeps its default, so the run's length is exactly Seconds.
TFlashResult Ended(TFlashOutcome Outcome, TFlashReason Reason, int ExitStatus, int Seconds) {
  TFlashResult result;
  result.Outcome = Outcome;
  result.Reason = Reason;
  result.ExitStatus = ExitStatus;
  result.End = result.Start + std::chrono::seconds(Seconds);
  return result;
}

TEST(ShiftTally, CountsEachPortAndTheShiftAndGivesNoTimeWhereNoGatewayCame) {
  test::TLanguageScope english(TLanguage::lgEnglish);
  TShiftTally tally({"COM1", "COM2"});
  tally.Add(0, Ended(TFlashOutcome::foWritten, TFlashReason::frWritten, kExitWritten, 6));
  tally.Add(0, Ended(TFlashOutcome::foAlreadyCurrent, TFlashReason::frAlreadyCurrent, kExitWritten, 1));
  tally.Add(0, Ended(TFlashOutcome::foDeviceError, TFlashReason::frDeviceError, kExitFailed, 8));
  // 6.0 is the middle of 1, 6 and 8, and also the written run's own time.
  EXPECT_EQ(tally.Text(),
            "shift total\n"
            "  COM1: 1 written, 1 current, 1 failed (device-error 1); median 6.0 s per gateway\n"
            "  COM2: 0 written, 0 current, 0 failed\n"
            "  all ports: 1 written, 1 current, 1 failed (device-error 1); median 6.0 s per gateway\n");

  // JsonFields gives bare members; without the added braces parsing yields an empty object.
  const QJsonObject summary =
      QJsonDocument::fromJson(QByteArray::fromStdString("{" + tally.JsonFields() + "}")).object();
  ASSERT_FALSE(summary.isEmpty()) << tally.JsonFields();
  EXPECT_EQ(summary["written"].toInt(), 1);
  EXPECT_EQ(summary["median_seconds"].toDouble(), 6.0);
  const QJsonObject idle = summary["ports"].toArray()[1].toObject();
  EXPECT_EQ(idle["port"].toString(), "COM2");
  // A missing key would be undefined, not null, so the key must be there.
  EXPECT_TRUE(idle["median_seconds"].isNull()) << tally.JsonFields();
}

}  // namespace
}  // namespace quorlix
