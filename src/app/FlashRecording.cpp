// The record of a finished run: the device, the image offered to it, the
// port's stable identity and the link's counts.
#include "FlashRecording.h"

#include <QString>
#include <QSysInfo>
#include <cstdio>

#include "KorvNetworkDevice.h"
#include "KorvPortInfo.h"

namespace quorlix {

TFlashRecord MakeFlashRecord(TFlashRun& Run, const TRunFacts& Facts) {
  TFlashRecord record;
  record.Id = NewRecordId();
  record.StartedUtc = Facts.StartedUtc;
  record.EndedUtc = UtcNowText();
  record.Host = QSysInfo::machineHostName().toStdString();
  record.Port = Facts.Port;
  if (!IsNetworkPortName(Facts.Port)) {
    const std::string device = PortDevicePath(Facts.Port);
    if (!device.empty()) {
      const TPortInfo info = DescribePort(device);
      record.PortById = info.ById.value_or("");
      record.PortSerial = info.Serial.value_or("");
    }
  }
  const TFirmwareImage* image = nullptr;
  if (Facts.Answer) {
    record.Variant = Facts.Answer->Variant;
    if (Facts.Answer->HasVersion) {
      char version[16];
      std::snprintf(version, sizeof version, "%u.%02u", static_cast<unsigned>(Facts.Answer->Major),
                    static_cast<unsigned>(Facts.Answer->Minor));
      record.DeviceVersion = version;
    }
    if (Facts.Answer->Variant < 2) image = &Run.Images().Select(Facts.Answer->Variant);
  }
  // A file stands for every variant, so it is known without an answer.
  if (image == nullptr && Facts.ImageFile) image = &Run.Images().ImageM16CNA;
  if (image != nullptr) {
    record.ImageVersion = image->VersionText();
    record.ImageSha256 = Sha256Hex(image->Bytes().data(), image->Bytes().size());
  }
  record.ImageFile = Facts.ImageFile.value_or(kBuiltInImage);
  record.Outcome = Facts.Outcome;
  record.ExitStatus = Facts.ExitStatus;
  record.Confirmed = Facts.Confirmed;
  record.Seconds = Facts.Seconds;
  // Taken before the next run's switch-on clears them.
  record.BlocksSent = Run.BlocksSent();
  record.TelegramsRepeated = Run.KorvProtokollCom1().TelegramsRepeated();
  record.NaksSeen = Run.KorvProtokollCom1().NaksSeen();
  record.Hint = Facts.Hint;
  return record;
}

}  // namespace quorlix
