// The inventory of a campaign as a spreadsheet exports it: CSV with a header
// row (comma or semicolon, UTF-8 with or without a byte order mark), one
// gateway per row. Checked whole before anything is stored, so a bad row
// names its line and column and nothing of the campaign is kept.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "CampaignStore.h"

namespace quorlix {

struct TInventoryError {
  int Line = 0;
  int Column = 0;
  std::string Text;
  // "inventory.csv:4:2: the port is empty"
  std::string Describe(const std::string& File) const;
};

// The gateways in file order, their groups numbered in the order they first appear.
std::variant<std::vector<TCampaignGateway>, TInventoryError> ParseInventory(const std::string& Content);

}  // namespace quorlix
