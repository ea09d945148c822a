#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace qb {

class UserDefaults;

// Message text grows and shrinks in fixed steps from the menu and the
// keyboard; one stored scale that every body view reads.
namespace MessageTextSize {

constexpr const char *kDefaultsKey = "messageTextScale";
constexpr double kSteps[] = {1.0, 1.15, 1.3, 1.5, 1.75, 2.0};

double stepUp(double scale);
double stepDown(double scale);

enum class Command { bigger, smaller, actualSize };
QString title(Command command);
// Ctrl++ and Ctrl+- (Ctrl+= also runs the step up); none for Actual Size.
QList<QKeySequence> shortcuts(Command command);
bool isDisabled(Command command, double scale);

// The stored scale (1.0 when absent) and running a command on it.
double scale(const UserDefaults &defaults);
void run(Command command, UserDefaults &defaults);

} // namespace MessageTextSize

} // namespace qb
