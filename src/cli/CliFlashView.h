// One port's view of a command-line run: asks a person through the report
// when the run's version policy says ask, and passes the progress on to the
// report. The run itself tells how it ended.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "CliReport.h"
#include "FlashRun.h"
#include "FlashView.h"

namespace quorlix {

struct TCliStreams {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
  // Out and In are a terminal: live progress bars and the confirmation prompt.
  bool Interactive = false;
  // Width of the terminal; 0 when unknown.
  int Columns = 0;
};

class TCliFlashView : public TFlashView {
 public:
  TCliFlashView(TPortAddress Port, std::size_t Index, TFlashReport& Report);

  // The run whose block counts the progress reports; set before it starts.
  void Attach(const TFlashRun& Run) { Run_ = &Run; }

  void SetFlashEnabled(bool) override {}
  void SetPortEnabled(bool) override {}
  void SetProgress(int Percent) override;
  std::string PortText() const override { return Port_.Name; }
  TPortAddress PortAddress() const override { return Port_; }
  std::string DateinameText() const override { return kNoImageFileName; }
  void SetToSendCountCaption(const std::string&) override {}

  bool Confirm(const std::string& Text) override;
  bool CanConfirm() const override { return Report_.CanAsk(); }
  // The run's result carries its message.
  void ShowError(const std::string&) override {}
  void ShowMessage(const std::string&) override {}

  const std::string& Port() const { return Port_.Name; }

 private:
  TPortAddress Port_;
  std::size_t Index_;
  TFlashReport& Report_;
  const TFlashRun* Run_ = nullptr;
};

}  // namespace quorlix
