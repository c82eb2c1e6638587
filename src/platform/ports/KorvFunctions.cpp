// Finding the serial ports in sysfs and ordering their names as a person counts
// them (ttyS2 before ttyS10).
#include "KorvFunctions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorlix {

namespace {

namespace fs = std::filesystem;

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string LowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), Lower);
  return s;
}

// Kernel tty names are short and plain; anything else would make a strange
// device path, so it is no port.
bool PlausibleName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
  });
}

// The sysfs "type" attribute of a UART: 0 means no port behind the name.
bool KnownPortType(const fs::path& attribute) {
  std::error_code ec;
  if (!fs::is_regular_file(attribute, ec)) return false;
  std::ifstream in(attribute);
  std::string text;
  if (!in || !std::getline(in, text)) return false;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  return std::stoul(text) != 0;
}

bool HasDevice(const fs::path& entry) {
  std::error_code ec;
  return fs::exists(entry / "device", ec) && !ec;
}

}  // namespace

bool NaturalLess(const std::string& A, const std::string& B) {
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      std::size_t ei = i, ej = j;
      while (ei < A.size() && IsDigit(A[ei])) ++ei;
      while (ej < B.size() && IsDigit(B[ej])) ++ej;
      // Compare values without converting: strip leading zeros, then length, then digits.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && A[si] == '0') ++si;
      while (sj + 1 < ej && B[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int cmp = A.compare(si, ei - si, B, sj, ej - sj);
      if (cmp != 0) return cmp < 0;
      if (ei - i != ej - j) return ei - i < ej - j;  // fewer leading zeros first
      i = ei;
      j = ej;
      continue;
    }
    const char a = Lower(A[i]), b = Lower(B[j]);
    if (a != b) return a < b;
    ++i;
    ++j;
  }
  if (A.size() - i != B.size() - j) return A.size() - i < B.size() - j;
  return A < B;  // equal ignoring case: a fixed order all the same
}

std::vector<std::string> ListComPorts(const std::string& SysfsRoot) {
  const fs::path classDir = fs::path(SysfsRoot) / "class" / "tty";
  std::vector<std::string> uarts, others;
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!PlausibleName(name)) continue;
    if (name.rfind("ttyS", 0) == 0) {
      if (KnownPortType(it->path() / "type")) uarts.push_back(name);
    } else if (HasDevice(it->path())) {
      others.push_back(name);
    }
  }
  std::sort(uarts.begin(), uarts.end(), NaturalLess);
  std::sort(others.begin(), others.end(), NaturalLess);

  std::vector<std::string> ports, seen;
  for (const auto* group : {&uarts, &others}) {
    for (const std::string& name : *group) {
      std::string key = LowerCase(name);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(std::move(key));
      ports.push_back("/dev/" + name);
    }
  }
  return ports;
}

}  // namespace quorlix
