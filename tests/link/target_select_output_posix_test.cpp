// What the selection flushes, seen through a pipe on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link/ft_device.h"
#include "link/target_select.h"
#include "tests/support/scripted_adapter.h"
#include "tests/support/stdout_pipe.h"

namespace {

// The selection flushes neither its "OK" nor the child label: both go out
// with the driver's next line.
TEST(SelectionOutput, WaitsForTheDriversNextFlush) {
  if (StdoutIsTerminal()) GTEST_SKIP() << "standard output is a terminal: run under ctest";
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  bus.ports[0].replies = {0x1F, 0x1E};
  bool found = false;
  std::string atOnce, later;
  {
    StdoutPipe pipe;
    found = ftDevice.Open(255, MODE_CHILD, 9);
    atOnce = pipe.Written();
    std::fflush(stdout);
    later = pipe.Written();
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(atOnce, "");
  EXPECT_EQ(later, "OK\nOpen child device:ID 9 ");
}

}  // namespace
