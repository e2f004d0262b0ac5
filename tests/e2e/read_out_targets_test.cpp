// hexflash --read onto what is not a plain file of the user's own: links
// planted in a shared folder, open descriptors, fifos, hard links, a file of
// another owner, a long name, an empty one. The board is hexflash-sim's,
// with the tool (or a shell line) run under it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLimitMs = 30000;
constexpr int kNobody = 65534;
const std::string kTool = HEXFLASH_BINARY_DIR "/hexflash";
const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";
const std::string kLinked = "a symbolic link in a shared folder that belongs to neither you nor "
                            "the folder's owner (not followed)";

// The first row of a board loaded with blink.hex, under hexflash-sim.
ProcessResult UnderBoard(const std::vector<std::string> &command, const std::string &blink = kBlink,
                         const ChildSetup &setup = ChildSetup(), const std::string &sim = kSim) {
  std::vector<std::string> argv = {sim, "--board", "load=" + blink, "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_READ_SLOTS=128"}),
                      setup)
      .Finish(kLimitMs);
}

ProcessResult ReadUnderBoard(const std::string &file) { return UnderBoard({kTool, "--read", file}); }

// What --read writes into a plain new file, to compare the others with.
std::string PlainReadOut(const TempDir &dir) {
  const std::string plain = dir / "plain.hex";
  const ProcessResult r = ReadUnderBoard(plain);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string text = ReadFile(plain);
  EXPECT_NE(text.find(":10"), std::string::npos) << text;
  return text;
}

// A folder like /tmp (sticky, anyone may write) holding another user's link.
struct PlantedLink {
  const char *name;
  const char *link;     // in the shared folder, owned by nobody
  const char *aimedAt;  // in the private folder
  const char *readOut;  // the path given to --read, in the shared folder
  const char *spoilt;   // the file that must stay as it was
};

const PlantedLink kPlanted[] = {
    {"LastPart", "backup.hex", "notes.txt", "backup.hex", "notes.txt"},
    {"FolderInTheMiddle", "sub", "", "sub/notes.txt", "notes.txt"},
};

// Refused before any adapter is opened (there is none here: a late refusal
// would be a selection failure), the target untouched, never a wait.
TEST(ReadOutRefused, BeforeAnyAdapterWithItsReason) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string name;
    std::string path;
    std::string err;
  };
  std::vector<Case> cases = {{"empty", "", "hexflash: --read: an empty file name\n"}};
  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"fifo with no reader", fifo, "hexflash: " + fifo + ": a fifo that no program is reading\n"});
  // Refused by its mode for root too, whom the system lets write anything.
  // "file/" and "file/." ask for a folder: the file of that name is not it.
  const std::string plain = dir / "plain.hex";
  WriteFile(plain, "plain\n");
  cases.push_back({"trailing slash", plain + "/", "hexflash: " + plain + "/: Not a directory\n"});
  cases.push_back({"dot after a file", plain + "/.", "hexflash: " + plain + "/.: Not a directory\n"});
  const std::string readOnly = dir / "kept.hex";
  WriteFile(readOnly, "kept\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  cases.push_back({"read-only file", readOnly, "hexflash: " + readOnly + ": Permission denied\n"});
  const std::string shared = dir / "shared";
  const std::string mine = dir / "private";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  WriteFile(mine + "/notes.txt", "private notes\n");
  if (geteuid() == 0) {
    for (const PlantedLink &p : kPlanted) {
      const std::string link = shared + "/" + p.link;
      ASSERT_EQ(symlink((mine + "/" + p.aimedAt).c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
      const std::string path = shared + "/" + p.readOut;
      cases.push_back({p.name, path, "hexflash: " + path + ": " + kLinked + "\n"});
    }
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = ChildProcess({kTool, "--read", c.path},
                                         CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS="}))
                                .Finish(kLimitMs);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.out, kBanner + "Error:unable to write " + c.path + "\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(ReadFile(readOnly), "kept\n");
  EXPECT_EQ(ReadFile(plain), "plain\n");
  EXPECT_EQ(ReadFile(mine + "/notes.txt"), "private notes\n");
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(mine)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
}

// The same links when the folder is not shared, or the link is the user's
// or the folder owner's: followed, and the file they name replaced.
TEST(ReadOutLinks, FollowedWhereTheSystemWouldFollowThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the links to another user";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string expected = PlainReadOut(dir);
  const struct {
    const char *name;
    mode_t folderMode;
    int folderOwner;
    int linkOwner;
  } cases[] = {
      {"someone else's link in a folder not shared", 0755, 0, kNobody},
      {"the user's own link in a shared folder", 01777, kNobody, 0},
      {"the folder owner's link in a shared folder", 01777, kNobody, kNobody},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / ("folder" + std::to_string(k));
    const std::string target = dir / ("target" + std::to_string(k++) + ".hex");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    WriteFile(target, "old\n");
    const std::string link = folder + "/out.hex";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    const ProcessResult r = ReadUnderBoard(link);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A path naming an open descriptor writes through that descriptor, where
// the shell pointed it: appended after what was there and the banner.
TEST(ReadOutInPlace, OpenDescriptorsAppendWhereTheShellPointedThem) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string expected = PlainReadOut(dir);
  const std::string log = dir / "bench.log";
  for (const std::string path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/stderr"}) {
    SCOPED_TRACE(path);
    WriteFile(log, "earlier\n");
    const std::string to = path == "/dev/stderr" ? " 2>>" : " >>";
    const ProcessResult r =
        UnderBoard({"/bin/sh", "-c", "'" + kTool + "' --read " + path + to + "'" + log + "'"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    if (path != "/dev/stderr") {
      EXPECT_EQ(text.find(kBanner), 8u) << text;
      EXPECT_NE(text.find("Read 128 slots into " + path + "\n"), std::string::npos) << text;
    }
  }

  // Another process's descriptor is that process's file, never this run's
  // own descriptor of the same number.
  WriteFile(log, "earlier\n");
  ChildProcess holder({"/bin/sh", "-c", "exec sleep 60 >>'" + log + "'"}, CleanEnvironment({}));
  const std::string theirs = "/proc/" + std::to_string(holder.pid()) + "/fd/1";
  std::error_code error;
  for (int k = 0; k < 300 && fs::read_symlink(theirs, error) != fs::path(log); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(fs::read_symlink(theirs, error), fs::path(log));
  const ProcessResult r = ReadUnderBoard(theirs);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(ReadFile(log), "earlier\n" + expected);
  EXPECT_EQ(r.out.find(":10"), std::string::npos) << r.out;
  holder.Signal(SIGTERM);
  holder.Finish(kLimitMs);
}

// A fifo with a reader gets the read-out; a hard-linked file is written in
// place, so every name sees it; a 250-character name still gets its
// temporary file; a file's owner, group and mode stay.
TEST(ReadOutInPlace, FifoHardLinkLongNameAndOwnerKept) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string expected = PlainReadOut(dir);

  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildProcess reader({"/bin/sh", "-c", "cat '" + fifo + "'"}, CleanEnvironment({}));
  // The reader opens its end first; until then the read would be refused.
  const std::string wait = "sleep 0.3; exec '" + kTool + "' --read '" + fifo + "'";
  ProcessResult r = UnderBoard({"/bin/sh", "-c", wait});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(reader.Finish(kLimitMs).out, expected);

  // Over a shorter old text and a longer one, whose tail must not stay.
  const std::string one = dir / "one.hex";
  const std::string two = dir / "two.hex";
  for (const std::string &old : {std::string("old\n"), std::string(2 * expected.size(), '#') + "\n"}) {
    SCOPED_TRACE(old.size());
    fs::remove(two);
    WriteFile(one, old);
    ASSERT_EQ(link(one.c_str(), two.c_str()), 0);
    r = ReadUnderBoard(one);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err.find("hexflash: "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(one), expected);
    EXPECT_EQ(ReadFile(two), expected);
    EXPECT_EQ(fs::hard_link_count(one), 2u);
  }

  const std::string longName = dir / (std::string(246, 'n') + ".hex");
  r = ReadUnderBoard(longName);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(ReadFile(longName), expected);

  if (geteuid() == 0) {
    const std::string theirs = dir / "theirs.hex";
    WriteFile(theirs, "old\n");
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    r = ReadUnderBoard(theirs);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(ReadFile(theirs), expected);
    struct stat st;
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> known = {"one.hex", "out.fifo", "plain.hex", "two.hex",
                                    fs::path(longName).filename()};
  if (geteuid() == 0) known.push_back("theirs.hex");
  std::sort(known.begin(), known.end());
  EXPECT_EQ(names, known);
}

// A fifo whose reader holds it open but never reads: the read-out fills
// the pipe and waits, and a stop signal ends that wait at once.
TEST(ReadOutInPlace, AStalledFifoGivesWayToAStop) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildProcess holder({"/bin/sh", "-c", "exec sleep 60 3<'" + fifo + "'"}, CleanEnvironment({}));
  // large.hex read out whole is more than a pipe holds.
  ChildProcess run({kSim, "--board", "load=" HEXFLASH_SOURCE_DIR "/examples/large.hex", "--", "/bin/sh",
                    "-c", "sleep 0.3; exec '" + kTool + "' --read '" + fifo + "'"},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}));
  std::string soFar;
  ASSERT_TRUE(run.WaitForOutput("Reading program memory ", &soFar, kLimitMs)) << soFar;
  ASSERT_TRUE(run.WaitForOutput("* OK\n", &soFar, kLimitMs)) << soFar;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Signal(SIGINT);  // the simulator passes it on
  const ProcessResult r = run.Finish(5000);
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 0);
  const std::string failure = " OK\nError:unable to write " + fifo + "\n";
  ASSERT_GE(r.out.size(), failure.size());
  EXPECT_EQ(r.out.substr(r.out.size() - failure.size()), failure);
  EXPECT_NE(r.err.find("hexflash: " + fifo + ": interrupted\n"), std::string::npos) << r.err;
  holder.Signal(SIGTERM);
  holder.Finish(kLimitMs);
}

// A user who may write a file but cannot give a new one its owner: written
// in place, its owner kept, and standard error says so.
TEST(ReadOutInPlace, AnOwnerThatCannotBeKeptIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string expected = PlainReadOut(dir);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  // The build folder may sit below one "nobody" cannot enter: copies here.
  const std::string tool = dir / "hexflash";
  const std::string sim = dir / "hexflash-sim";
  const std::string blink = dir / "blink.hex";
  fs::copy_file(kTool, tool);
  fs::copy_file(kSim, sim);
  WriteFile(blink, ReadFile(kBlink));
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sim.c_str(), 0755), 0);
  ASSERT_EQ(chmod(blink.c_str(), 0644), 0);
  // Longer than the read-out: in place, its old tail must go.
  const std::string roots = dir / "roots.hex";
  WriteFile(roots, std::string(2 * expected.size(), '#') + "\n");
  ASSERT_EQ(chmod(roots.c_str(), 0666), 0);
  ChildSetup setup;
  setup.runAsUid = kNobody;
  setup.cwd = "/";
  const ProcessResult r = UnderBoard({tool, "--read", roots}, blink, setup, sim);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("hexflash: " + roots +
                       ": its owner 0:0 cannot be given to a new file by this user: written in "
                       "place, so a failed write leaves it incomplete\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(roots), expected);
  struct stat st;
  ASSERT_EQ(stat(roots.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

}  // namespace
