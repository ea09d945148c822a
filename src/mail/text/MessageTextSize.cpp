/*
 * Moves the message text scale between 1.0 and 2.0 along fixed steps and stores it in the user
 * defaults. run() reads the scale, picks the next one through stepUp() or stepDown() and writes it
 * back; isDisabled() greys a command out at the ends.
 */
#include "mail/text/MessageTextSize.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>

namespace qb::MessageTextSize {

double stepUp(double scale)
{
    // The small margin makes a scale just short of a step count as being on it. If 1.5 is a step,
    // 1.4999 becomes 1.5009 and moves on to the next one. The first larger step is taken, so
    // kSteps must ascend.
    const double s = scale + 0.001;
    for (const double step : kSteps)
        if (s < step)
            return step;
    return 2.0;
}

double stepDown(double scale)
{
    // The same margin the other way, walking from the largest step down to the first smaller one.
    const double s = scale - 0.001;
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (s > *it)
            return *it;
    return 1.0;
}

QString title(Command command)
{
    switch (command) {
    case Command::bigger:
        return QCoreApplication::translate("Localizable", "Bigger Text");
    case Command::smaller:
        return QCoreApplication::translate("Localizable", "Smaller Text");
    case Command::actualSize:
        return QCoreApplication::translate("Localizable", "Actual Size");
    }
    return {};
}

QList<QKeySequence> shortcuts(Command command)
{
    switch (command) {
    case Command::bigger:
        // On many keyboards plus is the shifted equals key, so the unshifted press works too.
        return {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)};
    case Command::smaller:
        return {QKeySequence(Qt::CTRL | Qt::Key_Minus)};
    case Command::actualSize:
        return {};
    }
    return {};
}

bool isDisabled(Command command, double scale)
{
    switch (command) {
    case Command::bigger:
        // The limits leave the same 0.001 margin as the steps, so a stored value slightly off 2.0
        // or 1.0 still counts as the end.
        return scale >= 1.999;
    case Command::smaller:
    case Command::actualSize:
        return scale <= 1.001;
    }
    return false;
}

double scale(const UserDefaults &defaults)
{
    // Without a usable stored number the text has its actual size.
    return defaults.realStrict(QString::fromLatin1(kDefaultsKey)).value_or(1.0);
}

void run(Command command, UserDefaults &defaults)
{
    const double current = scale(defaults);
    double next = 1.0;
    switch (command) {
    case Command::bigger:
        next = stepUp(current);
        break;
    case Command::smaller:
        next = stepDown(current);
        break;
    case Command::actualSize:
        next = 1.0;
        break;
    }
    defaults.set(QString::fromLatin1(kDefaultsKey), next);
}

} // namespace qb::MessageTextSize
