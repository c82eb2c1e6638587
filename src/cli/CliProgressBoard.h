// The report for a person: on a terminal one line per port (bar, blocks sent
// of total, rate, time left) kept as the last lines of the screen and
// redrawn in place, with results and questions printed above them, so the
// scrollback holds no stale copies; otherwise a plain line per ten percent.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "CliReport.h"

namespace quorlix {

struct TBoardSettings {
  bool Live = false;    // the output is a terminal: draw bars in place
  bool Quiet = false;   // results and the summary only
  bool CanAsk = false;  // a person can answer questions on In
  int Columns = 0;      // the terminal's width; 0 when unknown
  bool Colour = false;  // a terminal, and NO_COLOR not set
};

// Text broken into lines of fewer than Columns columns at words' ends (the
// terminal would break them anywhere), each further line of a paragraph
// indented; a word longer than a line is cut. Unchanged when Columns is 0.
std::string WrapWords(const std::string& Text, int Columns);

// How a port's state line is coloured on a terminal.
enum class TBoardTone { btPlain, btGood, btBad, btWarn };

class TProgressBoard : public TFlashReport {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  TProgressBoard(std::istream& In, std::ostream& Out, TBoardSettings Settings,
                 const std::vector<std::string>& Ports, TClock Now = std::chrono::steady_clock::now);

  void Started(std::size_t Port) override;
  void Waiting(std::size_t Port, int Request, int Of) override;
  void Answered(std::size_t Port, const TFlashAnswer& Answer) override;
  void Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) override;
  void Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) override;
  void Summary(const TRunTally& Tally, double Seconds) override;
  std::optional<std::string> Ask(std::size_t Port, const std::string& Question) override;
  bool CanAsk() const override { return Settings_.CanAsk; }

  // The port's line starts over for the next device on it.
  void Restart(std::size_t Port);
  // "PORT: Text" above the bars.
  void Note(std::size_t Port, const std::string& Text);
  // The port's line says Text instead of its bar until Restart.
  void SetState(std::size_t Port, const std::string& Text, TBoardTone Tone);

 private:
  struct TPortLine {
    std::string Name;
    int Percent = 0;
    std::uint32_t Done = 0;
    std::uint32_t Total = 0;
    int Reported = -1;  // the last tenth printed without a terminal
    bool Counting = false;
    std::chrono::steady_clock::time_point FirstAt{};
    std::uint32_t FirstDone = 0;
    std::chrono::steady_clock::time_point DrawnAt{};
    bool Ended = false;
    int Request = 0;
    int Of = 0;
    std::string State{};
    TBoardTone Tone = TBoardTone::btPlain;
  };

  std::string Line(std::size_t Port) const;
  // Prints text above the bars: the bars are erased, the text printed and
  // the bars drawn anew below it.
  void PrintAbove(const std::string& Text);
  void EraseBars();
  void DrawBars();
  void Redraw(std::size_t Port);

  std::istream& In_;
  std::ostream& Out_;
  TBoardSettings Settings_;
  TClock Now_;
  std::vector<TPortLine> Ports_;
  std::size_t Width_ = 0;
  bool BarsShown_ = false;
};

}  // namespace quorlix
