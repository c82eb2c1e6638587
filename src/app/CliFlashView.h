// One port's view of a `quorlix flash` run: answers the confirmation from the
// options (or asks a person through the report), passes the progress on to
// the report, and keeps the closing message for the result.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "CliReport.h"
#include "CommandLine.h"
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
  TCliFlashView(std::string Port, std::size_t Index, const TFlashOptions& Options, TFlashReport& Report);

  // The run whose block counts the progress reports; set before it starts.
  void Attach(const TFlashRun& Run) { Run_ = &Run; }

  void SetFlashEnabled(bool) override {}
  void SetPortEnabled(bool) override {}
  void SetProgress(int Percent) override;
  std::string PortText() const override { return Port_; }
  std::string DateinameText() const override { return kNoImageFileName; }
  void SetToSendCountCaption(const std::string&) override {}

  bool Confirm(const std::string& Text) override;
  void ShowError(const std::string& Text) override { Result_ = Text; }
  void ShowMessage(const std::string& Text) override { Result_ = Text; }

  const std::string& Port() const { return Port_; }
  const std::string& Result() const { return Result_; }
  // The last question was answered No without anyone asked (--no, or no
  // terminal to ask on).
  bool DeclinedUnasked() const { return DeclinedUnasked_; }
  // The last question was answered No by --if-older: the device is current.
  bool AlreadyCurrent() const { return AlreadyCurrent_; }

 private:
  std::string Port_;
  std::size_t Index_;
  const TFlashOptions& Options_;
  TFlashReport& Report_;
  const TFlashRun* Run_ = nullptr;
  std::string Result_;
  bool DeclinedUnasked_ = false;
  bool AlreadyCurrent_ = false;
};

}  // namespace quorlix
