// What reaches standard output's descriptor at once and what waits for the
// next flush: a label, mark or failure line held in the buffer would leave
// the user looking at a stalled line while the board works.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "base/console.h"
#include "tests/support/stdout_pipe.h"

namespace {

struct FlushCase {
  const char *name;
  void (*print)();
  const char *atOnce;      // on the descriptor before anything else is flushed
  const char *afterFlush;  // all of it once stdout is flushed
};

const FlushCase kFlushCases[] = {
    {"SayFlushes", [] { Say("Erasing program memory "); }, "Erasing program memory ",
     "Erasing program memory "},
    {"SayfFlushes", [] { Sayf("Open target device:ID %d ", 255); }, "Open target device:ID 255 ",
     "Open target device:ID 255 "},
    {"MarkFlushes", [] { Mark(); }, "*", "*"},
    {"MarkUnitOnlyOnAMultipleOfTheStep",
     [] {
       for (uint32_t unit = 1; unit <= 7; ++unit) MarkUnit(unit, 3);
     },
     "**", "**"},
    {"FailLineFlushes", [] { FailLine("Error: ", "Time-out in getb\n"); },
     "Error: Time-out in getb\n\n", "Error: Time-out in getb\n\n"},
    // The selection's child label waits for the driver's next line.
    {"PrintWaitsForAFlush", [] { Print("Open child device:ID %d ", 9); }, "",
     "Open child device:ID 9 "},
};

void PrintTo(const FlushCase &c, std::ostream *os) { *os << c.name; }

class Flushing : public testing::TestWithParam<FlushCase> {};

// Checked once the pipe is gone, so a failure's report reaches the screen.
// Under ctest standard output is a pipe and only a flush lets text through;
// on a terminal a line break does too, so there the failure line's case
// cannot fail.
TEST_P(Flushing, ReachesTheDescriptorWhenItShould) {
  const FlushCase &c = GetParam();
  std::string atOnce, all;
  {
    StdoutPipe pipe;
    c.print();
    atOnce = pipe.Written();
    std::fflush(stdout);
    all = atOnce + pipe.Written();
  }
  EXPECT_EQ(atOnce, c.atOnce);
  EXPECT_EQ(all, c.afterFlush);
}

INSTANTIATE_TEST_SUITE_P(Console, Flushing, testing::ValuesIn(kFlushCases),
                         [](const testing::TestParamInfo<FlushCase> &info) {
                           return std::string(info.param.name);
                         });

std::string recorded;
void Record(const char *text) { recorded += text; }

// The run log takes the failure line's text without its prefix; nothing is
// handed on while no recorder is set.
TEST(FailLine, HandsTheTextToTheRecorder) {
  std::string out;
  recorded.clear();
  {
    StdoutPipe pipe;
    FailLine("Error:", "not kept");
    SetFailLineRecorder(Record);
    FailLine("\nError:", "code miss match in address 0005");
    SetFailLineRecorder(nullptr);
    out = pipe.Written();
  }
  EXPECT_EQ(recorded, "code miss match in address 0005");
  EXPECT_EQ(out, "Error:not kept\n\nError:code miss match in address 0005\n");
}

}  // namespace
