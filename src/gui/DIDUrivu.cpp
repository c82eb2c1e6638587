// The main window: its controls, the port box and its preselection, and the
// dialogs and controls the flash run asks for; the run itself is TFlashRun's.
#include "DIDUrivu.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>

#include "FlashRecording.h"
#include "KorvFunctions.h"
#include "KorvPortAddress.h"
#include "KorvPortPath.h"

namespace quorlix {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

QString TrQ(const char* Context, const char* Source) {
  return ToQ(Tr(Context, Source));
}

// The run breaks lines with a lone carriage return; a Qt label wants '\n'.
QString DialogText(const std::string& text) {
  return ToQ(text).replace(QChar('\r'), QChar('\n'));
}

// Labels size themselves to their caption, as the designed ones did.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

constexpr const char* kLastPortKey = "LastPort";
constexpr const char* kQuestionCaption = QT_TRANSLATE_NOOP("Window", "Confirmation");

// The port box's model: the drop-down list shows each port with its
// description, while the item text (what the edit shows and the run uses)
// stays the port name. An editable box takes its item text from the edit role.
class TPortListModel : public QStandardItemModel {
 public:
  using QStandardItemModel::QStandardItemModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) {
      const QString name = QStandardItemModel::data(index, Qt::EditRole).toString();
      const QString description = QStandardItemModel::data(index, kPortDescriptionRole).toString();
      return description.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + description;
    }
    return QStandardItemModel::data(index, role);
  }
};

}  // namespace

bool IsDeveloperExecutable(const std::string& ExePath) {
  const QString name = QFileInfo(ToQ(ExePath)).fileName();
  return name.compare(QStringLiteral("Quorlix_Develop.exe"), Qt::CaseInsensitive) == 0 ||
         name.compare(QStringLiteral("Quorlix_Develop"), Qt::CaseInsensitive) == 0;
}

TLONQuorlix::TLONQuorlix(const TLONQuorlixOptions& Options, QWidget* Parent) : QWidget(Parent) {
  CreateControls();
  FormCreate(Options);
}

TLONQuorlix::~TLONQuorlix() = default;

void TLONQuorlix::CreateControls() {
  setObjectName("LONQuorlix");
  // The designed outer size 619 x 153 holds a client area of 611 x 126 inside
  // a sizeable frame (4 px border, 19 px caption).
  move(504, 212);
  resize(611, 126);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  setWindowIcon(QIcon(QStringLiteral(":/quorlix.png")));

  Label2 = MakeLabel(this, "Label2", TrQ("Window", "BinFile"), 8, 40);
  Label2->hide();

  Dateiname = new QLineEdit(QString::fromLatin1(kNoImageFileName), this);
  Dateiname->setObjectName("Dateiname");
  Dateiname->setGeometry(64, 40, 505, 21);
  Dateiname->hide();

  FileName = new QPushButton(QStringLiteral("..."), this);
  FileName->setObjectName("FileName");
  FileName->setGeometry(576, 37, 25, 25);
  FileName->hide();
  connect(FileName, &QPushButton::clicked, this, [this] { FileNameClick(); });

  Flash = new QPushButton(TrQ("Window", "Flash"), this);
  Flash->setObjectName("Flash");
  Flash->setGeometry(8, 64, 561, 25);
  connect(Flash, &QPushButton::clicked, this, [this] { FlashClick(); });

  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setGeometry(8, 88, 561, 25);
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setOrientation(Qt::Horizontal);
  Gauge1->setTextVisible(true);
  Gauge1->setAlignment(Qt::AlignCenter);

  Label7 = MakeLabel(this, "Label7", TrQ("Window", "ComPort"), 8, 8);

  Port = new QComboBox(this);
  Port->setObjectName("Port");
  Port->setEditable(true);
  Port->setInsertPolicy(QComboBox::NoInsert);
  Port->setModel(new TPortListModel(Port));
  Port->setGeometry(64, 8, 505, 21);
  Port->addItem(QStringLiteral("COM1"));

  ToSendCount = MakeLabel(this, "ToSendCount", QStringLiteral("0"), 579, 71);
  ToSendCount->hide();

  StatusLine = new QLabel(this);
  StatusLine->setObjectName("StatusLine");
  StatusLine->setGeometry(8, 113, 561, 13);
  // The line has the 13 pixels between the gauge and the window's edge: its
  // font is made small enough for them, so no line of text is cut.
  QFont small = StatusLine->font();
  for (int pixels = QFontMetrics(small).height(); QFontMetrics(small).height() > 13 && pixels > 6;)
    small.setPixelSize(--pixels);
  StatusLine->setFont(small);
  StatusTimer_ = new QTimer(this);
  StatusTimer_->setInterval(200);
  connect(StatusTimer_, &QTimer::timeout, this, [this] { UpdateStatusLine(); });

  setTabOrder(Dateiname, FileName);
  setTabOrder(FileName, Flash);
  setTabOrder(Flash, Port);
}

void TLONQuorlix::FormCreate(const TLONQuorlixOptions& Options) {
  // The shipped images are compiled in; should they ever be missing, the
  // window still opens with erased images rather than not at all.
  TFirmwareImages images = LoadShippedImages().value_or(TFirmwareImages{});
  const QString caption = QStringLiteral("Orlanto - Quorlix V") + ToQ(images.ImageM16CNA.VersionText()) +
                          QStringLiteral("/") + ToQ(images.ImageM16CN4.VersionText());
  Settings_ =
      Options.SettingsFile.empty()
          ? std::make_unique<QSettings>(QStringLiteral("Orlanto"), QString::fromLatin1(kApplicationTitle))
          : std::make_unique<QSettings>(ToQ(Options.SettingsFile), QSettings::IniFormat);
  const std::string configured = Options.ComPort.value_or(
      Settings_->value(kLastPortKey, QStringLiteral("COM1")).toString().toStdString());
  Run_ = std::make_unique<TFlashRun>(*this, std::move(images), configured);
  Run_->OnStarting = [this](const TFlashResult& Starting) {
    if (!Keeper_) return;
    std::optional<std::string> file;
    if (DateinameText() != kNoImageFileName) file = DateinameText();
    BeginRunRecord(*Keeper_, Starting, Run_->Images(), file);
  };
  Run_->OnFinished = [this](const TFlashResult& Result) {
    StatusTimer_->stop();
    // Nobody waits for it: a record the store cannot take waits in the spool.
    if (Keeper_) {
      std::optional<std::string> file;
      if (DateinameText() != kNoImageFileName) file = DateinameText();
      KeepRunRecord(*Keeper_, Result, Run_->Images(), file, [](const TKeepResult&) {});
    }
  };
  if (auto target = ParseRecordsTarget(std::nullopt, false); std::holds_alternative<TRecordsTarget>(target))
    Keeper_ = std::make_unique<TRecordKeeper>(std::get<TRecordsTarget>(target));
  setWindowTitle(caption);

  DeveloperMode_ = IsDeveloperExecutable(Options.ExePath);
  if (DeveloperMode_) {
    setWindowTitle(caption + TrQ("Window", " - Developer Version"));
    Label2->show();
    Dateiname->show();
    FileName->show();
    ToSendCount->show();
  }

  FillPort(Options.Ports ? *Options.Ports : DescribeComPorts(), Run_->KorvSerialCom1().ComPort());
}

// The configured port is preselected where an item names the same device
// (COM1 and /dev/ttyS0 alike), but never the system console: a run there
// would write into the kernel's messages.
void TLONQuorlix::FillPort(const std::vector<TPortInfo>& Ports, const std::string& Configured) {
  Port->clear();
  int selected = -1;
  for (const TPortInfo& port : Ports) {
    const QString description = ToQ(PortDescription(port));
    Port->addItem(ToQ(port.Name));
    Port->setItemData(Port->count() - 1, description, kPortDescriptionRole);
    Port->setItemData(Port->count() - 1, description, Qt::ToolTipRole);
    if (selected < 0 && !port.Console && SamePort(port.Name, Configured)) selected = Port->count() - 1;
  }
  Port->setCurrentIndex(selected);
  if (selected >= 0) return;
  // A port that is not listed (a link of its own name, a device server) is
  // still offered where it can be used, unless it is the console.
  const bool console = std::any_of(Ports.begin(), Ports.end(), [&](const TPortInfo& port) {
    return port.Console && SamePort(port.Name, Configured);
  });
  const TPortAddress configured = PortAddressOf(Configured);
  const bool usable = configured.IsNetwork() ? configured.Problem.empty()
                                             : CheckPortPath(configured.Path).Code == ERROR_SUCCESS &&
                                                   !DescribePort(configured.DeviceNode()).Console;
  Port->setEditText(!console && usable ? ToQ(Configured) : QString());
}

void TLONQuorlix::FileNameClick() {
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = new QFileDialog(this, QString(), QStringLiteral("."),
                                  TrQ("Window", "Binary file") + QStringLiteral(" (*.Bin)"));
    // The toolchain's own output formats, to find them by name; LoadImageFile
    // reads each file by its content, whatever it is named.
    OpenDialog1->setNameFilters(
        {OpenDialog1->nameFilters().first(),
         TrQ("Window", "All images") + QStringLiteral(" (*.bin *.mot *.s19 *.s28 *.s37 *.srec *.hex *.elf *.out *.x)"),
         TrQ("Window", "Motorola S-record") + QStringLiteral(" (*.mot *.s19 *.s28 *.s37 *.srec)"),
         TrQ("Window", "Intel HEX") + QStringLiteral(" (*.hex)"),
         TrQ("Window", "ELF") + QStringLiteral(" (*.elf *.out *.x)"),
         TrQ("Window", "All files") + QStringLiteral(" (*)")});
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix(QStringLiteral("bin"));
    OpenDialog1->selectFile(QStringLiteral("LON.bin"));
  }
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) return;
  Dateiname->setText(QFileInfo(files.first()).absoluteFilePath());
  OpenDialog1->selectFile(files.first());
}

void TLONQuorlix::FlashClick() {
  StatusLine->clear();
  FirstBlockAt_.reset();
  StatusTimer_->start();
  Run_->FlashClick(Run_.get());
  UpdateStatusLine();
  // A port that opened is the one to offer next time; a mistyped name is not.
  if (Run_->KorvSerialCom1().Active()) {
    Settings_->setValue(kLastPortKey, ToQ(Run_->KorvSerialCom1().ComPort()));
    Settings_->sync();
  }
}

void TLONQuorlix::UpdateStatusLine() {
  if (!Run_->Running()) return;
  if (Run_->Connecting()) {
    StatusLine->setText(TrQ("Window", "connecting to the device server"));
  } else if (!Run_->Answered()) {
    StatusLine->setText(ToQ(Fill(Tr("Progress", "waiting for the gateway, request %1 of %2"),
                                 Run_->RequestOffered(), TKorvProtokollCom::MaxConnectTries())));
  } else if (Run_->FlashState() == TFlashState::SendingBlocks) {
    const std::uint32_t done = Run_->BlocksSent();
    const std::uint32_t total = Run_->ToSendCountTag();
    const auto now = std::chrono::steady_clock::now();
    if (!FirstBlockAt_) {
      FirstBlockAt_ = now;
      FirstBlocks_ = done;
    }
    std::string text = Fill(Tr("Progress", "%1/%2 blocks"), done, total);
    const double seconds = std::chrono::duration<double>(now - *FirstBlockAt_).count();
    if (seconds >= 0.5 && done > FirstBlocks_ && done < total)
      text += ", " + Fill(Tr("Progress", "%1 left"),
                          MinutesSeconds((total - done) * seconds / (done - FirstBlocks_)));
    StatusLine->setText(ToQ(text));
  }
}

void TLONQuorlix::ShowResult(const std::string& text) {
  // The run the open question was about has ended: the question goes, and
  // the result shows in its place.
  if (OpenQuestion_) OpenQuestion_->done(QDialog::Rejected);
  StatusTimer_->stop();
  StatusLine->setText(ToQ(text).replace(QChar('\r'), QChar(' ')));
}

void TLONQuorlix::SetFlashEnabled(bool value) {
  Flash->setEnabled(value);
}

void TLONQuorlix::SetPortEnabled(bool value) {
  Port->setEnabled(value);
}

void TLONQuorlix::SetProgress(int percent) {
  Gauge1->setValue(percent);
}

std::string TLONQuorlix::PortText() const {
  return Port->currentText().toStdString();
}

std::string TLONQuorlix::DateinameText() const {
  return Dateiname->text().toStdString();
}

void TLONQuorlix::SetToSendCountCaption(const std::string& caption) {
  ToSendCount->setText(ToQ(caption));
  ToSendCount->adjustSize();
}

bool TLONQuorlix::Confirm(const std::string& text) {
  QMessageBox box(QMessageBox::Question, TrQ("Window", kQuestionCaption), DialogText(text),
                  QMessageBox::NoButton, this);
  QPushButton* ok = box.addButton(TrQ("Window", "OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(TrQ("Window", "Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == ok;
}

bool TLONQuorlix::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, TrQ("Window", kQuestionCaption), DialogText(text),
                  QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton(TrQ("Window", "Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(TrQ("Window", "No"), QMessageBox::NoRole);
  // A hasty Enter must not cost a half-written gateway.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  OpenQuestion_ = &box;
  box.exec();
  OpenQuestion_ = nullptr;
  return box.clickedButton() == yes;
}

void TLONQuorlix::ShowError(const std::string& text) {
  ShowResult(text);
  ShowBox(QMessageBox::Critical, TrQ("Window", "Error"), text, TrQ("Window", "&Abort"),
          QMessageBox::RejectRole);
}

void TLONQuorlix::ShowFileError(const std::string& text) {
  ShowResult(text);
  ShowBox(QMessageBox::Critical, TrQ("Window", "Error"), text, TrQ("Window", "OK"), QMessageBox::AcceptRole);
}

void TLONQuorlix::ShowMessage(const std::string& text) {
  // A failed run's hint (and one that may have written) goes on its own line
  // under the run's message; the other endings show the gateway's own words alone.
  const TFlashResult& result = Run_->Result();
  const bool withHint = result.Outcome == TFlashOutcome::foFailed || result.Outcome == TFlashOutcome::foUnknown;
  const std::string& hint = withHint ? result.Hint : std::string();
  ShowResult(text);
  ShowBox(QMessageBox::NoIcon, QString::fromLatin1(kApplicationTitle),
          hint.empty() ? text : text + "\r" + hint, TrQ("Window", "OK"), QMessageBox::AcceptRole);
}

void TLONQuorlix::ShowBox(QMessageBox::Icon icon, const QString& caption, const std::string& text,
                          const QString& button, QMessageBox::ButtonRole role) {
  QMessageBox box(icon, caption, DialogText(text), QMessageBox::NoButton, this);
  QPushButton* only = box.addButton(button, role);
  box.setDefaultButton(only);
  box.setEscapeButton(only);
  box.exec();
}

void TLONQuorlix::closeEvent(QCloseEvent* event) {
  if (Run_->Running()) {
    const bool abandon = AskYesNo(kAbandonQuestionText);
    // The run goes on while the question is open and may end meanwhile (the
    // gateway's end answer, the guard timer): the question then goes by
    // itself, nothing is left to abandon, and the window closes as asked.
    if (Run_->Running()) {
      if (!abandon) {
        event->ignore();
        return;
      }
      // As an interrupt ends a run on the command line: output discarded,
      // port closed, no message on a window that is going away.
      Run_->Abandon();
    }
  }
  event->accept();
}

}  // namespace quorlix
