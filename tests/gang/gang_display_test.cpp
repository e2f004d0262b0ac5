// hexflash-gang's live display on a real pseudo-terminal: each slot's line
// fits the terminal's width, a long port is shown by its last path part, and
// a change of size (SIGWINCH) is followed at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_posix.h"

namespace {

constexpr int kLimitMs = 30000;
const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";
const std::string kGang = HEXFLASH_BINARY_DIR "/hexflash-gang";
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";
const std::string kById = "usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0";

// Everything written to the terminal, read as it comes so the writer never
// blocks. The reader keeps a slave side open itself: a master with none
// open reads as an error, before the child has opened its own.
class TerminalReader {
 public:
  explicit TerminalReader(const Terminal &terminal)
      : slave_(open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)),
        thread_([this, fd = terminal.MasterFd()] { Run(fd); }) {}
  ~TerminalReader() {
    stop_ = true;
    thread_.join();
    if (slave_ >= 0) close(slave_);
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  void Run(int fd) {
    while (!stop_) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;  // every writer gone
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(buffer, static_cast<size_t>(n));
    }
  }
  const int slave_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

// The live lines as drawn: what follows the last "erase line" sequence on
// each line of the terminal's text (its line ends are "\r\n").
std::vector<std::string> DrawnLines(const std::string &text) {
  std::vector<std::string> drawn;
  for (std::string line : SplitLines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.rfind("\x1b[2K");
    if (at != std::string::npos) drawn.push_back(line.substr(at + 4));
  }
  return drawn;
}

bool HasLineStarting(const std::vector<std::string> &lines, const std::string &head) {
  for (const std::string &line : lines) {
    if (line.rfind(head, 0) == 0) return true;
  }
  return false;
}

// Two boards: slot 1 is the first by a /dev/serial/by-id style name (a link
// in the test's folder), slot 2 the second by its own short pty path. The
// run starts at 80 columns and is narrowed to 40 while it writes.
TEST(GangDisplay, FitsTheTerminalAndFollowsItsSize) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ASSERT_TRUE(terminal.SetSize(80, 24));
  std::filesystem::create_directories(dir / "serial/by-id");
  const std::string longName = dir / ("serial/by-id/" + kById);
  ASSERT_GT(longName.size(), 80u);

  const std::string script =
      "first=${HEXFLASH_PORTS%%:*}; second=${HEXFLASH_PORTS#*:}; ln -s \"$first\" \"$1\" && "
      "exec \"$2\" --out \"$3\" --port \"$1\" --port \"$second\" p \"$4\" >\"$5\"";
  ChildSetup setup;
  setup.terminal = terminal.SlavePath();
  TerminalReader reader(terminal);
  ChildProcess run({kSim, "--baud", "19200", "--board", "id=255", "--board", "id=255", "--",
                    "/bin/sh", "-c", script, "sh", longName, kGang, dir / "out", kBlink,
                    terminal.SlavePath()},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}), setup);

  // Narrowed once both slots are drawn writing at the full width.
  std::string wide;
  for (int waited = 0;; waited += 20) {
    ASSERT_LT(waited, kLimitMs) << reader.Text();
    wide = reader.Text();
    const std::vector<std::string> drawn = DrawnLines(wide);
    if (HasLineStarting(drawn, "slot 1 " + kById + " write") &&
        HasLineStarting(drawn, "slot 2 /dev/")) {
      break;
    }
    usleep(20 * 1000);
  }
  ASSERT_TRUE(terminal.SetSize(40, 24));
  const ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0) << r.err;
  usleep(100 * 1000);  // the reader takes what is still on its way
  const std::string all = reader.Text();

  // At 80 columns: the long port by its last part, the short one whole.
  for (const std::string &line : DrawnLines(wide)) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find(dir.path()), std::string::npos) << line;
  }
  // The last drawing, after the run, at 40 columns.
  const std::vector<std::string> drawn = DrawnLines(all);
  ASSERT_GE(drawn.size(), 2u);
  const std::string slot1 = drawn[drawn.size() - 2];
  const std::string slot2 = drawn.back();
  EXPECT_EQ(slot1, ("slot 1 " + kById).substr(0, 39));
  EXPECT_EQ(slot2.rfind("slot 2 /dev/", 0), 0u) << slot2;
  EXPECT_NE(slot2.find(" PASS "), std::string::npos) << slot2;
  EXPECT_LE(slot2.size(), 39u) << slot2;
  // The final table is never cut: the whole port name stays.
  EXPECT_NE(all.find("slot 1 " + longName + " PASS "), std::string::npos) << all;
}

}  // namespace
