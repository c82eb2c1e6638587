// Where `quorlix flash` draws every port's progress: one bar per port,
// redrawn in place on a terminal, a plain line per ten percent otherwise.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace quorlix {

class TProgressBoard {
 public:
  // Live: draw bars with cursor movements (the output is a terminal).
  TProgressBoard(std::ostream& Out, bool Live, bool Quiet, const std::vector<std::string>& Ports);

  void Set(std::size_t Index, int Percent);
  // Lines printed between bars go below them; the bars are drawn anew after.
  void Print(const std::string& Text);
  // A question whose answer the user types on the same line; call DrawBars
  // once it is answered.
  void Ask(const std::string& Text);
  void DrawBars();

 private:
  std::string Line(std::size_t Index) const;
  void Redraw(std::size_t Index);

  std::ostream& Out_;
  bool Live_;
  bool Quiet_;
  std::vector<std::string> Ports_;
  std::vector<int> Percent_;
  std::vector<int> Reported_;
  std::size_t Width_ = 0;
};

}  // namespace quorlix
