// The selection and one stage across a process boundary: a child process
// plays the board on the master side of a pseudo-terminal, this process runs
// the real serial backend on the slave side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/adapters/backend.h"
#include "link/ft_device.h"
#include "link/target_select.h"
#include "loader/loader_commands.h"
#include "tests/support/stdout_capture.h"

namespace {

// Exit codes of the board process, so the parent can tell what went wrong.
enum BoardExit { kSawRun = 0, kBadGreeting = 10, kBadCommand = 11, kBadAddress = 12, kSilence = 13 };

// Reads exactly `size` bytes from the master, giving up after 10 s of silence.
bool ReadBytes(int master, uint8_t *out, size_t size) {
  size_t got = 0;
  while (got < size) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(master, out + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool Send(int master, uint8_t byte) { return write(master, &byte, 1) == 1; }

// A board with ID 255: echoes the mode byte, ACKs erase blocks that come in
// order from slot 0, and ends at the run command.
int ServeBoard(int master) {
  uint8_t greeting[2];
  if (!ReadBytes(master, greeting, 2)) return kSilence;
  if (greeting[0] != DEFAULT_ID || greeting[1] != MODE_PROGRAM) return kBadGreeting;
  if (!Send(master, MODE_PROGRAM)) return kSilence;
  uint32_t nextBlock = 0;
  for (;;) {
    uint8_t code;
    if (!ReadBytes(master, &code, 1)) return kSilence;
    if (code == CMD_RUN) return kSawRun;
    if (code != CMD_ERASE) return kBadCommand;
    uint8_t address[2];
    if (!ReadBytes(master, address, 2)) return kSilence;
    if (static_cast<uint32_t>(address[0] | (address[1] << 8)) != nextBlock) return kBadAddress;
    nextBlock += kEraseBlockSlots;
    if (!Send(master, ACK)) return kSilence;
  }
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

  ASSERT_EQ(setenv("HEXFLASH_PORTS", slavePath.c_str(), 1), 0);
  SetActiveBackend(SerialBackend());

  bool found = false, erased = false;
  std::string out = PrintedBy([&] {
    found = ftDevice.Open(DEFAULT_ID, MODE_PROGRAM, DEFAULT_ID);
    if (found) erased = EraseProgram(300);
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
  SetActiveBackend(nullptr);
}

}  // namespace
