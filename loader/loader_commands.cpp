// Erase, write, read and run, walking the image from slot 0 in fixed units.
// Counts are kept in 32 bits: a full image is 65536 slots. Only addresses
// and unit sizes go on the wire, and those always fit 16 bits.
#include "loader/loader_commands.h"

#include <cstdio>

#include "link/diagnostics.h"
#include "link/ft_device.h"
#include "link/stop_request.h"

namespace {

// A write row is a whole number of 8-slot groups, a read row of 2-slot words.
constexpr uint32_t kWriteGranule = 8;
constexpr uint32_t kReadGranule = 2;

uint32_t RoundUp(uint32_t n, uint32_t granule) { return (n + granule - 1) / granule * granule; }

// Checked before each command and before a stage is reported done: a stop
// request ends the stage between commands, never inside one.
bool GoOn() { return !StopRecorded(&ftDevice); }

bool FinishStage(StageProgress &progress) {
  if (!GoOn()) return false;
  progress.Finished();
  return true;
}

// A primitive of the link failed in the command for a unit ("erase of
// block", "write of row", "read of row"): standard error says where.
bool Lost(const char *unit, uint32_t address) {
  char words[48];
  std::snprintf(words, sizeof words, "the %s 0x%04X", unit, static_cast<unsigned>(address));
  DiagnoseLinkFailure(words);
  return false;
}

// A wrong reply fails the stage and records nothing in the link (the board
// said no without saying why); standard error names what was refused.
bool GetAck(const char *what, const char *unit, uint32_t address) {
  uint8_t reply = 0;
  if (!ftDevice.getb(&reply)) return Lost(unit, address);
  if (reply == ACK) return true;
  char line[96];
  std::snprintf(line, sizeof line, "the board refused the %s 0x%04X (answered 0x%02X)", what,
                static_cast<unsigned>(address), static_cast<unsigned>(reply));
  Diagnose(line);
  return false;
}

bool SendHeader(uint8_t command, uint32_t address, uint32_t count, const char *unit) {
  if (ftDevice.putb(command) && ftDevice.putw(static_cast<uint16_t>(address)) &&
      ftDevice.putw(static_cast<uint16_t>(count))) {
    return true;
  }
  return Lost(unit, address);
}

// Slots travel low byte first whatever the host's byte order.
void PackSlots(const ProgramImage &image, uint32_t first, uint32_t count, uint8_t *out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t value = image.slot[first + i];
    out[2 * i] = static_cast<uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
}

void UnpackSlots(const uint8_t *in, uint32_t first, uint32_t count, ProgramImage *image) {
  for (uint32_t i = 0; i < count; ++i) {
    image->slot[first + i] = static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
  }
}

bool WriteRow(const ProgramImage &image, uint32_t address, uint32_t count) {
  uint8_t data[2 * kRowSlots];
  PackSlots(image, address, count, data);
  constexpr const char *kUnit = "write of row";
  if (!SendHeader(CMD_WRITE, address, count, kUnit) || !GetAck("write header at", kUnit, address))
    return false;
  if (!ftDevice.Write(data, static_cast<uint16_t>(2 * count))) return Lost(kUnit, address);
  return GetAck("write row at", kUnit, address);
}

// No ACK between the header and the data: the data is the answer.
bool ReadRow(ProgramImage *readBack, uint32_t address, uint32_t count) {
  uint8_t data[2 * kRowSlots];
  constexpr const char *kUnit = "read of row";
  if (!SendHeader(CMD_READ, address, count, kUnit)) return false;
  if (!ftDevice.Read(data, static_cast<uint16_t>(2 * count))) return Lost(kUnit, address);
  UnpackSlots(data, address, count, readBack);
  return GetAck("read row at", kUnit, address);
}

// Full rows first, then the short last row.
template <typename RowFn>
bool ForEachRow(uint32_t total, StageProgress &progress, RowFn row) {
  const uint32_t rows = total / kRowSlots;
  const uint32_t last = total % kRowSlots;
  progress.Begin(rows);
  uint32_t address = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    if (!GoOn() || !row(address, kRowSlots)) return false;
    address += kRowSlots;
    progress.FullUnitDone(r + 1);
  }
  if (last > 0) {
    if (!GoOn() || !row(address, last)) return false;
    progress.ShortUnitDone();
  }
  return FinishStage(progress);
}

}  // namespace

bool EraseProgram(SlotCount n, StageProgress &progress) {
  const uint32_t blocks = (n + kEraseBlockSlots - 1) / kEraseBlockSlots;
  progress.Begin(blocks);
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint32_t address = k * kEraseBlockSlots;
    if (!GoOn()) return false;
    if (!ftDevice.putb(CMD_ERASE) || !ftDevice.putw(static_cast<uint16_t>(address)))
      return Lost("erase of block", address);
    if (!GetAck("erase of block", "erase of block", address)) return false;
    progress.FullUnitDone(k + 1);
  }
  return FinishStage(progress);
}

bool WriteProgram(SlotCount n, const ProgramImage &image, StageProgress &progress) {
  return ForEachRow(RoundUp(n, kWriteGranule), progress,
                    [&image](uint32_t address, uint32_t count) {
                      return WriteRow(image, address, count);
                    });
}

bool ReadProgram(SlotCount n, ProgramImage *readBack, StageProgress &progress) {
  return ForEachRow(RoundUp(n, kReadGranule), progress,
                    [readBack](uint32_t address, uint32_t count) {
                      return ReadRow(readBack, address, count);
                    });
}

// No reply is awaited: on this byte the board leaves its loader.
bool RunProgram() { return ftDevice.putb(CMD_RUN); }
