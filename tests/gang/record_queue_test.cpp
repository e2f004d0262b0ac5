// The queue of records that could not reach their database, in-process:
// where its folder is and who may read it, one file per database whatever
// password the URI holds, and one JSON line per record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gang/record_queue.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(RecordQueue, TheFolderIsTheStateHomesOrUnderHomeAndOnlyTheUsers) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const struct {
    const char *name;
    std::string stateHome, home, folder;
  } cases[] = {
      {"an absolute XDG_STATE_HOME", dir / "state", dir / "home", dir / "state/hexflash"},
      {"a relative one is not used", "state", dir / "home", dir / "home/.local/state/hexflash"},
      {"none", "", dir / "other", dir / "other/.local/state/hexflash"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder, why;
    ASSERT_TRUE(MakeQueueFolder(c.stateHome, c.home, &folder, &why)) << why;
    EXPECT_EQ(folder, c.folder);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);  // records name hosts, ports and errors
  }
  std::string folder, why;
  EXPECT_FALSE(MakeQueueFolder("", "", &folder, &why));
  EXPECT_EQ(why, "no folder for the queue of unsent records: XDG_STATE_HOME and HOME are unset");
  WriteFile(dir / "file", "");
  EXPECT_FALSE(MakeQueueFolder(dir / "file", "", &folder, &why));
  EXPECT_EQ(why.rfind("cannot make " + dir / "file/hexflash for the queue of unsent records: ", 0), 0u)
      << why;
}

TEST(RecordQueue, OneFilePerDatabaseAndOneLinePerRecord) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const RecordQueue queue = QueueFor(dir.path(), "postgresql://station:Sesame@db/runs");
  // Another password for the same database: the same queue.
  EXPECT_EQ(QueueFor(dir.path(), "postgresql://station:other@db/runs").path, queue.path);
  EXPECT_NE(QueueFor(dir.path(), "postgresql://station@db/other").path, queue.path);
  EXPECT_EQ(queue.path.rfind(dir / "queue-", 0), 0u) << queue.path;
  EXPECT_EQ(queue.database, "postgresql://station@db/runs");
  std::string why;
  ASSERT_TRUE(QueueRecord(queue, "{\"slot\":1}\n", &why)) << why;
  ASSERT_TRUE(QueueRecord(queue, "{\"slot\":2}", &why)) << why;
  const std::string host = "\"host\":\"" + queue.host + "\"";
  EXPECT_EQ(ReadFile(queue.path),
            "{\"database\":\"postgresql://station@db/runs\"," + host + ",\"record\":{\"slot\":1}}\n"
            "{\"database\":\"postgresql://station@db/runs\"," + host + ",\"record\":{\"slot\":2}}\n");
}

}  // namespace
