// The ports a command cannot use, found before anything starts: each is
// told and recorded as the run on it would have ended, and the command
// starts nothing.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "KorvPortAddress.h"
#include "RecordKeeper.h"

namespace quorlix {

// Checks every port; when one cannot be used, writes each refusal to Err,
// and with Json a result line for every port named (those that could be
// used are "not started"), keeps the refused ports' records and returns
// true once they are kept.
bool RefusePorts(const std::vector<TPortAddress>& Ports, const TFirmwareImages& Images,
                 const std::optional<std::string>& ImageFile, TRecordKeeper& Keeper, bool Json,
                 std::ostream& Out, std::ostream& Err);

}  // namespace quorlix
