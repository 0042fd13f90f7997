// Ctrl-Break presses and termination requests: noted by the host's handlers,
// delivered at the layer's safe points.
#pragma once

#include <cstdint>

// Installs the host's interrupt and termination handlers (they only note the
// event); closed pipes and the file size limit become failed writes.
void InstallSignalHandlers();
// Safe point: hands pending Ctrl-Break presses to the handler on vector 1Bh
// (one call per press) and halts with 255 on a pending SIGTERM, SIGHUP or
// SIGQUIT. Every service of the layer calls it first; long loops may too.
void PollSignals();
// Returns how many Ctrl-Break presses safe points have handed to vector 1Bh
// so far: a wait that a signal broke gives up when this grew. Never fails.
uint32_t PressesDelivered();
