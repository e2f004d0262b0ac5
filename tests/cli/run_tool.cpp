/*
 * Starts the tool in a child process, collects what it prints and reports how it ended, with
 * helpers for the tests' environments and files. RunTool prepares the argument and environment
 * arrays, forks, then polls both pipes until they close or the time limit passes, and reaps the
 * child last.
 */
#include "tests/cli/run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char **environ;

const std::string kBanner =
    "hexflash " HEXFLASH_VERSION " - program a target board through its resident loader\n";

namespace {

// Far above any run that gets no further than the reader or an empty
// adapter list; a hang shows as killed instead of stalling the suite.
constexpr int kLimitMs = 20000;

// The pointers reach into the strings' own storage, so items must outlive the result and stay
// unchanged; execve needs the null at the end.
std::vector<char *> Pointers(std::vector<std::string> &items) {
  std::vector<char *> out;
  for (std::string &s : items) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::vector<std::string> &env,
                const std::string &cwd, int runAsUid) {
  std::vector<std::string> argv{HEXFLASH_BINARY_DIR "/hexflash"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "HEXFLASH_", 9) != 0) envp.push_back(*e);
  }
  envp.insert(envp.end(), env.begin(), env.end());
  std::vector<char *> argvp = Pointers(argv);
  std::vector<char *> envpp = Pointers(envp);

  ToolRun run;
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the tool; dup2 clears the flag on its
  // copies at 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets the timeout's kill(-pid) reach processes the tool started in it too.
    setpgid(0, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (runAsUid >= 0) {
      const gid_t gid = static_cast<gid_t>(runAsUid);
      // Groups and gid go first: after setuid to an ordinary user the process would lack the
      // privilege to change them.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(runAsUid)) != 0) {
        _exit(126);
      }
    }
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argvp[0], argvp.data(), envpp.data());
    _exit(127);
  }
  // While the parent held a write end, read would not report the end of the stream.
  close(out[1]);
  close(err[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  int streams = 2;
  while (streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.killed = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --streams;
      }
    }
  }
  for (pollfd &f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by SIGKILL gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<std::string> NoAdapters() { return {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS="}; }

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hexflash-cli-XXXXXX").string();
  // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}
