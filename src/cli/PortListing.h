// What `quorlix ports` prints: one line per port with its description, or the
// same as a JSON array for scripts.
#pragma once

#include <string>
#include <vector>

#include "KorvPortInfo.h"

namespace quorlix {

// "NAME  DESCRIPTION" per line, the descriptions aligned.
std::string PortLines(const std::vector<TPortInfo>& Ports);
// An array of objects with the keys name, kind, description, vid, pid,
// serial, by_id and console; what is not known is null.
std::string PortsJson(const std::vector<TPortInfo>& Ports);

}  // namespace quorlix
