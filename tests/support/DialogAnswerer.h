// Answers the window's modal dialogs while a test pumps the event loop: it
// records each message box (caption, text, buttons) and clicks the button a
// script names; a file dialog gets the file the script names, or is cancelled.
// Header only, for the suites that link Qt Widgets.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace quorlix::test {

struct TSeenDialog {
  std::string Caption;
  std::string Text;
  std::vector<std::string> Buttons;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

class TDialogAnswerer {
 public:
  // The text of the button to click; the first button unless a test says otherwise.
  std::function<std::string(const TSeenDialog&)> Choose = [](const TSeenDialog& seen) {
    return seen.Buttons.empty() ? std::string() : seen.Buttons.front();
  };
  // The file to choose in a file dialog; empty cancels it.
  std::string FileToChoose;
  // Runs while a message box is open, before it is answered.
  std::function<void(const TSeenDialog&)> WhileOpen;
  // A message box this says yes to is seen and left open, as by a person who
  // does not answer.
  std::function<bool(const TSeenDialog&)> LeaveOpen;

  std::vector<TSeenDialog> Seen;
  std::vector<QFileDialog*> FileDialogs;

  TDialogAnswerer() {
    Timer_.setInterval(10);
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
    Timer_.start();
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog being answered is still open while WhileOpen runs.
    if (modal == nullptr || modal->property(kBusy).toBool() || modal->property(kLeftOpen).toBool()) return;
    modal->setProperty(kBusy, true);
    Answer(modal);
    modal->setProperty(kBusy, false);
  }

  void Answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      TSeenDialog seen{box->windowTitle().toStdString(), box->text().toStdString(), {}, box->icon()};
      for (QAbstractButton* button : box->buttons()) seen.Buttons.push_back(button->text().toStdString());
      Seen.push_back(seen);
      if (LeaveOpen && LeaveOpen(seen)) {
        box->setProperty(kLeftOpen, true);
        return;
      }
      if (WhileOpen) WhileOpen(seen);
      const std::string choice = Choose(seen);
      for (QAbstractButton* button : box->buttons()) {
        if (button->text().toStdString() == choice) {
          button->click();
          return;
        }
      }
      box->reject();
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      FileDialogs.push_back(files);
      if (FileToChoose.empty()) {
        files->reject();
      } else {
        // Typed into the name box as a user would; selectFile() only takes
        // effect once the dialog has read the new directory.
        files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(FileToChoose));
        static_cast<QDialog*>(files)->accept();  // QFileDialog hides its override
      }
    }
  }

  static constexpr const char* kBusy = "quorlixTestAnswering";
  static constexpr const char* kLeftOpen = "quorlixTestLeftOpen";
  QTimer Timer_;
};

}  // namespace quorlix::test
