// Counts the C++ heap allocations of the test program that are still live
// (every operator new and delete of the program goes through the counter),
// so a test can see whether something grows from one round to the next.
#pragma once

#include <cstddef>

size_t LiveHeapAllocations();
// Their bytes as the allocator gave them.
size_t LiveHeapBytes();
