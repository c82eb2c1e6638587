// Reading the inventory: RFC 4180 fields (quotes, doubled quotes, line
// breaks inside quotes), the separator taken from the header row.
#include "CampaignInventory.h"

#include <QString>
#include <map>
#include <optional>
#include <unordered_map>

#include "FlashRun.h"
#include "KorvPortAddress.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Turns the CSV text of an inventory into a list of gateways, or into one error with its line and
// column. ParseInventory strips the byte order mark, picks the separator and hands the text to
// SplitRows, which walks it once, character by character, and returns rows of raw fields. The
// first row is then matched against the known column names, and the later rows are read through
// that mapping, trimmed and checked. The first problem found ends the work, so the caller gets the
// whole list or no gateway.
struct TField {
  std::string Text;
  int Line = 0;
};

struct TRow {
  std::vector<TField> Fields;
  int Line = 0;
};

// Splits Content into rows of fields; the line a row starts on is its line.
std::variant<std::vector<TRow>, TInventoryError> SplitRows(const std::string& Content, char Separator) {
  std::vector<TRow> rows;
  TRow row;
  TField field;
  int line = 1;
  // quoted holds between the opening and the closing quote; wasQuoted holds on to the end of the
  // field, so that only a separator or a line end may follow the closing quote.
  bool quoted = false;
  bool wasQuoted = false;
  row.Line = field.Line = line;
  const auto endField = [&] {
    row.Fields.push_back(std::move(field));
    field = TField{};
    field.Line = line;
    wasQuoted = false;
  };
  const auto endRow = [&] {
    endField();
    // A blank line (or the blank end of the file) is no row.
    if (!(row.Fields.size() == 1 && row.Fields[0].Text.empty())) rows.push_back(std::move(row));
    row = TRow{};
    row.Line = field.Line = line;
  };
  for (std::size_t i = 0; i < Content.size(); ++i) {
    const char c = Content[i];
    if (quoted) {
      // A doubled quote stands for one quote character, and its second half is skipped: "a ""b"""
      // gives a "b".
      if (c == '"' && i + 1 < Content.size() && Content[i + 1] == '"') {
        field.Text += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        field.Text += c;
      }
      continue;
    }
    // A quote opens a quoted field only as its first character; in a"b it is plain text.
    if (c == '"' && field.Text.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == Separator) {
      endField();
    } else if (c == '\r' && i + 1 < Content.size() && Content[i + 1] == '\n') {
      // CRLF: the LF ends the row.
    } else if (c == '\n' || c == '\r') {
      // Counted before endRow, which stamps the new row and its first field with the current line.
      ++line;
      endRow();
    } else if (wasQuoted) {
      return TInventoryError{line, static_cast<int>(row.Fields.size()) + 1,
                             Tr("Campaign", "text after the closing quote")};
    } else {
      field.Text += c;
    }
  }
  // Reported where the field began, since the missing quote let it run on to the end of the text.
  if (quoted)
    return TInventoryError{field.Line, static_cast<int>(row.Fields.size()) + 1,
                           Tr("Campaign", "a quoted field is not closed")};
  // Closes a last row that has no line break; after a final line break this is a blank row and is
  // dropped.
  endRow();
  return rows;
}

std::string Trimmed(const std::string& Text) {
  return QString::fromStdString(Text).trimmed().toStdString();
}

}  // namespace

std::string TInventoryError::Describe(const std::string& File) const {
  return Fill(Tr("Campaign", "%1: line %2, column %3: %4"), File, Line, Column, Text);
}

std::variant<std::vector<TCampaignGateway>, TInventoryError> ParseInventory(const std::string& Content) {
  std::string content = Content;
  // Left in place, the mark would be the start of the first field, and a quote after it would no
  // longer open a quoted one.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  // The header's separator: a spreadsheet set to a language whose decimal
  // mark is the comma writes semicolons.
  const std::string header = content.substr(0, content.find_first_of("\r\n"));
  // A comma anywhere in the header wins: name;port gives the semicolon, name;port,dial the comma.
  const char separator =
      header.find(';') != std::string::npos && header.find(',') == std::string::npos ? ';' : ',';
  auto split = SplitRows(content, separator);
  if (auto* error = std::get_if<TInventoryError>(&split)) return *error;
  const std::vector<TRow>& rows = std::get<std::vector<TRow>>(split);
  if (rows.empty()) return TInventoryError{1, 1, Tr("Campaign", "the inventory is empty")};

  enum TColumn { icName, icPort, icDial, icGroup, icHost };
  const std::map<std::string, TColumn> known = {
      {"name", icName}, {"port", icPort}, {"dial", icDial}, {"group", icGroup}, {"host", icHost}};
  std::vector<TColumn> columns;
  // Column numbers count from 1, as the errors print them; cell() subtracts 1 to index the fields.
  std::map<TColumn, int> at;
  for (std::size_t i = 0; i < rows[0].Fields.size(); ++i) {
    const std::string name = QString::fromStdString(Trimmed(rows[0].Fields[i].Text)).toLower().toStdString();
    const int column = static_cast<int>(i) + 1;
    const auto found = known.find(name);
    if (found == known.end())
      return TInventoryError{rows[0].Line, column,
                             Fill(Tr("Campaign", "unknown column %1 (known: name, port, dial, group, host)"),
                                  name.empty() ? "\"\"" : name)};
    if (at.count(found->second) != 0)
      return TInventoryError{rows[0].Line, column, Fill(Tr("Campaign", "the column %1 appears twice"), name)};
    at[found->second] = column;
    columns.push_back(found->second);
  }
  for (const TColumn required : {icName, icPort})
    if (at.count(required) == 0)
      return TInventoryError{
          rows[0].Line, static_cast<int>(columns.size()) + 1,
          Fill(Tr("Campaign", "the column %1 is missing"), required == icName ? "name" : "port")};

  std::vector<TCampaignGateway> gateways;
  std::unordered_map<std::string, int> names;
  std::unordered_map<std::string, int> groups;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const TRow& row = rows[r];
    if (row.Fields.size() > columns.size())
      return TInventoryError{
          row.Fields[columns.size()].Line, static_cast<int>(columns.size()) + 1,
          Fill(Tr("Campaign", "more fields than the header has columns (%1)"), columns.size())};
    TCampaignGateway g;
    // Empty for a column the header lacks and for a row that stops short of it, which makes dial,
    // group and host optional.
    const auto cell = [&](TColumn Column) {
      const auto found = at.find(Column);
      if (found == at.end() || found->second > static_cast<int>(row.Fields.size())) return std::string();
      return Trimmed(row.Fields[static_cast<std::size_t>(found->second - 1)].Text);
    };
    // at.at needs the column in the header: name and port are required, and dial is reported only
    // when a value was read from it.
    const auto error = [&](TColumn Column, std::string Text) {
      return TInventoryError{row.Line, at.at(Column), std::move(Text)};
    };
    g.Name = cell(icName);
    g.Port = cell(icPort);
    g.Dial = cell(icDial);
    g.Group = cell(icGroup);
    g.Host = cell(icHost);
    if (g.Name.empty()) return error(icName, Tr("Campaign", "the name is empty"));
    if (const auto taken = names.find(g.Name); taken != names.end())
      return error(icName, Fill(Tr("Campaign", "the name %1 is taken by line %2"), g.Name, taken->second));
    names.emplace(g.Name, row.Line);
    if (g.Port.empty()) return error(icPort, Tr("Campaign", "the port is empty"));
    const TPortAddress port = PortAddressOf(g.Port);
    if (!port.Problem.empty())
      return error(
          icPort,
          Fill(Tr("Campaign", "%1 is no network port (rfc2217://HOST:PORT or tcp://HOST:PORT)"), g.Port));
    if (!g.Dial.empty()) {
      if (const auto problem = DialNumberProblem(g.Dial)) return error(icDial, *problem);
      if (port.IsNetwork())
        return error(icPort, Tr("Campaign", "a dialled gateway's port is the modem's local port"));
    }
    g.Seq = static_cast<int>(gateways.size());
    // emplace keeps the number of a known group and gives a new one the current count: groups A,
    // B, A get 0, 1, 0. Rows without a group share one number too.
    g.GroupIndex = groups.emplace(g.Group, static_cast<int>(groups.size())).first->second;
    gateways.push_back(std::move(g));
  }
  if (gateways.empty())
    return TInventoryError{rows[0].Line + 1, 1, Tr("Campaign", "the inventory lists no gateway")};
  return gateways;
}

}  // namespace quorlix
