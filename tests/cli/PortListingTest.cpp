// What `quorlix ports` prints, for people and for scripts.
#include "LanguageSupport.h"
#include "PortListing.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorlix {
namespace {

const std::vector<TPortInfo> kPorts{
    {"/dev/ttyS0", TPortKind::pkUart, {}, {}, {}, {}, {}, "serial", {}, true},
    {"/dev/ttyUSB10", TPortKind::pkUsbSerial, "0403", "6001", "FTDI", "FT232R \"USB\" UART\\", "A9X1",
     "ftdi_sio", "/dev/serial/by-id/usb-FTDI-if00-port0", false},
    {"/dev/ttyACM0", TPortKind::pkUsbModem, "2341", "0043", {}, {}, {}, "cdc_acm", {}, false},
};

TEST(PortListing, JsonHasEveryKeyWithNullForWhatIsUnknown) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(PortsJson(kPorts)), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  ASSERT_TRUE(doc.isArray());
  const QJsonArray ports = doc.array();
  ASSERT_EQ(ports.size(), 3);
  for (const auto& port : ports) {
    EXPECT_EQ(port.toObject().keys(),
              (QStringList{"by_id", "console", "description", "kind", "name", "pid", "serial", "vid"}));
  }
  const QJsonObject uart = ports[0].toObject();
  EXPECT_EQ(uart["name"].toString(), "/dev/ttyS0");
  EXPECT_EQ(uart["kind"].toString(), "uart");
  EXPECT_EQ(uart["description"].toString(), "on-board UART, driver serial, system console");
  EXPECT_TRUE(uart["vid"].isNull());
  EXPECT_TRUE(uart["pid"].isNull());
  EXPECT_TRUE(uart["serial"].isNull());
  EXPECT_TRUE(uart["by_id"].isNull());
  EXPECT_EQ(uart["console"], QJsonValue(true));

  const QJsonObject usb = ports[1].toObject();
  EXPECT_EQ(usb["kind"].toString(), "usb-serial");
  EXPECT_EQ(usb["vid"].toString(), "0403");
  EXPECT_EQ(usb["pid"].toString(), "6001");
  EXPECT_EQ(usb["serial"].toString(), "A9X1");
  EXPECT_EQ(usb["by_id"].toString(), "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(usb["console"], QJsonValue(false));
  EXPECT_NE(usb["description"].toString().indexOf("FT232R \"USB\" UART\\"), -1);
  EXPECT_EQ(ports[2].toObject()["kind"].toString(), "usb-modem");

  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(PortsJson({}))).array().size(), 0);
}

TEST(PortListing, LinesAlignTheDescriptions) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  EXPECT_EQ(
      PortLines(kPorts),
      "/dev/ttyS0     on-board UART, driver serial, system console\n"
      "/dev/ttyUSB10  USB adapter: FTDI FT232R \"USB\" UART\\ (0403:6001), serial A9X1, driver ftdi_sio, "
      "/dev/serial/by-id/usb-FTDI-if00-port0\n"
      "/dev/ttyACM0   USB modem (CDC-ACM) (2341:0043), driver cdc_acm\n");
  EXPECT_EQ(PortLines({}), "");
}

}  // namespace
}  // namespace quorlix
