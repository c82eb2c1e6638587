// The same runs read in each locale: German shows the gateway's own texts
// byte for byte and no English word, English (and C, and a language we do
// not have) no German word, in every result, hint and error the runs give.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FirmwareImage.h"
#include "LanguageSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::TGatewaySimProcess;
using test::TProgramResult;

// Bounds each program run separately, so the locale and case loops below may together take far
// longer than this.
constexpr std::chrono::minutes kSafetyTimeout{3};

// LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG in the usual POSIX and gettext lookup. Each row
// therefore lists them as well, since a value inherited from the developer's shell could otherwise
// decide the language.
struct TLocale {
  // More than a label: a name that begins with "--lang" makes the test add `--lang en` to the
  // command line, so renaming that row changes what is run.
  const char* Name;
  test::TEnvironmentChanges Environment;
  TLanguage Expected;
};

const TLocale kLocales[] = {
    {"de_DE.UTF-8", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=de_DE.UTF-8"}, TLanguage::lgGerman},
    {"de_DE", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=de_DE"}, TLanguage::lgGerman},
    {"en_US.UTF-8", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=en_US.UTF-8"}, TLanguage::lgEnglish},
    {"C", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=C"}, TLanguage::lgEnglish},
    {"fr_FR.UTF-8", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=fr_FR.UTF-8"}, TLanguage::lgEnglish},
    {"unset", {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}, TLanguage::lgEnglish},
    // --lang overrides the locale.
    {"--lang en over de_DE.UTF-8",
     {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=de_DE.UTF-8"},
     TLanguage::lgEnglish},
};

struct TRunCase {
  const char* Name;
  std::vector<std::string> SimArgs;  // no simulator when empty
  std::vector<std::string> FlashArgs;
  int ExitStatus;
  // When null, the run is checked only for its exit status, for some output and for words of the
  // wrong language.
  const char* German;  // the run's own text, where it has one
  const char* English;
};

class LanguageFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three blocks: each run takes a moment.
    TFirmwareImage image;
    auto bytes = image.MutableBytes();
    // The marked blocks lie far apart, and 2047 needs an image of at least 2048 blocks. The offset
    // 5 keeps these marks clear of bytes 0 and 1, which are set below.
    for (std::uint32_t block : {3u, 700u, 2047u}) bytes[block * TFirmwareImage::kBlockSize + 5] = 0x10;
    bytes[0] = 9;
    bytes[1] = 99;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run reads it.
    std::ofstream(Dir.File("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes().data()), TFirmwareImage::kSize);
    // 1000 bytes is less than a whole image, which is what the "short image" case needs to end
    // with kExitNoImage.
    std::ofstream(Dir.File("short.bin"), std::ios::binary) << std::string(1000, 'x');
  }

  test::TSimTempDir Dir;
};

// Seven locales times seven cases give 49 runs, one after the other; 28 of them start a simulator
// of their own.
TEST_F(LanguageFlash, EveryRunSpeaksTheLanguageOfTheLocaleOnly) {
  const std::string image = Dir.File("image.bin");
  const TRunCase cases[] = {
      {"written",
       {"--version", "5.20"},
       {"--image", image},
       kExitWritten,
       "Flasher erfolgreich geflasht !!!",
       "Flasher flashed successfully !!!"},
      {"device error",
       {"--version", "5.20", "--result", "error"},
       {"--image", image},
       kExitFailed,
       "Fehler aufgetreten, nicht geflasht !!!",
       "An error occurred, not flashed !!!"},
      {"not newer",
       {"--version", "15.00"},
       {"--image", image, "--no"},
       kExitNotWritten,
       "Flashmodus ohne Schreiben verlassen",
       "Flash mode left without writing"},
      {"silent in the blocks",
       {"--version", "5.20", "--faults", "silent-after=2"},
       {"--image", image},
       kExitFailed,
       "Es ist ein Fehler aufgetreten, das Flashen wird beendet ! Ort:3031, Code:0003, Art:00",
       "An error occurred, flashing is stopped ! Place:3031, Code:0003, Noise:00"},
      {"no such port", {}, {"--port", "/dev/quorlix-no-such-port"}, kExitFailed, nullptr, nullptr},
      {"short image",
       {},
       {"--port", "/dev/quorlix-no-such-port", "--image", Dir.File("short.bin")},
       kExitNoImage,
       nullptr,
       nullptr},
      {"usage", {}, {"--port", "COM1", "--yes", "--no"}, kExitUsage, nullptr, nullptr},
  };
  for (const TLocale& locale : kLocales) {
    SCOPED_TRACE(locale.Name);
    for (const TRunCase& c : cases) {
      SCOPED_TRACE(c.Name);
      // Declared inside the loop so that it lives through the run and is gone before the next case
      // starts.
      std::unique_ptr<TGatewaySimProcess> sim;
      std::vector<std::string> args = {"flash", "--quiet"};
      if (std::string(locale.Name).rfind("--lang", 0) == 0) args.insert(args.end(), {"--lang", "en"});
      if (!c.SimArgs.empty()) {
        sim = std::make_unique<TGatewaySimProcess>(c.SimArgs);
        ASSERT_TRUE(sim->Started()) << sim->StartError();
        // The terminal's path is known only from the running simulator. Cases without one bring
        // their own `--port` in FlashArgs.
        args.insert(args.end(), {"--port", sim->PortPath()});
      }
      args.insert(args.end(), c.FlashArgs.begin(), c.FlashArgs.end());
      const TProgramResult result =
          test::RunProgram(test::QuorlixProgram(), args, kSafetyTimeout, locale.Environment);
      EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Out << result.Err;
      const std::string shown = result.Out + result.Err;
      // Empty output would pass the check for foreign words without showing anything.
      EXPECT_FALSE(shown.empty());
      EXPECT_EQ(test::ForeignWords(locale.Expected, shown), std::vector<std::string>{}) << shown;
      const char* own = locale.Expected == TLanguage::lgGerman ? c.German : c.English;
      // The text must be on standard output, while the word check above covers both streams.
      if (own != nullptr) {
        EXPECT_NE(result.Out.find(own), std::string::npos) << own << "\n" << result.Out;
      }
    }
  }
}

}  // namespace
}  // namespace quorlix
