/*
 * Plays the board's side of the protocol as a state machine fed one byte at a time from the port's
 * write callback, queueing answers for later reads. A greeting leads to the command phase,
 * directly or through a child selection, and an accepted write command detours through a data
 * phase. Partial input collects in one buffer shared by the phases, so each must empty it when its
 * unit is complete.
 */
#include "tests/support/tiny_loader.h"

#include "loader/loader_commands.h"

namespace {

constexpr uint8_t kNak = 'b';

uint16_t Erased(uint32_t slot) { return (slot & 1) ? 0x00FF : 0xFFFF; }

// Length includes the code byte itself; 0 marks a byte that starts no command.
size_t HeaderSize(uint8_t code) {
  switch (code) {
    case CMD_ERASE: return 3;
    case CMD_WRITE:
    case CMD_READ: return 5;
    case CMD_RUN: return 1;
    default: return 0;
  }
}

}  // namespace

TinyLoader::TinyLoader() : memory(kImageSlots) {
  for (uint32_t a = 0; a < kImageSlots; ++a) memory[a] = Erased(a);
}

void TinyLoader::Attach(ScriptedPort *port) {
  // greeted is read here and not again, so set it before attaching.
  if (greeted) phase_ = Phase::Command;
  port->onWrite = [this](ScriptedPort &p, const uint8_t *data, size_t size) {
    // Tested before the bytes are taken, since they can change the phase; a write that begins with
    // a header is not recorded.
    if (phase_ == Phase::Data) dataWrites.push_back(size);
    for (size_t i = 0; i < size; ++i) Take(p, data[i]);
  };
}

// The current command is already in the list, so with quietFrom 2 silence starts when the list
// reaches 3.
bool TinyLoader::Quiet() const {
  return quietFrom >= 0 && static_cast<int>(commands.size()) > quietFrom;
}

void TinyLoader::Ack(ScriptedPort &port) {
  if (Quiet()) return;
  bool nak = static_cast<int>(commands.size()) - 1 == nakAt;
  port.replies.push_back(nak ? kNak : ACK);
}

void TinyLoader::Take(ScriptedPort &port, uint8_t byte) {
  switch (phase_) {
    case Phase::Greeting:
      pending_.push_back(byte);
      if (pending_.size() < 2) return;
      if (pending_[0] != id) {
        port.replies.push_back(0x00);
      } else {
        port.replies.push_back(pending_[1]);
        phase_ = pending_[1] == MODE_CHILD ? Phase::Child : Phase::Command;
      }
      pending_.clear();
      return;
    case Phase::Child:
      port.replies.push_back(byte == child ? CHILD_READY : CHILD_ABSENT);
      phase_ = Phase::Command;
      return;
    case Phase::Data: {
      pending_.push_back(byte);
      if (pending_.size() == 2) {
        if (dataSlot_ < memory.size()) {
          memory[dataSlot_] = static_cast<uint16_t>(pending_[0] | (pending_[1] << 8));
        }
        ++dataSlot_;
        pending_.clear();
      }
      // dataLeft_ is at least 2 on entering this phase; starting from 0 it would wrap round.
      if (--dataLeft_ == 0) {
        phase_ = Phase::Command;
        if (!Quiet()) port.replies.push_back(ACK);
      }
      return;
    }
    case Phase::Command:
      // Only a command's opening byte is checked, as address and count bytes may hold any value.
      if (pending_.empty() && HeaderSize(byte) == 0) {
        stray.push_back(byte);
        return;
      }
      pending_.push_back(byte);
      if (pending_.size() == HeaderSize(pending_[0])) Header(port);
      return;
  }
}

void TinyLoader::Header(ScriptedPort &port) {
  LoaderCommand c{pending_[0], 0, 0};
  if (pending_.size() >= 3) c.address = static_cast<uint16_t>(pending_[1] | (pending_[2] << 8));
  if (pending_.size() == 5) c.count = static_cast<uint16_t>(pending_[3] | (pending_[4] << 8));
  pending_.clear();
  commands.push_back(c);

  // A run command matches no branch: it is recorded and gets no answer.
  if (c.code == CMD_ERASE) {
    uint32_t first = c.address / kEraseBlockSlots * kEraseBlockSlots;
    for (uint32_t a = first; a < first + kEraseBlockSlots; ++a) memory[a] = Erased(a);
    Ack(port);
  } else if (c.code == CMD_WRITE) {
    Ack(port);
    // After a refusal no row follows, so the next byte must be read as a command.
    bool refused = static_cast<int>(commands.size()) - 1 == nakAt;
    if (!refused && c.count > 0) {
      phase_ = Phase::Data;
      dataSlot_ = c.address;
      dataLeft_ = 2u * c.count;
    }
  } else if (c.code == CMD_READ) {
    if (Quiet()) return;
    for (uint32_t a = c.address; a < uint32_t{c.address} + c.count; ++a) {
      auto bad = corrupt.find(a);
      // corrupt alters what is sent, not the memory; slots past the end read as 0.
      uint16_t v = bad != corrupt.end() ? bad->second : a < memory.size() ? memory[a] : 0;
      port.replies.push_back(static_cast<uint8_t>(v & 0xFF));
      port.replies.push_back(static_cast<uint8_t>(v >> 8));
    }
    Ack(port);
  }
}
