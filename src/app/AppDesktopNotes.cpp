// Messages and notes pinned to the desktop in the application: their
// pictures and names, what a click opens, and hiding them while locked.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"
#include "core/AppLock.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SenderBadge.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/window/ViewMakers.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

std::unique_ptr<DesktopNotes> installDesktopNotes(const AppInstall &in)
{
    auto notes = std::make_unique<DesktopNotes>(*in.services.defaults);
    QPointer<AppState> weak(&in.state);
    notes->contactName = [](const QString &address) { return ContactNames::name(address); };
    notes->paintPicture = [weak](QPainter &p, const QRectF &square, const MailAddress &address) {
        SenderBadge::Look look;
        look.scheme = schemeOf(QGuiApplication::palette());
        look.drawsAvatars = true;
        if (weak)
            look.pictures = weak->viewMakers().contactPicture;
        SenderBadge::paint(p, square, address, look);
    };
    notes->onOpen = [weak](const DesktopNote &note) {
        if (!weak || note.isNote())
            return;
        weak->openMessageLink({note.headerID, note.accountID, note.messageID});
    };
    AppLock &lock = in.state.lock();
    QPointer<DesktopNotes> shown(notes.get());
    QObject::connect(&lock, &AppLock::isLockedChanged, notes.get(), [shown, &lock] { shown->setHidden(lock.isLocked()); });
    // Back where they were once the loop runs.
    QTimer::singleShot(0, notes.get(), [shown, &lock] {
        shown->setHidden(lock.isLocked());
        shown->restore();
    });
    return notes;
}

void AppState::pinSelectionToDesktop()
{
    if (!m_store || !m_desktopNotes)
        return;
    const QSet<QString> &selected = m_store->listState().selection();
    if (selected.isEmpty())
        return;
    // The first of the selection in the list's order is as good as any: one note.
    QStringList ids(selected.begin(), selected.end());
    ids.sort();
    if (const MailMessage *m = m_store->storedMessages().find(ids.first()))
        m_desktopNotes->pinMessage(*m);
}

} // namespace qb
