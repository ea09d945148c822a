#pragma once

#include <functional>

class QApplication;

namespace qb {

class AppDelegate;

// Runs the interactive application until it quits; the exit status.
int runApplication(int argc, char **argv);

// What runApplication does before the application object exists.
void prepareApplication();
// What runApplication does with the application object: the same start over
// a given one (a benchmark's, which times its events). `started` is handed the
// delegate once it is made, before its launch is queued.
int runApplicationIn(QApplication &app, const std::function<void(AppDelegate &)> &started = {});

} // namespace qb
