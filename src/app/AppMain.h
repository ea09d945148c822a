#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QApplication;

namespace qb {

class AppDelegate;

// Runs the interactive application until it quits; the exit status.
int runApplication(int argc, char **argv);

// How a start ends that finds another copy open over the same data folder
// which doesn't answer (tests give their own).
struct OtherCopy {
    // Tells the person; none: a message box.
    std::function<void(const QString &text, const QString &detail)> notAnswering;
    // How long the running copy is given to answer.
    std::chrono::milliseconds answerLimit = std::chrono::seconds(5);
};

// What runApplication does before the application object exists.
void prepareApplication();
// What runApplication does with the application object: the same start over
// a given one (a benchmark's, which times its events). `started` is handed the
// delegate once it is made, before its launch is queued; `other` says how a
// start beside an unanswering copy ends.
int runApplicationIn(QApplication &app, const std::function<void(AppDelegate &)> &started = {},
                     const OtherCopy &other = {});

} // namespace qb
