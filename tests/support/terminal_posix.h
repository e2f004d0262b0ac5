// A pseudo-terminal for a child to have as its controlling terminal, so a
// test can press Ctrl-C on it: the kernel then signals the terminal's whole
// foreground process group, as a user's keyboard does. POSIX only.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char *name = ptsname(master_);
    if (name != nullptr) slave_ = name;
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  // The path to hand to ChildSetup::terminal; empty when none could be made.
  const std::string &SlavePath() const { return slave_; }
  // What programs write to the terminal arrives here.
  int MasterFd() const { return master_; }
  // The size the terminal reports; its foreground group gets SIGWINCH.
  bool SetSize(int columns, int rows) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    return ioctl(master_, TIOCSWINSZ, &size) == 0;
  }
  // Types the interrupt character (Ctrl-C unless changed).
  bool PressCtrlC() {
    termios mode;
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool got = slave >= 0 && tcgetattr(slave, &mode) == 0;
    if (slave >= 0) close(slave);
    const char key = got ? static_cast<char>(mode.c_cc[VINTR]) : '\x03';
    return write(master_, &key, 1) == 1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};
