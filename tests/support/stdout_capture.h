// Runs a piece of code and returns what it printed on standard output
// (the capture flushes stdio before reading, so unflushed text counts too).
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Body>
std::string PrintedBy(Body body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}
