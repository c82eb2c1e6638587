// The record of a finished run: the device, the image offered to it, the
// port's stable identity and the run's own result.
#include "FlashRecording.h"

#include <QSysInfo>

#include "KorvPortInfo.h"

namespace quorlix {

TFlashRecord MakeFlashRecord(const TFlashResult& Result, const TFirmwareImages& Images,
                             const std::optional<std::string>& ImageFile) {
  TFlashRecord record;
  record.Id = Result.RecordId.empty() ? NewRecordId() : Result.RecordId;
  record.StartedUtc = Result.StartedUtc;
  record.EndedUtc = Result.EndedUtc;
  record.Host = QSysInfo::machineHostName().toStdString();
  record.Port = Result.Port;
  if (!Result.PortDevice.empty()) {
    const TPortInfo info = DescribePort(Result.PortDevice);
    record.PortById = info.ById.value_or("");
    record.PortSerial = info.Serial.value_or("");
  }
  if (Result.Answer) {
    record.Variant = Result.Answer->Variant;
    if (Result.Answer->HasVersion)
      record.DeviceVersion = VersionText(Result.Answer->Major, Result.Answer->Minor);
  }
  TFlashResult noted = Result;
  NoteOfferedImage(noted, Images, ImageFile);
  record.ImageVersion = noted.ImageVersion;
  record.ImageSha256 = noted.ImageSha256;
  record.ImageFile = ImageFile.value_or(kBuiltInImage);
  record.Outcome = OutcomeName(Result.Outcome);
  record.Reason = ReasonName(Result.Reason);
  record.ExitStatus = Result.ExitStatus;
  record.Confirmed = Result.Confirmed;
  record.Seconds = Result.Seconds();
  record.BlocksSent = Result.BlocksSent;
  record.TelegramsRepeated = Result.TelegramsRepeated;
  record.NaksSeen = Result.NaksSeen;
  record.Hint = Result.Hint;
  return record;
}

void NoteOfferedImage(TFlashResult& Result, const TFirmwareImages& Images,
                      const std::optional<std::string>& ImageFile) {
  const TFirmwareImage* image = nullptr;
  if (Result.Answer && Result.Answer->Variant < 2) image = &Images.Select(Result.Answer->Variant);
  // A file stands for every variant, so it is known without an answer.
  if (image == nullptr && ImageFile) image = &Images.ImageM16CNA;
  if (image == nullptr) return;
  Result.ImageVersion = image->VersionText();
  Result.ImageSha256 = Sha256Hex(image->Bytes().data(), image->Bytes().size());
}

TFlashRecord StartedRecord(const TFlashResult& Starting, const TFirmwareImages& Images,
                           const std::optional<std::string>& ImageFile) {
  TFlashRecord known;
  known.Id = Starting.RecordId;
  known.StartedUtc = Starting.StartedUtc;
  known.Host = QSysInfo::machineHostName().toStdString();
  known.Port = Starting.Port;
  known.ImageFile = ImageFile.value_or(kBuiltInImage);
  // Which built-in image is meant waits for the answer; a file is known now.
  TFlashResult noted = Starting;
  NoteOfferedImage(noted, Images, ImageFile);
  known.ImageVersion = noted.ImageVersion;
  known.ImageSha256 = noted.ImageSha256;
  return known;
}

void BeginRunRecord(TRecordKeeper& Keeper, const TFlashResult& Starting, const TFirmwareImages& Images,
                    const std::optional<std::string>& ImageFile) {
  Keeper.Begin(StartedRecord(Starting, Images, ImageFile));
}

void KeepRunRecord(TRecordKeeper& Keeper, const TFlashResult& Result, const TFirmwareImages& Images,
                   const std::optional<std::string>& ImageFile, TRecordKeeper::TDone Done) {
  Keeper.Keep(MakeFlashRecord(Result, Images, ImageFile), std::move(Done));
}

}  // namespace quorlix
