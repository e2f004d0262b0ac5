/*
 * Holds one replaceable pointer to a call table, which is borrowed and must outlive its use.
 */
#include "link/adapters/serial_latency_posix.h"

namespace {

const SerialFlagCalls *installed = nullptr;

}  // namespace

const SerialFlagCalls &SerialFlagCallsInUse() {
  return installed != nullptr ? *installed : SystemSerialFlagCalls();
}

void UseSerialFlagCalls(const SerialFlagCalls *calls) { installed = calls; }
