// The control-line sequences the user may ask for (LinkSettings::reset and
// resetAfter, from HEXFLASH_RESET and HEXFLASH_RESET_AFTER): the first after
// each adapter's open and port reset, before the greeting; the second when
// the operation ends, before the port closes. Steps, separated by
// commas: dtr, -dtr, rts, -rts (assert, release), brk, -brk (break on,
// off), a pair such as dtr+rts or dtr+-rts (two lines in one change), or a
// wait in milliseconds. Unset or empty: no line is ever touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FtDevice;

enum class SequenceWhen { kReset, kResetAfter };

// The longest wait one step may ask for.
constexpr uint32_t kMaxSequenceWaitMs = 10000;

struct SequenceStep {
  enum class Kind { kLines, kBreak, kWait };
  Kind kind = Kind::kWait;
  unsigned assertLines = 0;   // kLineDtr/kLineRts (link/adapters/control_lines.h)
  unsigned releaseLines = 0;
  bool breakOn = false;
  uint32_t waitMs = 0;
  std::string word;  // as typed, for the diagnostics
};

// "HEXFLASH_RESET" or "HEXFLASH_RESET_AFTER".
const char *SequenceVariable(SequenceWhen when);

// The sequence's text as the link's settings hold it; nullptr when none.
const char *SequenceText(const FtDevice &link, SequenceWhen when);

// False with the reason, naming the step that is wrong, in *why.
bool ParseSequence(const std::string &text, std::vector<SequenceStep> *steps, std::string *why);

// Runs the sequence on the link's open adapter (nothing at all when it is
// unset). False after one line on standard error naming the port, the step
// and why it failed; the link's ftStatus and ErrorText are left as they are.
bool RunSequence(FtDevice *link, SequenceWhen when);
