// The stop signals a parent started the tool with blocked: hexflash-gang
// holds them back from the fork on, so a stop that comes before the tool can
// record it waits until it can.
#pragma once

// From here on they are delivered, a held one at once. Nothing on Windows,
// where no signal is held.
void TakeHeldStopSignals();
