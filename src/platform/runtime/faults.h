// Processor faults and failed allocations as DOS run-time errors.
#pragma once

// Installs the host's fault handlers (on a stack of their own), sets aside
// the heap reserve and installs the new handler; first thing at start.
void InstallFaultHandlers();
