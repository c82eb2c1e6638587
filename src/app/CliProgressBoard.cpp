/*
 * Shows flash progress for several ports on one stream. Set records a port's percentage and either
 * repaints its bar or prints a plain line. In live mode the cursor has to rest on the line below
 * the last bar, which is why Print ends with DrawBars and Ask must be followed by it.
 */
#include "CliProgressBoard.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace quorlix {

TProgressBoard::TProgressBoard(std::ostream& Out, bool Live, bool Quiet,
                               const std::vector<std::string>& Ports)
    : Out_(Out),
      Live_(Live && !Quiet),
      Quiet_(Quiet),
      Ports_(Ports),
      Percent_(Ports.size(), 0),
      Reported_(Ports.size(), -1) {
  for (const auto& port : Ports_) Width_ = std::max(Width_, port.size());
  DrawBars();
}

void TProgressBoard::Set(std::size_t Index, int Percent) {
  if (Quiet_ || Percent == Percent_[Index]) return;
  Percent_[Index] = Percent;
  // Reported_ starts at -1, and -1 / 10 is 0, so 9 prints nothing, 12 prints a line, 19 none and
  // 20 the next.
  if (Live_) {
    Redraw(Index);
  } else if (Percent / 10 > Reported_[Index] / 10 || (Percent == 100 && Reported_[Index] != 100)) {
    Reported_[Index] = Percent;
    Out_ << Ports_[Index] << ": " << Percent << " %\n";
    Out_.flush();
  }
}

void TProgressBoard::Print(const std::string& Text) {
  Out_ << Text << '\n';
  DrawBars();
}

void TProgressBoard::Ask(const std::string& Text) {
  Out_ << Text << ' ';
  Out_.flush();
}

void TProgressBoard::DrawBars() {
  if (Live_)
    for (std::size_t i = 0; i < Ports_.size(); ++i) Out_ << Line(i) << '\n';
  Out_.flush();
}

std::string TProgressBoard::Line(std::size_t Index) const {
  constexpr int kBarWidth = 40;
  const int filled = Percent_[Index] * kBarWidth / 100;
  std::ostringstream line;
  line << std::left << std::setw(static_cast<int>(Width_)) << Ports_[Index] << " ["
       << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] " << std::right
       << std::setw(3) << Percent_[Index] << " %";
  return line.str();
}

void TProgressBoard::Redraw(std::size_t Index) {
  // With 3 ports, index 0 lies 3 lines up and index 2 one line up.
  const std::size_t up = Ports_.size() - Index;
  Out_ << "\x1b[" << up << "A\r\x1b[2K" << Line(Index) << "\x1b[" << up << "B\r";
  Out_.flush();
}

}  // namespace quorlix
