// The selection and one stage across a process boundary: a child process
// runs the simulated board on the master side of a pseudo-terminal, this
// process runs the real serial backend on the slave side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/stage_marks.h"
#include "link/adapters/backend.h"
#include "link/ft_device.h"
#include "link/link_settings.h"
#include "link/target_select.h"
#include "loader/loader_commands.h"
#include "tests/support/board_behind_port.h"
#include "tests/support/stdout_capture.h"

namespace {

// Exit codes of the board process, so the parent can tell what went wrong.
enum BoardExit { kSawRun = 0, kWrongCommands = 11, kStrayBytes = 12, kSilence = 13 };

// The simulated board with ID 255 on the master side, until the run
// command; then its log must show the erase blocks in order from slot 0.
int ServeBoard(int master) {
  std::unique_ptr<Board> board = MakeBoard("");
  while (!board->Stats().runReceived) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return kSilence;
    uint8_t in[64];
    ssize_t n = read(master, in, sizeof in);
    if (n <= 0) return kSilence;
    std::vector<uint8_t> replies;
    board->Receive(in, static_cast<size_t>(n), &replies);
    if (!replies.empty() &&
        write(master, replies.data(), replies.size()) != static_cast<ssize_t>(replies.size())) {
      return kSilence;
    }
  }
  const std::vector<BoardCommand> &log = board->Commands();
  if (log.size() != 6 || log.back().op != BoardCommand::Op::Run) return kWrongCommands;
  for (uint32_t k = 0; k + 1 < log.size(); ++k) {
    if (log[k].op != BoardCommand::Op::Erase || log[k].address != 64 * k) return kWrongCommands;
  }
  return board->Stats().strayBytes == 0 ? kSawRun : kStrayBytes;
}

TEST(PtyLink, SelectionAndEraseReachABoardProcess) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slavePath = ptsname(master);
  // Held by the board process too: without an open slave the master reads EIO.
  int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  pid_t board = fork();
  ASSERT_GE(board, 0);
  if (board == 0) _exit(ServeBoard(master));
  close(master);

  LinkSettings link;
  link.backend = "serial";
  link.portsListed = true;
  link.ports = {slavePath};
  UseLinkSettings(link);

  StageMarks marks;
  bool found = false, erased = false;
  std::string out = PrintedBy([&] {
    found = ftDevice.Open(DEFAULT_ID, MODE_PROGRAM, DEFAULT_ID);
    if (found) erased = EraseProgram(300, marks);
  });
  EXPECT_TRUE(found);
  EXPECT_TRUE(erased);
  EXPECT_STREQ(ftDevice.ErrorText, "");
  EXPECT_EQ(out, "OK\n***** ");

  if (ftDevice.ftHandle != nullptr) {
    RunProgram();
    ftDevice.Close();
  }
  int status = 0;
  ASSERT_EQ(waitpid(board, &status, 0), board);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kSawRun);
  close(slave);
  UseLinkSettings(LinkSettings());
  SetActiveBackend(nullptr);
}

}  // namespace
