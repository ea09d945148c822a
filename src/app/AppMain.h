#pragma once

namespace qb {

// Runs the interactive application until it quits; the exit status.
int runApplication(int argc, char **argv);

// Before any thread starts: workers restore, group and free the store's
// messages, and glibc's arena per thread would keep what they freed; a few
// arenas per core still let the workers allocate side by side.
void limitAllocatorArenas();

} // namespace qb
