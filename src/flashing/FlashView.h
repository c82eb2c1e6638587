// What a flash run needs from whoever shows it: the controls it enables, the
// gauge, the texts it reads and writes, and the modal dialogs. The window,
// the command line and the tests each implement it, so all three drive the
// same TFlashRun.
#pragma once

#include <string>

#include "KorvPortAddress.h"

namespace quorlix {

class TFlashView {
 public:
  virtual ~TFlashView() = default;

  virtual void SetFlashEnabled(bool value) = 0;
  virtual void SetPortEnabled(bool value) = 0;
  // Whole percent, 0 to 100.
  virtual void SetProgress(int percent) = 0;

  // The port name as typed or selected.
  virtual std::string PortText() const = 0;
  // What that name is; a front end that has read it already gives it as read.
  virtual TPortAddress PortAddress() const { return PortAddressOf(PortText()); }
  // The developer-mode image file name; ".\LON.bin" means none was chosen.
  virtual std::string DateinameText() const = 0;
  virtual void SetToSendCountCaption(const std::string& caption) = 0;

  // Texts use the single character 0x0D as line break.
  // Confirmation with OK and Cancel; true for OK. Closing the dialog counts as Cancel.
  virtual bool Confirm(const std::string& text) = 0;
  // Someone is there to answer Confirm; without, the question is declined unasked.
  virtual bool CanConfirm() const { return true; }
  // Error dialog with one Abort button.
  virtual void ShowError(const std::string& text) = 0;
  // An image file that cannot be used: an error dialog with an OK button,
  // as a failed file operation shows.
  virtual void ShowFileError(const std::string& text) { ShowError(text); }
  // Plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace quorlix
