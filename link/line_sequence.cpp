#include "link/line_sequence.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "link/adapters/control_lines.h"
#include "base/diagnostics.h"
#include "link/ft_device.h"
#include "link/port_name.h"
#include "link/stop_request.h"

namespace {

const char kSteps[] =
    " (steps: dtr, -dtr, rts, -rts, brk, -brk, a pair such as dtr+rts or dtr+-rts, or a wait in "
    "milliseconds from 0 to 10000)";

std::string Lower(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only blanks and tabs around a step are dropped; one inside a step stays and makes it invalid.
std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool AllDigits(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One of dtr, -dtr, rts, -rts into the step's assert or release bits.
bool TakeLine(const std::string &word, SequenceStep *step) {
  const bool release = !word.empty() && word[0] == '-';
  const std::string name = release ? word.substr(1) : word;
  unsigned line = 0;
  if (name == "dtr") line = kLineDtr;
  if (name == "rts") line = kLineRts;
  if (line == 0) return false;
  // Refuses "dtr+dtr" and "dtr+-dtr" alike, so no line is both asserted and released in one step.
  if (((step->assertLines | step->releaseLines) & line) != 0) return false;  // named twice
  (release ? step->releaseLines : step->assertLines) |= line;
  return true;
}

// Always returns false, so a caller can set the message and fail in one statement.
bool StepFails(size_t number, const std::string &word, const std::string &reason, std::string *why) {
  *why = "step " + std::to_string(number) + " '" + word + "' " + reason;
  return false;
}

bool ParseStep(const std::string &typed, size_t number, SequenceStep *step, std::string *why) {
  const std::string word = Lower(typed);
  // Keeps the user's own spelling for messages, while the tests below use the lower-case copy.
  step->word = typed;
  if (AllDigits(word)) {
    // The length is tested first, so strtoul sees at most five digits and cannot overflow.
    if (word.size() > 5 || std::strtoul(word.c_str(), nullptr, 10) > kMaxSequenceWaitMs)
      return StepFails(number, typed, "is too long a wait (at most 10000 milliseconds)", why);
    step->kind = SequenceStep::Kind::kWait;
    step->waitMs = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
    return true;
  }
  // Caught before the line names are tried, so "-50" is told about waits and not that it is no
  // step.
  if (word.size() > 1 && word[0] == '-' && AllDigits(word.substr(1)))
    return StepFails(number, typed, "is a negative wait (a wait is 0 to 10000 milliseconds)", why);
  if (word == "brk" || word == "-brk") {
    step->kind = SequenceStep::Kind::kBreak;
    step->breakOn = word == "brk";
    return true;
  }
  step->kind = SequenceStep::Kind::kLines;
  // The first '+' splits a pair and a second one is refused. "brk+dtr" fails as well, because
  // TakeLine knows only dtr and rts.
  const size_t plus = word.find('+');
  if (plus == std::string::npos) {
    if (TakeLine(word, step)) return true;
    return StepFails(number, typed, std::string("is not a step") + kSteps, why);
  }
  // A pair: two different lines, each asserted or released.
  if (word.find('+', plus + 1) != std::string::npos || !TakeLine(word.substr(0, plus), step) ||
      !TakeLine(word.substr(plus + 1), step)) {
    return StepFails(number, typed,
                     "is not a pair (a pair is DTR and RTS, each as dtr or -dtr, rts or -rts, "
                     "joined by '+': dtr+rts, dtr+-rts; brk goes alone)",
                     why);
  }
  return true;
}

}  // namespace

const char *SequenceVariable(SequenceWhen when) {
  return when == SequenceWhen::kReset ? "HEXFLASH_RESET" : "HEXFLASH_RESET_AFTER";
}

const char *SequenceText(const FtDevice &link, SequenceWhen when) {
  const std::string &text =
      when == SequenceWhen::kReset ? link.settings.reset : link.settings.resetAfter;
  return text.empty() ? nullptr : text.c_str();
}

// Stops at the first bad step; *steps then holds the ones before it, so use it only after true.
bool ParseSequence(const std::string &text, std::vector<SequenceStep> *steps, std::string *why) {
  steps->clear();
  size_t start = 0;
  for (size_t number = 1;; ++number) {
    const size_t comma = text.find(',', start);
    // Without a further comma the count is npos, which takes the rest of the text. After a final
    // comma start equals the size, which substr allows and answers with an empty string.
    const std::string word = Trim(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (word.empty()) {
      // For "dtr," the second step is empty with no comma after it, so the message names the
      // trailing comma. A text of blanks only fails at number 1 and is told that step 1 is empty.
      if (comma == std::string::npos && number > 1) {
        *why = "ends in a comma (take the last comma away)";
      } else {
        *why = "step " + std::to_string(number) + " is empty (two commas in a row, or a comma first)";
      }
      return false;
    }
    // A new step each time keeps TakeLine from seeing lines named in an earlier one.
    SequenceStep step;
    if (!ParseStep(word, number, &step, why)) return false;
    steps->push_back(step);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool RunSequence(FtDevice *link, SequenceWhen when) {
  const char *text = SequenceText(*link, when);
  if (text == nullptr) return true;
  std::vector<SequenceStep> steps;
  std::string why;
  // Checked before the settings were handed down; only a test hands down a bad one.
  if (!ParseSequence(text, &steps, &why)) {
    Diagnose(LinkPortName(), std::string(SequenceVariable(when)) + "=" + text + ": " + why);
    return false;
  }
  for (size_t k = 0; k < steps.size(); ++k) {
    const SequenceStep &step = steps[k];
    bool done = true;
    switch (step.kind) {
      case SequenceStep::Kind::kWait:
        // A stop ends it at once; the line steps after it still run, so the
        // lines end as the sequence leaves them (the board not held in
        // reset), and the run then ends as interrupted.
        SleepUnlessStopped(step.waitMs);
        break;
      case SequenceStep::Kind::kBreak:
        done = SetLineBreak(link->ftHandle, step.breakOn, &why);
        break;
      case SequenceStep::Kind::kLines:
        done = ChangeControlLines(link->ftHandle, step.assertLines, step.releaseLines, &why);
        break;
    }
    if (!done) {
      Diagnose(LinkPortName(), std::string(SequenceVariable(when)) + " step " +
                                   std::to_string(k + 1) + " of " + std::to_string(steps.size()) +
                                   " '" + step.word + "' failed: " + why);
      return false;
    }
  }
  return true;
}
