// What a run does once it knows its board: the programming sequence (select,
// erase, write, read back, verify, run) and the operations made of its
// parts. Each returns the exit status: 1 when it completed, else 0.
#pragma once

#include <cstdint>

#include "image/program_image.h"
#include "loader/stage_progress.h"

// The board that answers to deviceID (in mode MODE_CHILD its child childID),
// after "Open target device:ID %d "; false after the failure line.
bool SelectTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID);

// 1 once the program was written, verified and the run command sent; else 0.
int ProgramTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                  const ProgramImage &image, ProgramImage *readBack);

// Reads back slots 0..n-1 and compares them with the image; nothing is
// erased, written or started. 1 when they agree ("The board holds FILE").
int VerifyTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                 const ProgramImage &image, ProgramImage *readBack, const char *shownPath);

// Sends the run command to the selected board. 1 once it went out.
int StartTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID);

// The read-back stage alone: label, marks, "OK\n"; false after its failure
// line (the link is then left to the exit-time close).
bool ReadBackStage(SlotCount n, ProgramImage *readBack);

// True when slots 0..n-1 agree; else prints the first difference (and, on
// standard error, what the image and the board hold there: `written` says
// whether this run wrote the image). Also false when a stop was asked for
// by the end of the comparison.
bool VerifyProgram(SlotCount n, const ProgramImage &image, const ProgramImage &readBack,
                   StageProgress &progress, bool written = true);
