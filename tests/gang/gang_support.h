// What the gang tests share: the boards behind hexflash-sim, the gang run
// under it, and the final table parsed back.
#pragma once

#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

inline constexpr int kLimitMs = 30000;  // far above the slowest case (one 5 s time-out)
inline const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";
inline const std::string kGang = HEXFLASH_BINARY_DIR "/hexflash-gang";
inline const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";

inline std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Board K's port from the simulator's summary lines
// ("hexflash-sim: board K (id N) on PORT: ...").
inline std::map<int, std::string> BoardPorts(const std::string &summary) {
  std::map<int, std::string> ports;
  for (const std::string &line : SplitLines(summary)) {
    const std::vector<std::string> w = Words(line);
    if (w.size() > 6 && w[0] == "hexflash-sim:" && w[1] == "board" && w[5] == "on") {
      ports[std::stoi(w[2])] = w[6].substr(0, w[6].size() - 1);
    }
  }
  return ports;
}

struct Result {
  std::string port;
  std::string verdict;  // PASS or FAIL
  std::string rest;     // the error line, or empty
};

inline bool IsSeconds(const std::string &word) {
  const size_t dot = word.find('.');
  if (dot == std::string::npos || dot == 0 || word.size() - dot != 3) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (i != dot && (word[i] < '0' || word[i] > '9')) return false;
  }
  return true;
}

// The final table after the empty line: "slot K PORT PASS|FAIL SECONDS
// [error line]" for K = 1, 2, ..., then the total as the last line.
inline bool ParseTable(const std::string &out, std::vector<Result> *results, std::string *total) {
  const std::vector<std::string> lines = SplitLines(out);
  size_t k = 0;
  while (k < lines.size() && !lines[k].empty()) ++k;
  for (++k; k < lines.size() && lines[k].rfind("slot ", 0) == 0; ++k) {
    const std::vector<std::string> w = Words(lines[k]);
    const std::string head = "slot " + std::to_string(results->size() + 1) + " ";
    if (w.size() < 5 || lines[k].rfind(head, 0) != 0 || (w[3] != "PASS" && w[3] != "FAIL") ||
        !IsSeconds(w[4])) {
      return false;
    }
    // The error line keeps its own spacing, a trailing space included.
    const size_t after = lines[k].find(" " + w[4]) + 1 + w[4].size();
    const std::string rest = after < lines[k].size() ? lines[k].substr(after + 1) : "";
    results->push_back({w[2], w[3], rest});
  }
  if (k + 1 != lines.size()) return false;
  *total = lines[k];
  return true;
}

inline std::vector<std::string> Boards(int count, int faulty, const std::string &fault) {
  std::vector<std::string> options;
  for (int k = 1; k <= count; ++k) {
    options.push_back("--board");
    options.push_back(k == faulty ? fault : "id=255");
  }
  return options;
}

// The labels of a whole run as a shell script prints them.
inline std::string WholeRunOutput() {
  return "echo 'Open target file f OK! '\necho 'Open target device:ID 255 OK'\n"
         "echo 'Erasing program memory * OK'\necho 'Writing new program * OK'\n"
         "echo 'Reading program memory * OK'\necho 'Verifying program code * OK'\n"
         "echo 'Programming succeeded'\necho 'Run new program!'\n";
}

// One board programmed with the file by hexflash alone: its whole output and
// the memory it is left with.
struct Reference {
  std::string out;
  std::string memory;
};

inline Reference ProgramOneBoard(const TempDir &dir, const std::string &file) {
  ProcessResult r = ChildProcess({kSim, "--dump", dir / "ref.hex", "--",
                                  HEXFLASH_BINARY_DIR "/hexflash", "p", file},
                                 CleanEnvironment({"HEXFLASH_LINK=serial"}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 1) << r.out;
  return {r.out, ReadFile(dir / "ref.hex")};
}

inline ProcessResult RunGang(const TempDir &dir, const std::vector<std::string> &boards,
                      const std::vector<std::string> &gangArgs) {
  std::vector<std::string> argv = {kSim, "--dump", dir / "mem.hex"};
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / "out", "--log", dir / "runs.log"});
  argv.insert(argv.end(), gangArgs.begin(), gangArgs.end());
  return ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial"})).Finish(kLimitMs);
}

// Boards served by hexflash-sim --serve, for a gang started apart from it.
class ServedBoards {
 public:
  ServedBoards(int count, const std::vector<std::string> &options) {
    std::vector<std::string> argv = {kSim, "--serve"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> boards = Boards(count, 0, "");
    argv.insert(argv.end(), boards.begin(), boards.end());
    sim_ = std::make_unique<ChildProcess>(argv, CleanEnvironment({}));
    std::string line;
    for (int k = 0; k < count && sim_->ReadLine(&line, kLimitMs); ++k) {
      // "board K: PORT"
      const size_t at = line.find('/');
      if (line.rfind("board ", 0) == 0) ports_.push_back(line.substr(at, line.size() - at - 1));
    }
    sim_->ReadLine(&line, kLimitMs);  // the HEXFLASH_PORTS= line
  }
  ~ServedBoards() {
    sim_->Signal(SIGTERM);
    sim_->Finish(kLimitMs);
  }
  const std::vector<std::string> &ports() const { return ports_; }
  std::string List(const std::string &separator) const {
    std::string list;
    for (const std::string &port : ports_) list += (list.empty() ? "" : separator) + port;
    return list;
  }

 private:
  std::unique_ptr<ChildProcess> sim_;
  std::vector<std::string> ports_;
};
