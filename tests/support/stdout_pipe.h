// Standard output's descriptor on a pipe while the object lives. stdio's
// buffer is left as it is, so when the test's own output goes to a pipe or a
// file (as under ctest, and as hexflash-gang reads the tool), Written() shows
// only what the code flushed. POSIX only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// On a terminal stdio buffers by line, so every line break goes out at once
// and a missing flush cannot show; stdio fixes the mode at the first output.
inline bool StdoutIsTerminal() { return isatty(1) != 0; }

class StdoutPipe {
 public:
  StdoutPipe() {
    std::fflush(stdout);
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    saved_ = dup(1);
    dup2(fds_[1], 1);
  }
  ~StdoutPipe() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  StdoutPipe(const StdoutPipe &) = delete;
  StdoutPipe &operator=(const StdoutPipe &) = delete;

  // What reached the descriptor since the last call.
  std::string Written() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};
