// The report for a person: per-port bars redrawn in place on a terminal, a
// plain line per ten percent elsewhere, and the questions asked on the terminal.
#include "CliProgressBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>
#include <utility>

#include <QString>

#include "KorvText.h"

namespace quorlix {

namespace {

constexpr int kWideBar = 40;
constexpr int kNarrowBar = 10;
// A bar is redrawn at most this often unless its percent changes.
constexpr std::chrono::milliseconds kRedrawEvery{200};
// The rate is shown once it rests on this much time.
constexpr std::chrono::milliseconds kRateAfter{500};

// Message texts break lines with 0x0D; a terminal wants one line per result.
std::string OneLine(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\r', ' ');
  return Text;
}

// Columns a text takes on the terminal: one per character, not per byte
// (German words carry two-byte letters).
std::size_t Columns(const std::string& Text) {
  return static_cast<std::size_t>(std::count_if(
      Text.begin(), Text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text cut to at most Width columns, never inside a character.
std::string FirstColumns(const std::string& Text, std::size_t Width) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    if (columns++ == Width) return Text.substr(0, i);
  }
  return Text;
}

}  // namespace

TProgressBoard::TProgressBoard(std::istream& In, std::ostream& Out, TBoardSettings Settings,
                               const std::vector<std::string>& Ports, TClock Now)
    : In_(In), Out_(Out), Settings_(Settings), Now_(std::move(Now)) {
  Settings_.Live = Settings_.Live && !Settings_.Quiet;
  for (const auto& port : Ports) {
    Ports_.push_back(TPortLine{port});
    Width_ = std::max(Width_, port.size());
  }
  DrawBars();
}

void TProgressBoard::Started(std::size_t) {}

void TProgressBoard::Waiting(std::size_t Port, int Request, int Of) {
  TPortLine& line = Ports_[Port];
  if (Settings_.Quiet || (Request == line.Request && Of == line.Of)) return;
  line.Request = Request;
  line.Of = Of;
  if (Settings_.Live) {
    Redraw(Port);
  } else if (Request > 1) {
    // The first request normally has its answer at once; a repeat is news.
    Out_ << line.Name << ": "
         << Fill(Tr("Progress", "waiting for the gateway, request %1 of %2"), Request, Of) << '\n';
    Out_.flush();
  }
}

void TProgressBoard::Answered(std::size_t Port, const TFlashAnswer&) {
  if (Settings_.Live) Redraw(Port);
}

void TProgressBoard::Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) {
  if (Settings_.Quiet) return;
  TPortLine& line = Ports_[Port];
  const auto now = Now_();
  if (!line.Counting && Done > 0) {
    line.Counting = true;
    line.FirstAt = now;
    line.FirstDone = Done;
  }
  const bool percentChanged = Percent != line.Percent;
  line.Percent = Percent;
  line.Done = Done;
  line.Total = Total;
  if (Settings_.Live) {
    if (percentChanged || Done == Total || now - line.DrawnAt >= kRedrawEvery) Redraw(Port);
  } else if (Percent / 10 > line.Reported / 10 || (Percent == 100 && line.Reported != 100)) {
    line.Reported = Percent;
    Out_ << line.Name << ": " << Fill(Tr("Progress", "%1 % (%2 of %3 blocks)"), Percent, Done, Total) << '\n';
    Out_.flush();
  }
}

void TProgressBoard::Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) {
  Ports_[Port].Ended = true;
  const std::string& name = Ports_[Port].Name;
  const bool unconfirmed = Result.Outcome == TFlashOutcome::foWritten && !Result.Confirmed;
  PrintAbove(name + ": " + OneLine(Result.Text) +
             (unconfirmed ? Tr("Progress", " (not confirmed by the device)") : "") +
             (Record == "pending" ? Tr("Progress", " (record pending)") : "") +
             (Result.Hint.empty() ? "" : "\n" + name + ": " + Result.Hint));
}

void TProgressBoard::Summary(const TRunTally& Tally, double Seconds) {
  const std::string seconds = QString::number(Seconds, 'f', 1).toStdString();
  const std::string summary =
      Tally.MaybeWritten == 0
          ? Fill(Tr("Progress", "%1 written, %2 already current, %3 failed, in %4 s"), Tally.Written,
                 Tally.Current, Tally.Failed, seconds)
          : Fill(Tr("Progress",
                    "%1 written, %2 already current, %3 possibly written (stopped after the write "
                    "command), %4 failed, in %5 s"),
                 Tally.Written, Tally.Current, Tally.MaybeWritten, Tally.Failed, seconds);
  Out_ << summary << '\n';
  Out_.flush();
}

void TProgressBoard::Restart(std::size_t Port) {
  Ports_[Port] = TPortLine{Ports_[Port].Name};
  if (Settings_.Live) Redraw(Port);
}

void TProgressBoard::Note(std::size_t Port, const std::string& Text) {
  PrintAbove(Ports_[Port].Name + ": " + Text);
}

std::optional<std::string> TProgressBoard::Ask(std::size_t Port, const std::string& Question) {
  if (!Settings_.CanAsk) return std::nullopt;
  EraseBars();
  std::string question = Question;
  std::replace(question.begin(), question.end(), '\r', '\n');
  Out_ << Ports_[Port].Name << ": " << question << ' ' << Tr("Progress", "[y/N]") << ' ';
  Out_.flush();
  std::string answer;
  const bool answered = static_cast<bool>(std::getline(In_, answer));
  if (!answered) Out_ << '\n';
  DrawBars();
  if (!answered) return std::nullopt;
  return answer;
}

namespace {

// Text cut to Width columns at a word's end, so no word is broken.
std::string FitWords(const std::string& Text, std::size_t Width) {
  if (Columns(Text) <= Width) return Text;
  std::string fitted = FirstColumns(Text, Width);
  const std::size_t space = fitted.find_last_of(' ');
  if (space != std::string::npos && space > 0 && Text[fitted.size()] != ' ') fitted.resize(space);
  while (!fitted.empty() && fitted.back() == ' ') fitted.pop_back();
  return fitted;
}

const char* ToneStart(TBoardTone Tone) {
  switch (Tone) {
    case TBoardTone::btGood:
      return "\x1b[32m";
    case TBoardTone::btBad:
      return "\x1b[31m";
    case TBoardTone::btWarn:
      return "\x1b[33m";
    case TBoardTone::btPlain:
      return "";
  }
  return "";
}

}  // namespace

void TProgressBoard::SetState(std::size_t Port, const std::string& Text, TBoardTone Tone) {
  Ports_[Port].State = Text;
  Ports_[Port].Tone = Tone;
  if (Settings_.Live) Redraw(Port);
}

std::string TProgressBoard::Line(std::size_t Port) const {
  const TPortLine& port = Ports_[Port];
  if (!port.State.empty()) {
    std::ostringstream text;
    text << std::left << std::setw(static_cast<int>(Width_)) << port.Name << "  " << port.State;
    std::string line = Settings_.Columns > 0
                           ? FitWords(text.str(), static_cast<std::size_t>(Settings_.Columns) - 1)
                           : text.str();
    if (Settings_.Colour && port.Tone != TBoardTone::btPlain) line = ToneStart(port.Tone) + line + "\x1b[0m";
    return line;
  }
  std::ostringstream tail;
  if (port.Total == 0) {
    if (!port.Ended && port.Request > 0) {
      tail << "  "
           << Fill(Tr("Progress", "waiting for the gateway, request %1 of %2"), port.Request, port.Of);
    } else if (!port.Ended) {
      tail << "  " << Tr("Progress", "waiting for the gateway");
    }
  } else {
    tail << "  " << Fill(Tr("Progress", "%1/%2 blocks"), port.Done, port.Total);
    const auto elapsed = port.DrawnAt - port.FirstAt;
    if (port.Counting && elapsed >= kRateAfter && port.Done > port.FirstDone) {
      const double rate = (port.Done - port.FirstDone) / std::chrono::duration<double>(elapsed).count();
      tail << "  " << Fill(Tr("Progress", "%1 blocks/s"), QString::number(rate, 'f', 1).toStdString());
      if (port.Done < port.Total)
        tail << "  " << Fill(Tr("Progress", "%1 left"), MinutesSeconds((port.Total - port.Done) / rate));
    }
  }
  // The bar gives way first when the terminal is narrow, so the figures stay.
  const int fixed = static_cast<int>(Width_) + 9 + static_cast<int>(Columns(tail.str()));
  const int bar =
      Settings_.Columns <= 0 ? kWideBar : std::clamp(Settings_.Columns - 1 - fixed, kNarrowBar, kWideBar);
  const int filled = port.Percent * bar / 100;
  std::ostringstream line;
  line << std::left << std::setw(static_cast<int>(Width_)) << port.Name << " [" << std::string(filled, '#')
       << std::string(bar - filled, '.') << "] " << std::right << std::setw(3) << port.Percent << " %"
       << tail.str();
  // A line wider than the terminal would wrap and spoil the redraw in place;
  // it is cut at a word's end, so a long port name never leaves a part of a
  // count that reads as another count.
  if (Settings_.Columns > 0) return FitWords(line.str(), static_cast<std::size_t>(Settings_.Columns) - 1);
  return line.str();
}

std::string WrapWords(const std::string& Text, int TerminalColumns) {
  if (TerminalColumns <= 0) return Text;
  // The last column is left free: a line that fills it moves the cursor on.
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalColumns - 1, 8));
  std::string wrapped;
  std::istringstream paragraphs(Text);
  bool first = true;
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    if (!std::exchange(first, false)) wrapped += '\n';
    if (Columns(paragraph) <= width) {
      wrapped += paragraph;
      continue;
    }
    // Further lines keep the paragraph's own indent, and two more.
    const std::size_t lead = std::min(paragraph.find_first_not_of(' '), width / 2);
    const std::string indent(std::min(lead + 2, width / 2), ' ');
    std::string line(lead, ' ');
    bool hasWord = false;
    std::istringstream words(paragraph);
    for (std::string word; words >> word;) {
      if (hasWord && Columns(line) + 1 + Columns(word) > width) {
        wrapped += line + '\n';
        line = indent;
        hasWord = false;
      }
      if (hasWord) line += ' ';
      // A word wider than a line (a long port name) is cut where it must be.
      while (Columns(line) + Columns(word) > width) {
        const std::string head = FirstColumns(word, width - Columns(line));
        wrapped += line + head + '\n';
        line = indent;
        word.erase(0, head.size());
      }
      line += word;
      hasWord = true;
    }
    wrapped += line;
  }
  if (!Text.empty() && Text.back() == '\n') wrapped += '\n';
  return wrapped;
}

void TProgressBoard::PrintAbove(const std::string& Text) {
  EraseBars();
  Out_ << WrapWords(Text, Settings_.Live ? Settings_.Columns : 0) << '\n';
  DrawBars();
}

void TProgressBoard::EraseBars() {
  if (!BarsShown_) return;
  Out_ << "\x1b[" << Ports_.size() << "A\r\x1b[J";
  BarsShown_ = false;
}

void TProgressBoard::DrawBars() {
  if (Settings_.Live) {
    const auto now = Now_();
    for (std::size_t i = 0; i < Ports_.size(); ++i) {
      Ports_[i].DrawnAt = now;
      Out_ << Line(i) << '\n';
    }
    BarsShown_ = !Ports_.empty();
  }
  Out_.flush();
}

void TProgressBoard::Redraw(std::size_t Port) {
  if (!BarsShown_) return;
  Ports_[Port].DrawnAt = Now_();
  const std::size_t up = Ports_.size() - Port;
  Out_ << "\x1b[" << up << "A\r\x1b[2K" << Line(Port) << "\x1b[" << up << "B\r";
  Out_.flush();
}

}  // namespace quorlix
