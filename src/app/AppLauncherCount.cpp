// The unread count of the inboxes on the program's launcher, for the docks
// and task bars that show one.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "platform/desktop/LauncherEntry.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/MainFrame.h"

#include <QDBusConnection>
#include <QPointer>

namespace qb {

std::unique_ptr<LauncherEntry> installLauncherCount(const AppInstall &in, MainFrame &frame)
{
    auto entry = std::make_unique<LauncherEntry>(QDBusConnection::sessionBus(),
                                                 in.services.config.bundleID + QStringLiteral(".desktop"));
    // The same count as the rail's All Inboxes, followed as the frame's counts change.
    FrameCounts *counts = frame.context().counts;
    LauncherEntry *shown = entry.get();
    QObject::connect(counts, &FrameCounts::changed, counts, [counts, shown] {
        shown->setCount(counts->unreadCount(Mailbox::allInboxes()));
    });
    return entry;
}

} // namespace qb
