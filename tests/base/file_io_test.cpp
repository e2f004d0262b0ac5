// Appending whole lines from many processes at once to a file system that
// keeps filling up: a line that does not fit goes entirely, and never takes
// a piece of another writer's line with it or leaves one of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "tests/support/file_text.h"
#include "tests/support/small_file_system.h"

namespace {

constexpr int kWriters = 16;
constexpr int kLinesEach = 40;
constexpr size_t kLineBytes = 600;
constexpr int kFillerPages = 12;

std::string LineOf(int writer, int line) {
  char head[32];
  std::snprintf(head, sizeof head, "w%02d l%03d ", writer, line);
  std::string text = head;
  text.append(kLineBytes - 1 - text.size(), static_cast<char>('a' + writer));
  return text + "\n";
}

bool IsWholeLine(const std::string &line) {
  if (line.size() != kLineBytes - 1) return false;
  int writer = -1, number = -1;
  if (std::sscanf(line.c_str(), "w%2d l%3d ", &writer, &number) != 2) return false;
  if (writer < 0 || writer >= kWriters || number < 0 || number >= kLinesEach) return false;
  return line + "\n" == LineOf(writer, number);
}

// A 64 KiB tmpfs taken up by filler pages but for the log's first; the
// pages are freed one by one while the writers append, so the file system
// fills up again and again with writers racing for the last bytes.
TEST(AppendWhole, ManyWritersOnANearlyFullFileSystemLeaveOnlyWholeLines) {
  const SmallFileSystem small("64k");
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (" << small.why() << ")";
  const std::string log = small / "runs.log";
  int fullWrites = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unlink(log.c_str());
    std::vector<std::string> fillers;
    for (int k = 0;; ++k) {
      const std::string filler = small / ("filler" + std::to_string(k));
      const int fd = CreateNewFile(filler.c_str());
      ASSERT_GE(fd, 0);
      const std::string page(4096, 'x');
      const bool fits = AppendWhole(fd, page.data(), page.size());
      CloseFile(fd);
      if (!fits) {
        unlink(filler.c_str());
        break;
      }
      fillers.push_back(filler);
    }
    ASSERT_GT(fillers.size(), static_cast<size_t>(kFillerPages));
    // Room for one page of log to begin with.
    unlink(fillers.back().c_str());
    fillers.pop_back();

    int failures[2];
    ASSERT_EQ(pipe(failures), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(failures[0]);
        const int fd = OpenForAppend(log.c_str());
        if (fd < 0) _exit(2);
        for (int n = 0; n < kLinesEach; ++n) {
          const std::string line = LineOf(w, n);
          if (!AppendWhole(fd, line.data(), line.size())) {
            if (errno != ENOSPC) _exit(3);
            (void)!write(failures[1], "x", 1);
          }
        }
        _exit(0);
      }
      writers.push_back(pid);
    }
    close(failures[1]);
    for (int k = 0; k < kFillerPages; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      unlink(fillers.back().c_str());
      fillers.pop_back();
    }
    for (pid_t pid : writers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    char mark;
    while (read(failures[0], &mark, 1) == 1) ++fullWrites;
    close(failures[0]);
    for (const std::string &filler : fillers) unlink(filler.c_str());

    const std::string text = ReadFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string &line : SplitLines(text)) {
      EXPECT_TRUE(IsWholeLine(line)) << line.size() << " bytes: " << line.substr(0, 80);
    }
  }
  EXPECT_GT(fullWrites, 0);
}

}  // namespace
