// A TFlashView for tests: it records every call in order and answers the
// confirmation from a script. Header only, for the suites that link the run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FlashView.h"

namespace quorlix::test {

class TScriptedFlashView : public TFlashView {
 public:
  std::string Port;
  std::string Dateiname = ".\\LON.bin";
  // Answers Confirm; OK unless a test says otherwise.
  std::function<bool(const std::string&)> ConfirmAnswer = [](const std::string&) { return true; };
  // Runs inside a dialog call, while the dialog would be open.
  std::function<void()> WhileDialogOpen;

  bool FlashEnabled = true;
  bool PortEnabled = true;
  int Progress = 0;
  std::string ToSendCountCaption;
  // Every gauge value set while the run was going on, in order.
  std::vector<int> ProgressLog;
  std::vector<std::string> Confirms;
  std::vector<std::string> Errors;
  std::vector<std::string> Messages;
  // Every call, e.g. "Flash+", "Port-", "Progress 53", "Message ...".
  std::vector<std::string> Calls;

  void SetFlashEnabled(bool value) override {
    FlashEnabled = value;
    Calls.push_back(value ? "Flash+" : "Flash-");
  }
  void SetPortEnabled(bool value) override {
    PortEnabled = value;
    Calls.push_back(value ? "Port+" : "Port-");
  }
  void SetProgress(int percent) override {
    Progress = percent;
    ProgressLog.push_back(percent);
    Calls.push_back("Progress " + std::to_string(percent));
  }
  std::string PortText() const override {
    // The machine's own serial ports are never to be opened by a test.
    EXPECT_EQ(Port.rfind("COM", 0), std::string::npos) << Port;
    EXPECT_EQ(Port.find("ttyS"), std::string::npos) << Port;
    return Port;
  }
  std::string DateinameText() const override { return Dateiname; }
  void SetToSendCountCaption(const std::string& caption) override {
    ToSendCountCaption = caption;
    Calls.push_back("Count " + caption);
  }
  bool Confirm(const std::string& text) override {
    Confirms.push_back(text);
    Calls.push_back("Confirm");
    if (WhileDialogOpen) WhileDialogOpen();
    return ConfirmAnswer(text);
  }
  void ShowError(const std::string& text) override {
    Errors.push_back(text);
    Calls.push_back("Error " + text);
    if (WhileDialogOpen) WhileDialogOpen();
  }
  void ShowMessage(const std::string& text) override {
    Messages.push_back(text);
    Calls.push_back("Message " + text);
    if (WhileDialogOpen) WhileDialogOpen();
  }

  // The dialogs shown so far, errors and plain messages alike.
  std::size_t DialogCount() const { return Errors.size() + Messages.size(); }
};

}  // namespace quorlix::test
