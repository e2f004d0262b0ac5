// A table of hexflash command lines, each run as a real process with its
// standard output (after the banner), standard error and status checked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/tool_text.h"

struct ToolCase {
  std::vector<std::string> args;
  std::string out;  // after the banner
  std::string err = "";
  int status = 0;
};

inline void ExpectToolCases(const std::vector<ToolCase> &cases,
                            const std::vector<std::string> &env = NoAdapters()) {
  for (const ToolCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult run = RunTool(c.args, env);
    EXPECT_EQ(run.out, kBanner + c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}
