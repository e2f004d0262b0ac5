// A pseudo-terminal for a child to have as its controlling terminal, so a
// test can press Ctrl-C on it (the kernel then signals the terminal's whole
// foreground process group, as a user's keyboard does), answer a prompt,
// and read what was drawn. POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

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
  TerminalReader(const TerminalReader &) = delete;
  TerminalReader &operator=(const TerminalReader &) = delete;

  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // Until the text holds `what` `times` times; false once limitMs have
  // passed (a bound that only catches a hang).
  bool WaitForText(const std::string &what, int limitMs, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      const std::string text = Text();
      int found = 0;
      for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++found;
      }
      if (found >= times) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
