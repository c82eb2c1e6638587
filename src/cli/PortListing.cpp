// The output of `quorlix ports`: aligned lines for a person, a JSON array for
// scripts.
#include "PortListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace quorlix {

namespace {

// An absent value becomes JSON null while an empty string stays "", so a script can tell unknown
// from empty.
QJsonValue OrNull(const std::optional<std::string>& value) {
  return value ? QJsonValue(QString::fromStdString(*value)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

std::string PortLines(const std::vector<TPortInfo>& Ports) {
  std::size_t width = 0;
  // The widest name sets the column: with names of 4 and 12 characters, width is 12 and the loop
  // below adds 10 and 2 spaces. The extra 2 keep even the longest name apart from its description.
  for (const TPortInfo& port : Ports) width = std::max(width, port.Name.size());
  std::string text;
  for (const TPortInfo& port : Ports)
    text += port.Name + std::string(width - port.Name.size() + 2, ' ') + PortDescription(port) + "\n";
  return text;
}

std::string PortsJson(const std::vector<TPortInfo>& Ports) {
  QJsonArray array;
  for (const TPortInfo& port : Ports) {
    QJsonObject object;
    object.insert("name", QString::fromStdString(port.Name));
    object.insert("kind", QString::fromLatin1(PortKindKey(port.Kind)));
    object.insert("description", QString::fromStdString(PortDescription(port)));
    object.insert("vid", OrNull(port.Vid));
    object.insert("pid", OrNull(port.Pid));
    object.insert("serial", OrNull(port.Serial));
    object.insert("by_id", OrNull(port.ById));
    object.insert("console", port.Console);
    array.append(object);
  }
  // No ports still give a valid empty array, so a script can parse the output without a special
  // case.
  return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace quorlix
