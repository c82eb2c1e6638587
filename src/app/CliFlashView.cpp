/*
 * Connects one port's flash run to the terminal: progress goes to the port's bar on the shared
 * board, and a confirmation is answered from the options or, when they say to ask, by a line typed
 * on an interactive terminal.
 */
#include "CliFlashView.h"

#include <QString>
#include <algorithm>
#include <istream>
#include <ostream>

namespace quorlix {

TCliFlashView::TCliFlashView(std::string Port, std::size_t Index, const TFlashOptions& Options,
                             TCliStreams& Streams, TProgressBoard& Board)
    : Port_(std::move(Port)), Index_(Index), Options_(Options), Streams_(Streams), Board_(Board) {}

void TCliFlashView::SetProgress(int Percent) {
  // The run resets the gauge to 0 when it ends; the board keeps the last value.
  if (Percent > 0) Board_.Set(Index_, Percent);
}

bool TCliFlashView::Confirm(const std::string& Text) {
  switch (Options_.Answer) {
    case TConfirmAnswer::caYes:
      return true;
    case TConfirmAnswer::caNo:
      return false;
    case TConfirmAnswer::caAsk:
      break;
  }
  // Without a terminal nobody can reply, so the question counts as declined.
  if (!Streams_.Interactive) return false;
  std::string question = Text;
  std::replace(question.begin(), question.end(), '\r', '\n');
  Board_.Ask(Port_ + ": " + question + " [j/N]");
  std::string answer;
  const bool answered = static_cast<bool>(std::getline(Streams_.In, answer));
  // At end of input no Enter was echoed, so the line break is written here.
  if (!answered) Streams_.Out << '\n';
  Board_.DrawBars();
  const QString reply = QString::fromStdString(answer);
  return answered &&
         (reply.compare("j", Qt::CaseInsensitive) == 0 || reply.compare("y", Qt::CaseInsensitive) == 0 ||
          reply.compare("ok", Qt::CaseInsensitive) == 0);
}

}  // namespace quorlix
