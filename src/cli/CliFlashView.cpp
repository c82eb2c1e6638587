// One port's flash run as the command line sees it: the confirmation asked
// through the report, and the progress passed on.
#include "CliFlashView.h"

#include <QString>

namespace quorlix {

TCliFlashView::TCliFlashView(TPortAddress Port, std::size_t Index, TFlashReport& Report)
    : Port_(std::move(Port)), Index_(Index), Report_(Report) {}

void TCliFlashView::SetProgress(int Percent) {
  // The run resets the gauge to 0 when it ends; the report keeps the last value.
  if (Percent <= 0 || Run_ == nullptr) return;
  const std::uint32_t total = Run_->ToSendCountTag();
  // At 100 % every block is acknowledged, while the closing command may
  // already wait in the queue.
  Report_.Progress(Index_, Percent, Percent == 100 ? total : Run_->BlocksSent(), total);
}

bool TCliFlashView::Confirm(const std::string& Text) {
  const auto answer = Report_.Ask(Index_, Text);
  if (!answer) return false;
  const QString reply = QString::fromStdString(*answer).trimmed();
  // Both languages' letters, whichever language asked.
  for (const char* yes : {"j", "ja", "y", "yes", "ok"})
    if (reply.compare(yes, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace quorlix
