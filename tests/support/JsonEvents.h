// The JSON lines that `quorlix flash --json` and `quorlix station --json`
// print, read as a script reads them: every whole line must be one JSON
// object, and every result must carry every key of a result. Header only.
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>
#include <string>
#include <vector>

namespace quorlix::test {

inline constexpr const char* kResultKeys[] = {
    "port",      "text",      "outcome",     "reason",      "exit",          "confirmed",    "seconds",
    "hint",      "record",    "record_id",   "started_utc", "ended_utc",     "image_version", "image_sha256"};

// Every whole line of Out (a last one without its line end is still being
// written and is left out).
inline std::vector<QJsonObject> JsonEvents(const std::string& Out) {
  std::vector<QJsonObject> events;
  const auto whole = Out.rfind('\n');
  std::istringstream in(whole == std::string::npos ? std::string() : Out.substr(0, whole + 1));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    EXPECT_TRUE(document.isObject()) << "not a JSON object: " << line;
    const QJsonObject event = document.object();
    if (event["event"].toString() == "result") {
      for (const char* key : kResultKeys) {
        EXPECT_TRUE(event.contains(key)) << "no \"" << key << "\" in " << line;
      }
    }
    events.push_back(event);
  }
  return events;
}

// The events named Name.
inline std::vector<QJsonObject> JsonEvents(const std::string& Out, const char* Name) {
  std::vector<QJsonObject> named;
  for (const QJsonObject& event : JsonEvents(Out))
    if (event["event"].toString() == Name) named.push_back(event);
  return named;
}

}  // namespace quorlix::test
