/*
 * Pins down the GPS setup of a router from its inputs and outputs: which device paths are
 * accepted, the exact shell script built for a path or for none, how the script's output becomes a
 * result, and the errors for unusable arguments. The scripts end by printing a marker word, and
 * the judging test feeds those same words back, so the two tests must change together. No case
 * expects a router to answer.
 */
#include "agent_install/usb_gps.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ai = berthlark::agent_install;

TEST(UsbGps, ValidSerialDeviceIsTtyAndOneTo32LettersOrDigits) {
  // The limit is tried from both sides: 32 characters after /dev/tty pass, and one more makes 33
  // and fails.
  const std::string letters32(32, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/dev/ttyACM0", true},
      {"/dev/ttyUSB10", true},
      {"/dev/ttyS0", true},
      {"/dev/tty" + letters32, true},
      {"/dev/tty" + letters32 + "a", false},
      {"/dev/tty", false},
      {"/dev/ttyUSB0;reboot", false},
      {"/dev/ttyS0 ", false},
      {" /dev/ttyS0", false},
      {"../dev/ttyUSB0", false},
      {"/dev/ttyUSB0/../sda", false},
      {"/dev/ttyUSB0\n", false},
      {"/dev/tty_USB0", false},
      {"/dev/ttyUSB\xc3\xa9", false},
      {"/dev/TTYUSB0", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(ai::valid_serial_device(text), ok) << text;
}

TEST(UsbGps, SetGpsScriptGoldenTexts) {
  // The branch for an absent file exits 0, so the printed word, not the exit status, tells the
  // outcome. Old GPS lines are deleted before new ones are appended, so repeated runs don't pile
  // up settings and the automatic choice leaves no stale device behind.
  const std::string head =
      "set -e\n"
      "umask 077\n"
      "c=/etc/zorv-hub-lite.conf\n"
      "if [ ! -f \"$c\" ]; then echo ZORV_NO_CONF; exit 0; fi\n"
      "sed -i -E '/^[[:space:]]*GPS_(SOURCE|DEVICE)=/d' \"$c\"\n";
  // Under set -e a failed restart would end the script before its last marker; the || true lets it
  // go on.
  const std::string tail =
      "chmod 600 \"$c\"\n"
      "/etc/init.d/zorv-hub-lite restart >/dev/null 2>&1 || true\n"
      "echo ZORV_GPS_SET\n";
  EXPECT_EQ(ai::build_set_gps_script(std::string("/dev/ttyACM0")),
            head + "printf '%s\\n' 'GPS_SOURCE=nmea' 'GPS_DEVICE=/dev/ttyACM0' >>\"$c\"\n" + tail);
  EXPECT_EQ(ai::build_set_gps_script(std::nullopt),
            head + "echo 'GPS_SOURCE=auto' >>\"$c\"\n" + tail);
}

TEST(UsbGps, SetGpsAnswerComesFromTheMarkerWords) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ZORV_GPS_SET\n", ai::kGpsApplied},
      {"ZORV_NO_CONF\n", std::nullopt},
      {"", std::nullopt},
      {"sed: /etc/zorv-hub-lite.conf: Read-only file system\n", std::nullopt},
  };
  for (const auto& [output, answer] : cases) {
    auto got = ai::judge_set_gps(output);
    EXPECT_EQ(got.ok(), answer.has_value()) << output;
    if (answer) {
      EXPECT_EQ(got.value(), *answer);
    }
  }
  // Both outputs are failures, but an absent configuration keeps an error of its own.
  EXPECT_EQ(ai::judge_set_gps("ZORV_NO_CONF\n").error(), ai::kNoAgentConf);
  EXPECT_EQ(ai::judge_set_gps("").error(), ai::kGpsNotConfirmed);
}

TEST(UsbGps, RefusalsComeBeforeAnyConnection) {
  // Port 9 on loopback has no SSH server: a connection attempt would answer otherwise.
  for (const char* device : {"/dev/tty", "/dev/ttyUSB0;reboot", "/dev/ttyS0 ", "../dev/ttyUSB0"}) {
    auto got = ai::set_agent_gps_device("127.0.0.1", "pw", std::string(device), 9);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), std::string(device) + " is not a serial device path.");
  }
  auto outside = ai::setup_usb_gps("8.8.8.8", "pw", false, std::nullopt);
  ASSERT_FALSE(outside.ok());
  // The expected text is taken from lan_target itself, so its wording can change without breaking
  // this test.
  EXPECT_EQ(outside.error(), ai::lan_target("8.8.8.8", 22).error());
  auto listing = ai::list_router_serial_ports("router.local", "pw", std::nullopt);
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error(), ai::lan_target("router.local", 22).error());
}

TEST(UsbGps, TheListingIsOneLine) {
  EXPECT_EQ(std::string(ai::kListSerialPorts).find('\n'), std::string::npos);
}
