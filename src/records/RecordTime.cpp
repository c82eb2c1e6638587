// The moments --since and --until take, in the words a shift uses.
#include <QRegularExpression>

#include "RecordStore.h"

namespace quorlix {

std::optional<QDateTime> ParseRecordTime(const std::string& Text, const QDateTime& Now) {
  QString text = QString::fromStdString(Text).trimmed();
  const QDateTime now = Now.toLocalTime();
  if (text == "today") return QDateTime(now.date(), QTime(0, 0));
  if (text == "yesterday") return QDateTime(now.date().addDays(-1), QTime(0, 0));
  static const QRegularExpression back("^-(\\d{1,6})([mhd])$");
  if (const auto match = back.match(text); match.hasMatch()) {
    const qint64 count = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).front();
    if (unit == 'd') return now.addDays(-count);
    return now.addSecs(-count * (unit == 'h' ? 3600 : 60));
  }
  // A time of day alone means today.
  static const QRegularExpression timeOfDay("^\\d{1,2}:\\d{2}(:\\d{2})?$");
  if (timeOfDay.match(text).hasMatch()) {
    const QTime time =
        QTime::fromString(text.size() <= 5 ? text.rightJustified(5, '0') : text.rightJustified(8, '0'),
                          text.size() <= 5 ? "HH:mm" : "HH:mm:ss");
    if (!time.isValid()) return std::nullopt;
    return QDateTime(now.date(), time);
  }
  text.replace(' ', 'T');
  // QDate would also take the date part of a date and time.
  const QDate date = text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
  if (date.isValid()) return QDateTime(date, QTime(0, 0));
  // "2024-05-01T10:00 Z" read with its blank turned into a T.
  if (text.endsWith("TZ")) text.replace(text.size() - 2, 2, "Z");
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid() || text.size() < 16) return std::nullopt;
  return time;
}

std::optional<QDateTime> ParseSinceTime(const std::string& Text) {
  return ParseRecordTime(Text, QDateTime::currentDateTime());
}

}  // namespace quorlix
