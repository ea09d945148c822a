#pragma once

namespace qb {

// Runs the interactive application until it quits; the exit status.
int runApplication(int argc, char **argv);

} // namespace qb
