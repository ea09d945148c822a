/*
 * Turns the desktop's do-not-disturb state into one process-wide flag that the panel's users
 * query. A read builds a filter and performs it, which sets the flag and then reports the
 * workspace.
 */
#include "system/NotchFocusFilter.h"

#include "platform/desktop/DoNotDisturb.h"

#include <QCoreApplication>

namespace qb {

namespace {
bool quieting = false;
} // namespace

QString NotchFocusFilter::title()
{
    return QCoreApplication::translate("NotchFocusFilter", "Workspace and Notch");
}

QString NotchFocusFilter::description()
{
    return QCoreApplication::translate("NotchFocusFilter",
                                       "While this Focus is on, only the workspace's accounts are shown, the others "
                                       "silent; and new mail need not open the notch.");
}

NotchFocusFilter::Representation NotchFocusFilter::displayRepresentation() const
{
    // With a workspace its name is the title and this line the subtitle; without one the line
    // moves up to be the title.
    const QString line = quietsNotch ? QCoreApplication::translate("NotchFocusFilter", "The notch stays closed")
                                     : QCoreApplication::translate("NotchFocusFilter", "The notch opens for new mail");
    if (workspace)
        return {workspace->name, line};
    return {line, std::nullopt};
}

void NotchFocusFilter::perform() const
{
    setQuietingNotch(quietsNotch);
    if (auto &apply = applyFocusWorkspace())
        apply(workspace ? std::optional<QString>(workspace->id) : std::nullopt);
}

bool NotchFocusFilter::isQuietingNotch()
{
    return quieting;
}

void NotchFocusFilter::setQuietingNotch(bool quiet)
{
    quieting = quiet;
}

// Returned by reference so that the program can assign its handler; until then it is empty and
// perform skips it.
std::function<void(const std::optional<QString> &)> &NotchFocusFilter::applyFocusWorkspace()
{
    static std::function<void(const std::optional<QString> &)> apply;
    return apply;
}

QCoro::Task<void> NotchFocusFilter::readCurrent(std::shared_ptr<DoNotDisturb> source)
{
    // Without a source the default filter is performed, which clears the flag. With one, the old
    // flag stands until the answer arrives.
    NotchFocusFilter current;
    if (source) {
        auto reading = source->isOn();
        current.quietsNotch = co_await reading;
    }
    current.perform();
}

} // namespace qb
