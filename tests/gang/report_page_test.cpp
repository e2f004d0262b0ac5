// The report's page in headless Chromium, at a desktop's 1200x900 and a
// phone's 390x844: it loads with no console message, its DOM holds each
// chart (yield, every station's tray, the causes) and the tables, and a
// screenshot of each width is left in the build folder
// (report-page-WIDTH.png) to be looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gang/gang_support.h"
#include "tests/gang/report_records.h"

namespace {

const char kChromium[] = "/usr/bin/chromium";

// Two stations of eight slots; station-01's slot 3 fails often, and a few
// boards fail in other ways.
std::string Shift() {
  // Makes 24 trays x 8 slots x 2 stations = 384 records, 21 of them failed. The counts the test
  // expects of the page follow from these loops and conditions, so a change here must be carried
  // over there.
  std::string log;
  for (int tray = 0; tray < 24; ++tray) {
    for (int slot = 1; slot <= 8; ++slot) {
      for (const char *host : {"station-01", "station-02"}) {
        RecordLine r;
        char time[64];
        // Three trays an hour, twenty minutes apart, with the slot as the second: tray 5, slot 6
        // gives 07:40:06. Trays 0 to 23 fill the eight hours from 06 to 13.
        std::snprintf(time, sizeof time, "2026-12-18T%02d:%02d:%02dZ", 6 + tray / 3, tray % 3 * 20, slot);
        r.time = time;
        r.host = host;
        r.slot = slot;
        r.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K" + std::to_string(slot) + "-if00-port0";
        r.gangRun = std::string(host) + "-" + std::to_string(tray);
        const bool first = r.host == "station-01";
        // Trays 0, 2, 3, 5 and so on: 16 of the slot's 24 boards fail, against 2 of 168 on the
        // station's other slots, which is what gets it flagged.
        if (first && slot == 3 && tray % 3 != 1) {
          r = Failed(r, "select", "Time-out in getb");
        } else if (tray == 5 && slot == 6) {
          r = Failed(r, "verify", "code miss match in address 0a40");
        } else if (tray == 9 && slot == 2 && !first) {
          // The same error text as slot 3's, but in another stage, so it counts as a cause of its
          // own.
          r = Failed(r, "write", "Time-out in getb");
        } else if (tray == 14 && slot == 8) {
          r = Failed(r, "select", "Failed: There is no ID 255 device");
        }
        log += Line(r) + "\n";
      }
    }
  }
  return log;
}

// Width and height from a PNG's header; false when it is no PNG.
bool PngSize(const std::string &png, unsigned *width, unsigned *height) {
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // two words of 4. On false the outputs are left as they were.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto word = [&](size_t at) {
    // PNG words are big-endian. Each byte goes through unsigned char first, since a signed char
    // would extend its sign: 1200 is 00 00 04 B0, and B0 would spoil the upper bytes.
    return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  *width = word(16);
  *height = word(20);
  return true;
}

// Chromium on the page with a fresh profile, nothing reachable on the
// network, and its console on standard error.
ProcessResult Chromium(const TempDir &dir, const std::string &profile, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {kChromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--host-resolver-rules=MAP * ~NOTFOUND",
                                   "--hide-scrollbars",
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--user-data-dir=" + dir / profile};
  // Chromium refuses to start as root with its sandbox on, as in many containers.
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, CleanEnvironment({"HOME=" + dir.path()})).Finish(60000);
}

size_t Occurrences(const std::string &text, const std::string &what) {
  size_t count = 0;
  // Steps on by one character, so overlapping matches count too: "aa" is in "aaa" twice.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ReportPage, LooksRightInChromiumAtBothWidths) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " (scripts/deps.sh installs it)";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "runs.log", Shift());
  const ProcessResult report = ChildProcess({kGang, "--report", "--html", dir / "page.html", dir / "runs.log"},
                                            CleanEnvironment({"TZ=UTC"}))
                                   .Finish(kLimitMs);
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page = ReadFile(dir / "page.html");
  // Self-contained: no script, nothing to fetch.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  for (const char *reference : {"src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(page.find(reference), std::string::npos) << reference;
  }
  // The namespace attribute holds "http" once, so equal counts mean that every "http" in the page
  // belongs to one; a single other address would make the left side larger.
  EXPECT_EQ(Occurrences(page, "http"), Occurrences(page, "xmlns=\"http://www.w3.org/2000/svg\""));

  const ProcessResult dom = Chromium(dir, "dom", {"--dump-dom", "file://" + dir / "page.html"});
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << dom.err;
  EXPECT_NE(dom.out.find("<svg id=\"yield-chart\""), std::string::npos);
  EXPECT_NE(dom.out.find("<svg id=\"causes-chart\""), std::string::npos);
  EXPECT_EQ(Occurrences(dom.out, "<svg class=\"chart tray\""), 2u);
  // Two stations of eight slots. A flagged slot has a different class text, so neither search
  // counts the other's.
  EXPECT_EQ(Occurrences(dom.out, "<g class=\"slot\">") + Occurrences(dom.out, "<g class=\"slot flagged\">"), 16u);
  EXPECT_EQ(Occurrences(dom.out, "<g class=\"slot flagged\">"), 1u);
  // Silent board, read-back mismatch, hang-up and wrong ID.
  EXPECT_EQ(Occurrences(dom.out, "<g class=\"cause\">"), 4u);
  // At least one bar for each of the eight hours with records.
  EXPECT_GE(Occurrences(dom.out, "<g class=\"bar\">"), 8u);
  EXPECT_NE(dom.out.find("<table id=\"totals\">"), std::string::npos);
  EXPECT_NE(dom.out.find("<table id=\"causes\">"), std::string::npos);

  for (const auto &size : {std::make_pair(1200u, 900u), std::make_pair(390u, 844u)}) {
    SCOPED_TRACE(size.first);
    const std::string shot =
        std::string(HEXFLASH_BINARY_DIR) + "/report-page-" + std::to_string(size.first) + ".png";
    // A picture left by an earlier run would otherwise pass the size check even if Chromium wrote
    // none.
    std::remove(shot.c_str());
    const ProcessResult r = Chromium(
        dir, "shot" + std::to_string(size.first),
        {"--window-size=" + std::to_string(size.first) + "," + std::to_string(size.second),
         "--screenshot=" + shot, "file://" + dir / "page.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("CONSOLE"), std::string::npos) << r.err;
    unsigned width = 0, height = 0;
    ASSERT_TRUE(PngSize(ReadFile(shot), &width, &height)) << shot;
    EXPECT_EQ(width, size.first);
    EXPECT_EQ(height, size.second);
  }
}

}  // namespace
