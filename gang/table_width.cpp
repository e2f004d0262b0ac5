/*
 * Fits lines to a terminal by measuring each without its port and giving the port what room is
 * left. LiveLines and TableLines both measure against columns - 1, switch all slots to ShortPorts
 * names when one is too wide, then cut with Tail. LiveLines holds every slot to one port width and
 * one line; TableLines cuts each row by itself and wraps its reason with WrapAtWords, which
 * FitLines uses for plain text.
 */
#include "gang/table_width.h"

#include <algorithm>

namespace {

constexpr size_t kIndent = 4;

// The last `parts` path parts of port (the whole port when it has fewer).
std::string LastParts(const std::string &port, size_t parts) {
  size_t at = port.size();
  for (size_t k = 0; k < parts; ++k) {
    // At 0 there is nothing left to search, and at - 1 would wrap around. /dev/ttyUSB0 gives
    // ttyUSB0 for one part, dev/ttyUSB0 for two and the whole port for three.
    const size_t slash = at == 0 ? std::string::npos : port.find_last_of("/\\", at - 1);
    if (slash == std::string::npos) return port;
    at = slash;
  }
  return port.substr(at + 1);
}

bool AllDigits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The slot shown under another name for its port, in its reason too.
void NamePort(SlotView *slot, const std::string &name) {
  // An empty port would match at every position, and stepping past the new name keeps the search
  // moving when it equals the old one. The old port is what is searched for, so it is overwritten
  // last.
  for (size_t at = 0; !slot->port.empty() &&
                      (at = slot->failure.find(slot->port, at)) != std::string::npos;) {
    slot->failure.replace(at, slot->port.size(), name);
    at += name.size();
  }
  slot->port = name;
}

}  // namespace

std::string Tail(const std::string &port, size_t room) {
  if (port.size() <= room) return port;
  // Two dots would fill this room and leave nothing of the name. With room 8, /dev/ttyUSB0 becomes
  // ..tyUSB0.
  if (room <= 2) return port.substr(port.size() - room);
  return ".." + port.substr(port.size() - (room - 2));
}

std::vector<std::string> ShortPorts(const std::vector<std::string> &ports) {
  std::vector<size_t> parts(ports.size(), 1);
  std::vector<std::string> shown(ports.size());
  for (size_t k = 0; k < ports.size(); ++k) {
    if (AllDigits(LastParts(ports[k], 1))) parts[k] = 2;
  }
  // Widened until no two read the same (or both are whole and still do: the
  // same name twice, which the gang refuses before it gets here).
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t k = 0; k < ports.size(); ++k) shown[k] = LastParts(ports[k], parts[k]);
    for (size_t a = 0; a < ports.size(); ++a) {
      for (size_t b = a + 1; b < ports.size(); ++b) {
        if (shown[a] != shown[b]) continue;
        // Both ports of a clashing pair widen: /dev/x/tty and /dev/y/tty first read tty, then
        // x/tty and y/tty. A port already shown whole is left alone, so the loop ends even for
        // equal names.
        for (size_t k : {a, b}) {
          if (shown[k] != ports[k]) {
            ++parts[k];
            changed = true;
          }
        }
      }
    }
  }
  return shown;
}

std::vector<std::string> LiveLines(const std::vector<SlotView> &slots, int columns,
                                   bool *shortened) {
  std::vector<std::string> lines;
  if (columns <= 0) {
    for (const SlotView &slot : slots) lines.push_back(StatusLine(slot));
    return lines;
  }
  const size_t room = static_cast<size_t>(std::max(columns - 1, 1));
  // What must show: a running slot's whole line, a result's head.
  auto needed = [](const SlotView &slot) {
    const bool done = slot.state == SlotState::kPassed || slot.state == SlotState::kFailed;
    return done ? ResultHead(slot) : StatusLine(slot);
  };
  std::vector<std::string> ports;
  for (const SlotView &slot : slots) {
    *shortened = *shortened || needed(slot).size() > room;
    ports.push_back(slot.port);
  }
  std::vector<SlotView> shown = slots;
  if (*shortened) {
    const std::vector<std::string> shortPorts = ShortPorts(ports);
    for (size_t k = 0; k < shown.size(); ++k) NamePort(&shown[k], shortPorts[k]);
  }
  size_t width = std::string::npos;
  for (const SlotView &slot : shown) {
    const size_t rest = needed(slot).size() - slot.port.size();
    // The tightest slot sets the width for all: with room 79, rests of 60 and 65 leave 19 and 14,
    // so 14 holds. A rest as wide as the room gives 0 instead of wrapping below zero.
    width = std::min(width, room > rest ? room - rest : 0);
  }
  for (SlotView &slot : shown) {
    if (slot.port.size() > width) NamePort(&slot, Tail(slot.port, width));
    std::string line = StatusLine(slot);
    if (line.size() > room) line.resize(room);
    lines.push_back(line);
  }
  return lines;
}

std::string FitLines(const std::string &text, int columns) {
  if (columns <= 0) return text;
  const size_t room = static_cast<size_t>(std::max(columns - 1, 1));
  std::string fitted;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    const bool broken = end != std::string::npos;
    if (!broken) end = text.size();
    const std::string line = text.substr(at, end - at);
    std::vector<std::string> lines = {line};
    if (line.size() > room) {
      lines = WrapAtWords(line, room, kIndent);
      // A question keeps the space the answer is typed after.
      if (line.back() == ' ') lines.back() += ' ';
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      fitted += lines[k];
      if (k + 1 < lines.size() || broken) fitted += "\n";
    }
    at = end + 1;
  }
  return fitted;
}

std::vector<std::string> WrapAtWords(const std::string &text, size_t room, size_t indent) {
  std::vector<std::string> lines;
  // An indent is used only if two columns of text remain beside it. The room must be at least 1:
  // with 0, the split below would take nothing off a word and never end.
  if (room <= indent + 1) indent = 0;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t end = space == std::string::npos ? text.size() : space;
    std::string word = text.substr(at, end - at);
    at = end + (space == std::string::npos ? 0 : 1);
    while (true) {
      const size_t lead = lines.empty() ? 0 : indent;
      const size_t used = line.empty() ? lead : line.size() + 1;
      if (used + word.size() <= room) {
        line += line.empty() ? std::string(lead, ' ') + word : " " + word;
        break;
      }
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
        continue;
      }
      // A word wider than a whole line: as much as fits, the rest on the next.
      const size_t fits = room - lead;
      // With room 20 and indent 4, a first word of 50 characters gives pieces of 20 and 16; the
      // last 14 start a line that later words may join.
      lines.push_back(std::string(lead, ' ') + word.substr(0, fits));
      word.erase(0, fits);
      if (word.empty()) break;
    }
  }
  // Empty text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> TableLines(const std::vector<SlotView> &slots, int columns) {
  std::vector<std::string> lines;
  if (columns <= 0) {
    for (const SlotView &slot : slots) lines.push_back(ResultLine(slot));
    return lines;
  }
  const size_t room = static_cast<size_t>(std::max(columns - 1, 1));
  bool shorten = false;
  std::vector<std::string> ports;
  for (const SlotView &slot : slots) {
    shorten = shorten || ResultHead(slot).size() > room;
    ports.push_back(slot.port);
  }
  const std::vector<std::string> shortPorts = ShortPorts(ports);
  for (size_t k = 0; k < slots.size(); ++k) {
    SlotView shown = slots[k];
    // The reason names the port as the row does.
    if (shorten) NamePort(&shown, shortPorts[k]);
    std::string head = ResultHead(shown);
    if (head.size() > room) {
      // Only the port gives way: the slot, verdict and seconds always show.
      const size_t rest = head.size() - shown.port.size();
      // Set directly, not through NamePort, so the reason keeps the longer short name. With room
      // 39 and a rest of 30, the port gets 9 characters.
      shown.port = Tail(shown.port, room > rest ? room - rest : 0);
      head = ResultHead(shown);
    }
    const std::string reason = ResultReason(shown);
    if (reason.empty() || head.size() + 1 + reason.size() <= room) {
      lines.push_back(reason.empty() ? head : head + " " + reason);
      continue;
    }
    lines.push_back(head);
    const size_t indent = room > 2 * kIndent ? kIndent : 0;
    // WrapAtWords would leave the first line unindented, so it gets no indent here and a narrower
    // room; the indent is then put before every line.
    for (const std::string &line : WrapAtWords(reason, room - indent, 0)) {
      lines.push_back(std::string(indent, ' ') + line);
    }
  }
  return lines;
}
