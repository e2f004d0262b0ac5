// The end of an operation on the link: HEXFLASH_RESET_AFTER, then the close.
#include "link/ft_device.h"
#include "link/line_sequence.h"

namespace {

// The handle whose operation has ended: its HEXFLASH_RESET_AFTER has run.
FT_HANDLE ended = nullptr;

}  // namespace

FtDevice::~FtDevice() {
  if (ftHandle == nullptr) return;
  EndOperation();
  FT_Close(ftHandle);
}

void FtDevice::EndOperation() {
  if (ftHandle == nullptr || ftHandle == ended) return;
  ended = ftHandle;
  // Its failure is told on standard error; the operation's outcome stands.
  RunSequence(this, SequenceWhen::kResetAfter);
}

void FtDevice::Close() {
  EndOperation();
  FT_Close(ftHandle);
  ftHandle = nullptr;
  ended = nullptr;
}
