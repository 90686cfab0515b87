#ifndef SULVEX_CORE_OUT_OF_MEMORY_H_
#define SULVEX_CORE_OUT_OF_MEMORY_H_

// When an allocation fails the program writes "Internal Error. Out of memory." at level 100
// and ends with status -1 through the ordinary exit path (the shutdown routine runs).

// Installs the handler with std::set_new_handler and sets aside a small reserve that the
// handler gives back first, so that the report itself can still allocate.
void InstallOutOfMemoryHandler();

// The handler (never returns).
[[noreturn]] void OutOfMemory();

#endif  // SULVEX_CORE_OUT_OF_MEMORY_H_
