// What a finished flash run leaves in the records: its result as the run
// told it, the image offered and the port's stable identity. The window, the
// command line and the station keep their runs' records through here.
#pragma once

#include <optional>
#include <string>

#include "FirmwareImage.h"
#include "FlashRecord.h"
#include "FlashResult.h"
#include "RecordKeeper.h"

namespace quorlix {

// The record of a run that ended with Result; ImageFile is the file given for
// every variant (unset for the built-in images). The port's identity is read now.
TFlashRecord MakeFlashRecord(const TFlashResult& Result, const TFirmwareImages& Images,
                             const std::optional<std::string>& ImageFile);

// Notes in Result the image offered to its device: the answer's variant's,
// or the image file's, which stands for every variant.
void NoteOfferedImage(TFlashResult& Result, const TFirmwareImages& Images,
                      const std::optional<std::string>& ImageFile);

// What is known of the run Starting as it begins (OnStarting).
TFlashRecord StartedRecord(const TFlashResult& Starting, const TFirmwareImages& Images,
                           const std::optional<std::string>& ImageFile);
// Tells Keeper that the run Starting begins, with what is known of it.
void BeginRunRecord(TRecordKeeper& Keeper, const TFlashResult& Starting, const TFirmwareImages& Images,
                    const std::optional<std::string>& ImageFile);

// Hands the run's record to Keeper; Done runs once on the event loop with
// where it went.
void KeepRunRecord(TRecordKeeper& Keeper, const TFlashResult& Result, const TFirmwareImages& Images,
                   const std::optional<std::string>& ImageFile, TRecordKeeper::TDone Done);

}  // namespace quorlix
