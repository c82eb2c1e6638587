// Values between our records and Qt SQL, for the stores' own files. Header
// only.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <string>

namespace quorlix {

// An empty text is stored as NULL.
inline QVariant TextOrNull(const std::string& Text) {
  return Text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromStdString(Text));
}

// NULL reads as an empty text.
inline std::string Text(const QSqlQuery& Query, int Column) {
  return Query.value(Column).toString().toStdString();
}

}  // namespace quorlix
