// The resident loader's commands and the stages built on them.
#pragma once

#include <cstdint>

#include "image/program_image.h"
#include "loader/stage_progress.h"

constexpr uint8_t CMD_ERASE = 0x15;
constexpr uint8_t CMD_WRITE = 0x16;
constexpr uint8_t CMD_READ = 0x17;
constexpr uint8_t CMD_RUN = 0x18;
constexpr uint8_t ACK = 0x61;

constexpr uint32_t kEraseBlockSlots = 64;
constexpr uint32_t kRowSlots = 128;

// What one full unit of each stage moves on the link, both ways: the
// command byte, the 16-bit address (and count), the data, the ACKs.
constexpr uint32_t kEraseUnitBytes = 1 + 2 + 1;
constexpr uint32_t kWriteUnitBytes = 1 + 2 + 2 + 1 + 2 * kRowSlots + 1;
constexpr uint32_t kReadUnitBytes = 1 + 2 + 2 + 2 * kRowSlots + 1;

// n is at most kImageSlots. Each stage reports its units to `progress` and,
// on success, that it finished; a failure leaves the primitive's message in
// ftDevice.ErrorText (a wrong reply byte records none).
bool EraseProgram(SlotCount n, StageProgress &progress);
bool WriteProgram(SlotCount n, const ProgramImage &image, StageProgress &progress);
bool ReadProgram(SlotCount n, ProgramImage *readBack, StageProgress &progress);
// Sends the run command; nothing is awaited. False when the byte could not be
// sent (the message is in ftDevice.ErrorText); the run's status does not change.
bool RunProgram();
