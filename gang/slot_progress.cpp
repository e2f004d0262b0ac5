/*
 * Follows a slot's output byte by byte, noting the stage, its progress marks and the first error
 * line. What must last between calls is kept in SlotProgress, so a label split over two reads is
 * still recognised.
 */
#include "gang/slot_progress.h"

#include <cstring>

namespace {

// hexflash's stage labels, as it prints them.
struct Label {
  const char *text;
  const char *stage;
};
const Label kLabels[] = {
    {"Open target file ", "file"},         {"Open target device:ID ", "select"},
    {"Erasing program memory ", "erase"},  {"Writing new program ", "write"},
    {"Reading program memory ", "read"},   {"Verifying program code ", "verify"},
    {"Run new program!", "run"},
};

bool EndsWith(const std::string &text, const char *tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

void FeedProgress(SlotProgress *p, const char *bytes, size_t count,
                  std::vector<std::string> *entered) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      // Text before "Error:" is cut off, and a line counts only once its newline arrives.
      const size_t at = p->line.find("Error:");
      if (p->errorLine.empty() && at != std::string::npos) p->errorLine = p->line.substr(at);
      p->line.clear();
      continue;
    }
    p->line.push_back(c);
    if (c == '*' && p->line.find("Error:") == std::string::npos) ++p->marks;
    for (const Label &label : kLabels) {
      // Tested after each byte, so a stage begins at its label's last character, before the line
      // is complete.
      if (EndsWith(p->line, label.text)) {
        p->stage = label.stage;
        p->marks = 0;
        entered->push_back(label.stage);
      }
    }
  }
}
