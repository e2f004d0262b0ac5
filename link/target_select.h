// Constants of the selection handshake. Open/InitPort/SetTimeouts are
// FtDevice members (link/ft_device.h).
#pragma once

#include <cstdint>

constexpr uint8_t MODE_PROGRAM = 0x1E;
constexpr uint8_t MODE_CHILD = 0x1F;
constexpr uint8_t CHILD_READY = 0x1E;
constexpr uint8_t CHILD_ABSENT = 0x00;
constexpr uint8_t DEFAULT_ID = 255;

constexpr uint32_t kResetPauseMs = 300;
