// The connection component's communication log: time-stamped entries, bounded
// by MaxProtokollAnzahl, in the stored format people and scripts read
// ("Gesendet", "Empfangen", the markers), whatever the user's language.
#include "KorvModemLog.h"

#include <QDateTime>
#include <QString>
#include <cstdio>

#include "KorvModemCom.h"
#include "KorvSystem.h"

namespace quorlix {

namespace {

// Each marker is one date-time pattern; the quoted parts are literal.
const char* StampPattern(TLogMarker Marker) {
  // The words are quoted because letters such as d, m, h and s would otherwise be read as date
  // fields. The four block markers are ten characters wide, lmMessage and lmNote eleven, which
  // matters to scripts that cut entries by column.
  switch (Marker) {
    case TLogMarker::lmSent:
      return "'Gesendet -'dd.MM.yy hh:mm:ss' :'";
    case TLogMarker::lmReceived:
      return "'Empfangen-'dd.MM.yy hh:mm:ss' :'";
    case TLogMarker::lmReceivedBad:
      return "'EEmpfangen'dd.MM.yy hh:mm:ss' :'";
    case TLogMarker::lmConnect:
      return "'CONNECT   'dd.MM.yy hh:mm:ss' :'";
    case TLogMarker::lmMessage:
      return "'Meldung   -'dd.MM.yy hh:mm:ss' :'";
    case TLogMarker::lmNote:
      return "'Hinweis   -'dd.MM.yy hh:mm:ss' :'";
  }
  return "";
}

}  // namespace

std::string LogStamp(TLogMarker Marker) {
  const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
  const qint64 localMs = utcMs + static_cast<qint64>(LocalOffsetSeconds(utcMs / 1000)) * 1000;
  return QDateTime::fromMSecsSinceEpoch(localMs, Qt::UTC)
      .toString(QString::fromLatin1(StampPattern(Marker)))
      .toStdString();
}

std::string ByteToHex(std::uint8_t B) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The high half comes first: 0x3F gives 3 and 15, so "3F".
  return {kDigits[B >> 4], kDigits[B & 0x0F]};
}

std::string HexText(const std::uint8_t* Data, std::uint32_t Count) {
  std::string text;
  if (Data == nullptr || Count == 0) return text;
  // The exact length: two digits per byte, a comma after each but the last, and the semicolon.
  // Three bytes need 6 + 2 + 1 = 9.
  text.reserve(static_cast<std::size_t>(Count) * 3);
  for (std::uint32_t i = 0; i < Count; ++i) {
    if (i > 0) text += ',';
    text += ByteToHex(Data[i]);
  }
  text += ';';
  return text;
}

void TKorvModemCom::ReportMessage(const char* Prefix, std::uint32_t Place, std::uint32_t Code,
                                  const std::string& Msg, std::uint8_t Noise) {
  std::string entry;
  // Without a prefix the report is the connection's own and is headed by the connection type.
  if (Prefix != nullptr) {
    entry = Prefix;
  } else {
    switch (AnschlussTyp_) {
      case TAnschlussTyp::astDirekt:
        entry = "Verbindung Direkt:";
        break;
      case TAnschlussTyp::astModem:
        entry = "Verbindung über Modem:";
        break;
    }
  }
  // Holds the numbers only, at most 37 characters. The message is appended separately, so its
  // length is not limited by this buffer.
  char tail[64];
  std::snprintf(tail, sizeof tail, "Fehler %u Ort %4.4X Text: ", static_cast<unsigned>(Code),
                static_cast<unsigned>(Place));
  entry += LogStamp(TLogMarker::lmMessage);
  entry += tail;
  entry += Msg;
  AppendLog(std::move(entry));
  // Raised after logging, so the entry is already there when a handler runs.
  if (Noise == 0) ErrorTransmitEvent(this, Place, Code, Msg, 0);
}

void TKorvModemCom::AddNote(const std::string& Text) {
  AppendLog(LogStamp(TLogMarker::lmNote) + Text);
}

void TKorvModemCom::AppendLog(std::string Entry) {
  while (ProtokollLines_.size() > static_cast<std::size_t>(MaxProtokollAnzahl_)) {
    ProtokollBytes_ -= ProtokollLines_.front().size();
    ProtokollLines_.pop_front();
  }
  // Entries are bounded in number; a peer that floods the line makes each
  // one large, so what is kept is bounded in size as well (the newest stays).
  while (!ProtokollLines_.empty() && ProtokollBytes_ + Entry.size() > kMaxProtokollBytes) {
    ProtokollBytes_ -= ProtokollLines_.front().size();
    ProtokollLines_.pop_front();
  }
  ProtokollBytes_ += Entry.size();
  ProtokollLines_.push_back(std::move(Entry));
  if (OnProtokollEntry) OnProtokollEntry(ProtokollLines_.back());
}

}  // namespace quorlix
