// How the process takes memory from the system.
#ifndef EXAMSCORES_HEAP_H_
#define EXAMSCORES_HEAP_H_

// Has large blocks come from the heap, not each from a mapping of its own,
// and freed memory stay with the process: each pass then reuses the pages
// the pass before it touched, instead of the kernel faulting in and
// clearing fresh ones, which on a large file costs more than the work done
// in them. Call once, before the first allocation that matters. Where the
// C library offers no such setting, does nothing.
void keepFreedMemory();

#endif  // EXAMSCORES_HEAP_H_
