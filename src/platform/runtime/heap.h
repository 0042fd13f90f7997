// The heap. A request that cannot be met ends the program with run-time
// error 203, here and in the global operator new.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns a block of n bytes (nullptr for n = 0); ends with error 203 when there is no memory.
void* GetMem(size_t n);
// Releases a block of n bytes from GetMem; nullptr is ignored.
void FreeMem(void* p, size_t n);
// Returns the bytes the process may still take: the smaller of the system's
// available memory and the room under the address-space and data limits.
int64_t MemAvail();
// Returns the largest block the process may still take.
int64_t MaxAvail();
// Gives the reserve back to the heap and ends with run-time error 203 at
// where (a code offset): the one end of every allocation that failed.
[[noreturn]] void OutOfMemoryHalt(uint32_t where);
// Marks the calling thread as one whose failed allocations throw
// std::bad_alloc (a read-ahead worker gives its job back) instead of ending
// the program. Never fails.
void ThrowOnFailedAllocation();
// Returns true on a thread ThrowOnFailedAllocation marked.
bool FailedAllocationThrows();
// Sets aside the reserve that the exit procedures live on after error 203.
void HeapReserveStart();
// Gives the reserve back to the heap (OutOfMemoryHalt does, before error 203).
void ReleaseHeapReserve();
