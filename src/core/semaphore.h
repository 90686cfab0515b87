#ifndef SULVEX_CORE_SEMAPHORE_H_
#define SULVEX_CORE_SEMAPHORE_H_

// The semaphore file (Semaphore:) that keeps two runs from working at the same time.

// Waits while the file exists (up to the configured wait, 0 = without limit), then creates it
// exclusively; when another run creates it first, goes back to waiting. After the wait time
// the existing file is taken over (a file that cannot be deleted then fails). Returns 1 (also without a configured file), or 0 after
// "Unable to create semaphore file '<name>'." at level 100.
int TakeSemaphore();

// Deletes the semaphore file when this run created it (a run that failed to start, or one
// without Semaphore:, leaves the file of a live run alone).
void ReleaseSemaphore();

// Whether this run holds the semaphore: no other run that shares the file works now.
bool HoldsSemaphore();

// Forgets a semaphore taken by this run without deleting its file (the start state of a run).
void ForgetSemaphore();

#endif  // SULVEX_CORE_SEMAPHORE_H_
