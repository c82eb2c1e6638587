// The main window: port box, Flash button, gauge and, in developer mode, the
// image-file chooser. The flash run itself lives in TFlashRun; the window only
// shows what the run asks for through TFlashView.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "FlashRun.h"
#include "FlashView.h"
#include "KorvPortInfo.h"
#include "RecordKeeper.h"

class QComboBox;
class QFileDialog;
class QSettings;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorlix {

inline constexpr const char* kApplicationTitle = "Quorlix";

// Asked when the window is closed while a run is going on: abandoning it
// leaves the gateway in flash mode with its flash half-written.
inline constexpr TText kAbandonQuestionText{
    "Window",
    QT_TRANSLATE_NOOP("Window",
                      "Flashing is still going on.\rIf it is aborted, the gateway stays in flash mode "
                      "and must be flashed again.\rAbort flashing ?")};

// True when the file name part of ExePath is "Quorlix_Develop.exe" or
// "Quorlix_Develop", ignoring case.
bool IsDeveloperExecutable(const std::string& ExePath);

struct TLONQuorlixOptions {
  // Path or file name of the program; decides developer mode.
  std::string ExePath;
  // The serial component's configured port, preselected in the port box;
  // nothing means the last port a run used on this machine, "COM1" before any.
  std::optional<std::string> ComPort;
  // The port box's items; nothing means DescribeComPorts().
  std::optional<std::vector<TPortInfo>> Ports;
  // The settings file that keeps the last used port; empty means the user's
  // own settings of this program.
  std::string SettingsFile;
};

// Where the port box's items keep their description (also their tool tip).
inline constexpr int kPortDescriptionRole = Qt::UserRole + 1;

class TLONQuorlix : public QWidget, public TFlashView {
 public:
  explicit TLONQuorlix(const TLONQuorlixOptions& Options = {}, QWidget* Parent = nullptr);
  ~TLONQuorlix() override;

  bool DeveloperMode() const { return DeveloperMode_; }
  TFlashRun& Run() { return *Run_; }

  void FileNameClick();
  void FlashClick();

  // The controls, named as the run and the tests know them.
  QLabel* Label2 = nullptr;
  QLineEdit* Dateiname = nullptr;
  QPushButton* FileName = nullptr;
  QPushButton* Flash = nullptr;
  QProgressBar* Gauge1 = nullptr;
  QLabel* Label7 = nullptr;
  QComboBox* Port = nullptr;
  QLabel* ToSendCount = nullptr;
  // Under the gauge, in the window's free space: which request is out while
  // the gateway has not answered, blocks and time left during the blocks,
  // and after a run its result, until the next run starts.
  QLabel* StatusLine = nullptr;
  // Created on first use of FileName.
  QFileDialog* OpenDialog1 = nullptr;

  // TFlashView
  void SetFlashEnabled(bool value) override;
  void SetPortEnabled(bool value) override;
  void SetProgress(int percent) override;
  std::string PortText() const override;
  std::string DateinameText() const override;
  void SetToSendCountCaption(const std::string& caption) override;
  bool Confirm(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowFileError(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  // Question with Ja and Nein; true for Ja. Nein is the default, and closing
  // the dialog counts as Nein.
  bool AskYesNo(const std::string& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void FormCreate(const TLONQuorlixOptions& Options);
  void FillPort(const std::vector<TPortInfo>& Ports, const std::string& Configured);
  void UpdateStatusLine();
  // A modal box with one button, the default and the escape.
  void ShowBox(QMessageBox::Icon icon, const QString& caption, const std::string& text, const QString& button,
               QMessageBox::ButtonRole role);
  void ShowResult(const std::string& text);

  bool DeveloperMode_ = false;
  QTimer* StatusTimer_ = nullptr;
  // Where the blocks' rate is measured from.
  std::optional<std::chrono::steady_clock::time_point> FirstBlockAt_;
  std::uint32_t FirstBlocks_ = 0;
  std::unique_ptr<QSettings> Settings_;
  // Every run leaves a record in the default store, written off the event
  // loop; the keeper outlives the run, whose end it records.
  std::unique_ptr<TRecordKeeper> Keeper_;
  std::unique_ptr<TFlashRun> Run_;
  // The Ja/Nein question on the screen, if one is.
  QPointer<QMessageBox> OpenQuestion_;
};

}  // namespace quorlix
