// hexflash-gang's live display on a real pseudo-terminal: each slot's line
// fits the terminal's width, a long port is shown by its last path part, and
// a change of size (SIGWINCH) is followed at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_posix.h"

namespace {

constexpr int kLimitMs = 30000;
const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";
const std::string kGang = HEXFLASH_BINARY_DIR "/hexflash-gang";
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";
const std::string kById = "usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0";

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

// The screen a terminal `columns` wide shows once it has taken the text:
// characters at the cursor, carriage return, line feed, cursor up
// (ESC [ n A), erase the line (ESC [ 2 K) and erase below (ESC [ J); a
// character past the last column wraps to the next row. Enough for what the
// gang writes; the rows are not limited to the terminal's height.
std::vector<std::string> Screen(const std::string &text, size_t columns) {
  std::vector<std::string> rows(1);
  size_t row = 0;
  size_t col = 0;
  auto down = [&] {
    if (++row == rows.size()) rows.emplace_back();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      size_t n = 0;
      for (; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j) {
        n = n * 10 + static_cast<size_t>(text[j] - '0');
      }
      if (j == text.size()) break;
      if (text[j] == 'A') row -= std::min(row, n == 0 ? 1 : n);
      if (text[j] == 'K' && n == 2) rows[row].clear();
      if (text[j] == 'J') {
        if (rows[row].size() > col) rows[row].resize(col);
        rows.resize(row + 1);
      }
      i = j;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      down();
    } else {
      if (col == columns) {
        col = 0;
        down();
      }
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The final table on the screen: the rows after the first empty one.
std::vector<std::string> TableOnScreen(const std::vector<std::string> &screen) {
  for (size_t k = 0; k < screen.size(); ++k) {
    if (screen[k].empty()) return std::vector<std::string>(screen.begin() + k + 1, screen.end());
  }
  return {};
}

// How many rows of the screen start with `head`.
size_t RowsStarting(const std::vector<std::string> &screen, const std::string &head) {
  size_t found = 0;
  for (const std::string &row : screen) found += row.rfind(head, 0) == 0 ? 1 : 0;
  return found;
}

bool HasLineStarting(const std::vector<std::string> &lines, const std::string &head) {
  for (const std::string &line : lines) {
    if (line.rfind(head, 0) == 0) return true;
  }
  return false;
}

// A running slot's drawn line shows its stage and time; a finished one's
// its verdict; one not started yet says so.
bool ShowsStageOrVerdict(const std::string &line) {
  if (line.size() > 8 && line.compare(line.size() - 8, 8, " waiting") == 0) return true;
  for (const char *stage : {" file ", " select ", " erase ", " write ", " read ", " verify ",
                            " run ", " start "}) {
    if (line.find(stage) != std::string::npos && line.size() > 2 &&
        line.compare(line.size() - 2, 2, " s") == 0) {
      return true;
    }
  }
  return line.find(" PASS ") != std::string::npos;
}

// Two boards: slot 1 is the first by a /dev/serial/by-id style name (a link
// in the test's folder), slot 2 the second by its own short pty path. The
// run starts at 40 columns and is widened to 80 while it writes. At 40
// every line is fitted (the first, wrapped, too), every live line keeps its
// stage or verdict with both ports in one form; at 80 the lines follow;
// at the end the table takes the live view's place, so each slot shows
// once.
TEST(GangDisplay, FitsTheTerminalAndFollowsItsSize) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ASSERT_TRUE(terminal.SetSize(40, 24));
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

  // Widened once slot 1 is drawn writing at 40 columns.
  std::string narrow;
  for (int waited = 0;; waited += 20) {
    ASSERT_LT(waited, kLimitMs) << reader.Text();
    narrow = reader.Text();
    const std::vector<std::string> drawn = DrawnLines(narrow);
    if (HasLineStarting(drawn, "slot 1 ..") && drawn.back().find(" write ") != std::string::npos) {
      break;
    }
    usleep(20 * 1000);
  }
  ASSERT_TRUE(terminal.SetSize(80, 24));
  const ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0) << r.err;
  usleep(100 * 1000);  // the reader takes what is still on its way
  const std::string all = reader.Text();

  // At 40 columns: slot 1 by the tail of its name, slot 2 by its last two
  // parts, neither by the path it was given; every line with its stage.
  const std::vector<std::string> atForty = DrawnLines(narrow);
  for (const std::string &line : atForty) {
    EXPECT_LE(line.size(), 39u) << line;
    EXPECT_TRUE(ShowsStageOrVerdict(line)) << line;
    EXPECT_EQ(line.rfind(line[5] == '1' ? "slot 1 .." : "slot 2 pts/", 0), 0u) << line;
  }
  for (const std::string &row : Screen(narrow, 40)) EXPECT_LE(row.size(), 39u) << row;
  // Drawn again at 80 columns: slot 1 by the last part of its name, whole.
  const std::vector<std::string> drawn = DrawnLines(all);
  ASSERT_GT(drawn.size(), atForty.size());
  bool followed = false;
  for (size_t k = atForty.size(); k < drawn.size(); ++k) {
    EXPECT_LE(drawn[k].size(), 79u) << drawn[k];
    EXPECT_TRUE(ShowsStageOrVerdict(drawn[k])) << drawn[k];
    followed = followed || drawn[k].rfind("slot 1 " + kById + " ", 0) == 0;
  }
  EXPECT_TRUE(followed) << all;
  // The screen at the end: the table in the live view's place, each slot
  // once, the ports as the table at 80 columns has them.
  const std::vector<std::string> screen = Screen(all, 80);
  EXPECT_EQ(RowsStarting(screen, "slot 1 "), 1u) << all;
  EXPECT_EQ(RowsStarting(screen, "slot 2 "), 1u) << all;
  const std::vector<std::string> table = TableOnScreen(screen);
  ASSERT_EQ(table.size(), 3u) << all;
  EXPECT_EQ(table[0].rfind("slot 1 " + kById + " PASS ", 0), 0u) << table[0];
  EXPECT_EQ(table[1].rfind("slot 2 pts/", 0), 0u) << table[1];
  EXPECT_NE(table[1].find(" PASS "), std::string::npos) << table[1];
  EXPECT_EQ(table[2].rfind("total 2 slots: 2 PASS, 0 FAIL", 0), 0u) << table[2];
  for (const std::string &line : table) EXPECT_LE(line.size(), 79u) << line;
}

// At 80 columns, four boards by /dev/serial/by-id style names (links to
// the simulator's ports), two of them failing: no line of the live view or
// the final table is wider than 79 columns, and each FAIL names its cause,
// the first line of its record's detail, whole on the lines below it.
TEST(GangDisplay, TheTableAtEightyColumnsWithTwoFailingBoards) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ASSERT_TRUE(terminal.SetSize(80, 24));
  const std::string byId = dir / "serial/by-id";
  std::filesystem::create_directories(byId);
  // Each port of HEXFLASH_PORTS behind a link named as udev names adapters.
  const std::string script =
      "d=$1; gang=$2; out=$3; file=$4; tty=$5; set --; k=0; IFS=:; for p in $HEXFLASH_PORTS; do "
      "k=$((k+1)); n=\"$d/usb-FTDI_FT232R_USB_UART_A10K2X0$k-if00-port0\"; ln -s \"$p\" \"$n\" || "
      "exit 9; set -- \"$@\" --port \"$n\"; done; unset IFS; "
      "exec \"$gang\" --out \"$out\" \"$@\" p \"$file\" >\"$tty\"";
  ChildSetup setup;
  setup.terminal = terminal.SlavePath();
  TerminalReader reader(terminal);
  const ProcessResult r =
      ChildProcess({kSim, "--baud", "19200", "--board", "id=255", "--board", "id=3", "--board",
                    "id=255", "--board", "corrupt=5:0x1234", "--", "/bin/sh", "-c", script, "sh",
                    byId, kGang, dir / "out", kBlink, terminal.SlavePath()},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}), setup)
          .Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 1) << r.err;
  usleep(100 * 1000);
  const std::string all = reader.Text();
  ASSERT_GT((byId + "/usb-FTDI_FT232R_USB_UART_A10K2X01-if00-port0").size(), 80u);

  for (const std::string &line : DrawnLines(all)) EXPECT_LE(line.size(), 79u) << line;
  const std::vector<std::string> table = TableOnScreen(Screen(all, 80));
  ASSERT_GE(table.size(), 5u) << all;
  for (const std::string &line : table) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_NE(table.back().find("total 4 slots: 2 PASS, 2 FAIL"), std::string::npos) << all;
  // Each slot's row, with its reason's lines joined back.
  std::vector<std::string> rows;
  for (const std::string &line : table) {
    if (line.rfind("slot ", 0) == 0) {
      rows.push_back(line);
    } else if (line.rfind("    ", 0) == 0 && !rows.empty()) {
      rows.back() += " " + line.substr(4);
    }
  }
  ASSERT_EQ(rows.size(), 4u) << all;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    const std::string row = rows[k - 1];
    EXPECT_EQ(row.rfind("slot " + std::to_string(k) + " usb-FTDI_FT232R_USB_UART_A10K2X0" +
                            std::to_string(k) + "-if00-port0 ",
                        0),
              0u)
        << row;
    if (k == 1 || k == 3) {
      EXPECT_NE(row.find(" PASS "), std::string::npos) << row;
      continue;
    }
    EXPECT_NE(row.find(" FAIL "), std::string::npos) << row;
    const std::string record = ReadFile(dir / ("out/slot-" + std::to_string(k) + ".json"));
    const size_t from = record.find("\"detail\":[\"") + 11;
    std::string cause = record.substr(from, record.find('"', from) - from);
    // The table names the port as its row does.
    const std::string port = byId + "/usb-FTDI_FT232R_USB_UART_A10K2X0" + std::to_string(k);
    if (cause.rfind(port, 0) == 0) cause.replace(0, byId.size() + 1, "");
    EXPECT_NE(row.find(k == 2 ? "Error:Failed: There is no ID 255 device ["
                              : "Error:code miss match in address 0005 ["),
              std::string::npos)
        << row;
    EXPECT_NE(row.find("[" + cause + "]"), std::string::npos) << row << "\n" << cause;
  }
}

// --repeat on a terminal: three trays of two boards with Enter between
// them, the totals after each (a yield that is not whole to one decimal),
// q after the third; FILE changed after the
// first tray is read again once, and said. The status is 0 when every board
// of every tray passed, 1 otherwise; a stop signal between trays ends the
// run at once, with the totals it has.
TEST(GangRepeat, TraysWithEnterBetweenThemAndTotalsAfterEach) {
  const struct {
    const char *name;
    std::vector<std::string> boards;  // each board's settings
    bool stopAfterFirst;
    int status;
    std::vector<std::string> totals;
  } cases[] = {
      {"AllPass", {"id=255", "id=255"}, false, 0,
       {"trays 1, boards 2: 2 PASS, 0 FAIL, yield 100.0%",
        "trays 2, boards 4: 4 PASS, 0 FAIL, yield 100.0%",
        "trays 3, boards 6: 6 PASS, 0 FAIL, yield 100.0%"}},
      {"OneBadBoard", {"id=255", "id=3"}, false, 1,
       {"trays 1, boards 2: 1 PASS, 1 FAIL, yield 50.0%",
        "trays 2, boards 4: 2 PASS, 2 FAIL, yield 50.0%",
        "trays 3, boards 6: 3 PASS, 3 FAIL, yield 50.0%"}},
      {"StoppedBetweenTrays", {"id=255", "id=255"}, true, 0,
       {"trays 1, boards 2: 2 PASS, 0 FAIL, yield 100.0%"}},
      {"TwoOfThreeThenStopped", {"id=255", "id=3", "id=255"}, true, 1,
       {"trays 1, boards 3: 2 PASS, 1 FAIL, yield 66.7%"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Terminal terminal;
    ASSERT_FALSE(terminal.SlavePath().empty());
    ASSERT_TRUE(terminal.SetSize(80, 24));
    const std::string file = dir / "board.hex";
    WriteFile(file, ReadFile(kBlink));
    const std::string script =
        "echo $$ >\"$1/gang.pid\"; exec \"$2\" --out \"$1/out\" --repeat p \"$3\" <\"$4\" >\"$4\"";
    ChildSetup setup;
    setup.terminal = terminal.SlavePath();
    TerminalReader reader(terminal);
    std::vector<std::string> args = {kSim, "--dump", dir / "mem.hex"};
    for (const std::string &board : c.boards) args.insert(args.end(), {"--board", board});
    args.insert(args.end(), {"--", "/bin/sh", "-c", script, "sh", dir.path(), kGang, file,
                             terminal.SlavePath()});
    ChildProcess run(args, CleanEnvironment({"HEXFLASH_LINK=serial"}), setup);
    const int trays = c.stopAfterFirst ? 1 : 3;
    for (int tray = 1; tray <= trays; ++tray) {
      const std::string prompt =
          "tray " + std::to_string(tray) + " done: Enter for the next tray, q to stop: ";
      ASSERT_TRUE(reader.WaitForText(prompt, kLimitMs)) << reader.Text();
      ASSERT_TRUE(reader.WaitForText(c.totals[tray - 1], kLimitMs)) << reader.Text();
      if (c.stopAfterFirst) {
        const int pid = std::stoi(ReadFile(dir / "gang.pid"));
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        break;
      }
      // After the first tray the file gains a word at 0x1000.
      if (tray == 1) {
        std::string hex = ReadFile(kBlink);
        hex.insert(hex.rfind(":00000001FF"), ":04100000AABBCC00BB\n");
        WriteFile(file, hex);
      }
      const char *answer = tray < 3 ? "\n" : "q\n";
      ASSERT_EQ(write(terminal.MasterFd(), answer, std::strlen(answer)),
                static_cast<ssize_t>(std::strlen(answer)));
    }
    const ProcessResult r = run.Finish(kLimitMs);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.status, c.status) << r.err;
    usleep(100 * 1000);
    const std::string all = reader.Text();
    for (const std::string &totals : c.totals) {
      EXPECT_NE(all.find(totals + "\r\n"), std::string::npos) << totals << "\n" << all;
    }
    EXPECT_EQ(all.find("tray " + std::to_string(trays + 1) + " done"), std::string::npos) << all;
    for (int tray = 1; tray <= 3; ++tray) {
      EXPECT_EQ(std::filesystem::exists(dir / ("out/tray-" + std::to_string(tray) + "/slot-1.out")),
                tray <= trays)
          << tray;
    }
    if (c.stopAfterFirst) {
      EXPECT_NE(r.err.find("hexflash-gang: stopped between trays"), std::string::npos) << r.err;
      continue;
    }
    // Read again once, for tray 2; tray 3 had nothing new. The line is
    // wrapped to the terminal: its indented rest joined back.
    std::string joined = all;
    for (size_t at; (at = joined.find("\r\n    ")) != std::string::npos;) joined.replace(at, 6, " ");
    const std::string changed = file + " changed; the next tray gets it as it is now";
    ASSERT_NE(joined.find(changed), std::string::npos) << all;
    EXPECT_EQ(joined.find(changed, joined.find(changed) + 1), std::string::npos) << all;
    EXPECT_LT(joined.find("tray 1 done"), joined.find(changed));
    EXPECT_LT(joined.find(changed), joined.find("tray 2 done"));
    const std::vector<uint16_t> board = SlotsOf(ReadFile(dir / "mem-1.hex"));
    EXPECT_EQ(board[0x800], 0xBBAA);
    EXPECT_EQ(board[0x801], 0x00CC);
  }
}

// An Enter pressed while tray 1 still runs (its boards not yet swapped) is
// dropped: the q typed at the question answers it, and no second tray runs.
TEST(GangRepeat, AnEnterTypedDuringATrayIsNoAnswer) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ASSERT_TRUE(terminal.SetSize(80, 24));
  const std::string script = "exec \"$1\" --out \"$2\" --repeat p \"$3\" <\"$4\" >\"$4\"";
  ChildSetup setup;
  setup.terminal = terminal.SlavePath();
  TerminalReader reader(terminal);
  ChildProcess run({kSim, "--baud", "9600", "--board", "id=255", "--", "/bin/sh", "-c", script,
                    "sh", kGang, dir / "out", kBlink, terminal.SlavePath()},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}), setup);
  ASSERT_TRUE(reader.WaitForText("slot 1 /dev/pts/", kLimitMs)) << reader.Text();
  ASSERT_EQ(reader.Text().find("tray 1 done"), std::string::npos) << "the tray ended too soon";
  ASSERT_EQ(write(terminal.MasterFd(), "\n", 1), 1);
  ASSERT_TRUE(reader.WaitForText("tray 1 done: Enter for the next tray, q to stop: ", kLimitMs))
      << reader.Text();
  ASSERT_EQ(write(terminal.MasterFd(), "q\n", 2), 2);
  const ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0) << r.err;
  usleep(100 * 1000);
  EXPECT_EQ(reader.Text().find("tray 2 done"), std::string::npos) << reader.Text();
  EXPECT_FALSE(std::filesystem::exists(dir / "out/tray-2"));
}

// Standard input not a terminal: nobody can press Enter, so one tray, as
// without --repeat, and it says so.
TEST(GangRepeat, WithoutATerminalOneTray) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const ProcessResult r =
      ChildProcess({kSim, "--board", "id=255", "--", kGang, "--out", dir / "out", "--repeat", "p",
                    kBlink},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("hexflash-gang: --repeat waits for Enter on a terminal, and standard input "
                       "is none: one tray only\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("trays "), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "out/slot-1.json"));
}

}  // namespace
