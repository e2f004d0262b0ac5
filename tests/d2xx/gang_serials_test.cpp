// hexflash-gang on the d2xx backend outside Windows: a slot is an adapter's
// serial number there too, handed to each hexflash as HEXFLASH_SERIAL, so
// every slot programs its own board and never the first adapter in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kLimitMs = 20000;
const std::string kSmall = HEXFLASH_SOURCE_DIR "/tests/d2xx/small.hex";

struct Case {
  const char *name;
  std::vector<std::string> ports;  // --port values
  int status;
  std::vector<std::string> rows;   // the start of each slot's row in the final table
  std::vector<const char *> serials;  // each slot's record: the adapter it opened (nullptr: none)
};

TEST(GangOnD2xx, EachSlotOpensTheAdapterWithItsSerialNumber) {
  const Case cases[] = {
      // Not the list's order, so the first adapter in its place shows.
      {"named", {"SB", "SA"}, 0, {"slot 1 SB PASS", "slot 2 SA PASS"}, {"SB", "SA"}},
      // No such adapter: that slot fails, whatever else is attached.
      {"missing", {"SC", "SA"}, 1, {"slot 1 SC FAIL", "slot 2 SA PASS"}, {nullptr, "SA"}},
      // No --port: the serial numbers of the adapters hexflash would find.
      {"listed", {}, 0, {"slot 1 SA PASS", "slot 2 SB PASS"}, {"SA", "SB"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash-gang"};
    for (const std::string &port : c.ports) {
      argv.push_back("--port");
      argv.push_back(port);
    }
    for (const std::string &word : {std::string("--out"), std::string(dir / "out"),
                                    std::string("p"), kSmall}) {
      argv.push_back(word);
    }
    // A HEXFLASH_PORT of the gang's own reaches no slot: the d2xx backend
    // has no paths.
    const std::vector<std::string> env = {
        "HEXFLASH_LINK=d2xx", std::string("HEXFLASH_D2XX_LIBRARY=") + HEXFLASH_STUB_LIBRARY,
        "HEXFLASH_STUB_BOARDS=serial=SA;serial=SB", "HEXFLASH_PORT=/dev/null"};
    const ProcessResult r = ChildProcess(argv, CleanEnvironment(env)).Finish(kLimitMs);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string table = r.out.substr(r.out.rfind("\n\n") + 2);
    const std::vector<std::string> lines = SplitLines(table);
    ASSERT_EQ(lines.size(), c.rows.size() + 1) << r.out;
    for (size_t k = 0; k < c.rows.size(); ++k) {
      EXPECT_EQ(lines[k].rfind(c.rows[k], 0), 0u) << lines[k];
      const nlohmann::json record = nlohmann::json::parse(
          ReadFile(std::filesystem::path(dir / "out") / ("slot-" + std::to_string(k + 1) + ".json")));
      if (c.serials[k] == nullptr) {
        EXPECT_TRUE(record["serial"].is_null()) << record.dump();
      } else {
        EXPECT_EQ(record["serial"], c.serials[k]) << record.dump();
      }
    }
  }
}

// An adapter without a serial number gets no slot: an empty HEXFLASH_SERIAL
// names none, so its run would open whichever adapter came first. The gang
// says which adapter it left out and why, and goes on with the others.
TEST(GangOnD2xx, AnAdapterWithoutASerialNumberGetsNoSlot) {
  struct Blank {
    const char *name;
    const char *boards;
    int status;
    std::vector<std::string> rows;
    const char *skipped;  // the adapter as the line names it
  };
  const Blank cases[] = {
      // Alone: nothing to program, as with no adapter at all.
      {"alone", "noserial", 2, {}, "d2xx:0 (hexflash stand-in board 1)"},
      // Ahead of one with a number: only that one gets a slot.
      {"first", "noserial;serial=SA", 0, {"slot 1 SA PASS"}, "d2xx:0 (hexflash stand-in board 1)"},
  };
  for (const Blank &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::string> env = {
        "HEXFLASH_LINK=d2xx", std::string("HEXFLASH_D2XX_LIBRARY=") + HEXFLASH_STUB_LIBRARY,
        std::string("HEXFLASH_STUB_BOARDS=") + c.boards};
    const ProcessResult r = ChildProcess({HEXFLASH_BINARY_DIR "/hexflash-gang", "--out", dir / "out",
                                          "p", kSmall},
                                         CleanEnvironment(env))
                                .Finish(kLimitMs);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("hexflash-gang: adapter ") + c.skipped +
                         " has no serial number: no slot for it, as each slot opens its adapter "
                         "by serial number (write one with FTDI's FT_PROG, or program that board "
                         "alone with hexflash)\n"),
              std::string::npos)
        << r.err;
    if (c.rows.empty()) {
      EXPECT_NE(r.err.find("hexflash-gang: no adapters with a serial number found (give --port "
                           "SERIAL)\n"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir / "out") / "slot-1.json"));
      continue;
    }
    const std::vector<std::string> lines = SplitLines(r.out.substr(r.out.rfind("\n\n") + 2));
    ASSERT_EQ(lines.size(), c.rows.size() + 1) << r.out;
    for (size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(lines[k].rfind(c.rows[k], 0), 0u) << lines[k];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir / "out") /
                                         ("slot-" + std::to_string(c.rows.size() + 1) + ".json")));
  }
}

}  // namespace
