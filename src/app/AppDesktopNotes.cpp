// Messages and notes pinned to the desktop in the application: their
// pictures and names, what a click opens, and hiding them while locked.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"
#include "app/Links.h"
#include "app/WindowCommands.h"
#include "core/AppLock.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SenderBadge.h"
#include "ui/menus/RowMenu.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/window/ViewMakers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

// Wires the notes to the application through callbacks and hands ownership to the caller. What is
// connected here uses the notes as its context object, so it ends when they are destroyed.
std::unique_ptr<DesktopNotes> installDesktopNotes(const AppInstall &in)
{
    auto notes = std::make_unique<DesktopNotes>(*in.services.defaults);
    notes->contactName = [](const QString &address) { return ContactNames::name(address); };
    // The makers are the state's and outlive the notes, which it drops first.
    const ViewMakers *makers = &in.makers;
    notes->paintPicture = [makers](QPainter &p, const QRectF &square, const MailAddress &address) {
        SenderBadge::Look look;
        look.scheme = schemeOf(QGuiApplication::palette());
        look.drawsAvatars = true;
        look.pictures = makers->contactPicture;
        SenderBadge::paint(p, square, address, look);
    };
    // Only pinned messages open from here: for a note, or once the windows are gone, the click
    // does nothing.
    notes->onOpen = [windows = in.windows.held()](const DesktopNote &note) {
        if (!windows || note.isNote())
            return;
        windows->openMessageLink({note.headerID, note.accountID, note.messageID});
    };
    AppLock &lock = *in.services.lock;
    QPointer<DesktopNotes> shown(notes.get());
    // This reports changes only; the lock's state at the start is read in the timer below.
    QObject::connect(&lock, &AppLock::isLockedChanged, notes.get(), [shown, &lock] { shown->setHidden(lock.isLocked()); });
    // Back where they were once the loop runs.
    QTimer::singleShot(0, notes.get(), [shown, &lock] {
        // Hidden state goes first, so that notes restored while the application is locked don't
        // come back showing.
        shown->setHidden(lock.isLocked());
        shown->restore();
    });
    return notes;
}

// A selected conversation decides first, through its reply target; otherwise the stored messages
// of the selection compete by date. Empty when there is no store or none of the selected ids is
// stored.
std::optional<QString> AppState::selectionPinTarget()
{
    if (!m_store)
        return std::nullopt;
    ListState &list = m_store->listState();
    if (const auto conversation = list.selectedConversation())
        return replyTarget(*m_store, *conversation);
    // The newest of what is selected; of the same date the first in id order.
    QStringList ids(list.selection().begin(), list.selection().end());
    // Sorting makes the choice among equal dates independent of the selection's own order.
    ids.sort();
    std::optional<MailMessage> newest;
    // Strictly later wins: with a at 10:00, b and c both at 12:00, b replaces a and c doesn't
    // replace b. Ids no longer stored are skipped.
    for (const QString &id : std::as_const(ids))
        if (const MailMessage *m = m_store->storedMessages().find(id); m && (!newest || (*m)->date > (*newest)->date))
            newest = *m;
    return newest ? std::optional<QString>(newest->id()) : std::nullopt;
}

void AppState::pinMessageToDesktop(const QString &messageID)
{
    if (!m_store)
        return;
    if (!m_desktopNotes) {
        showNotice(QCoreApplication::translate("AppState", "Desktop notes aren't available."), NoticeKind::failed);
        return;
    }
    // Looked up by id at this moment, since the message may have left the store after the caller
    // chose it.
    const MailMessage *m = m_store->storedMessages().find(messageID);
    if (!m) {
        showNotice(QCoreApplication::translate("AppState", "The message was moved or deleted."), NoticeKind::failed);
        return;
    }
    m_desktopNotes->pinMessage(*m);
}

// Without a store the target is empty too, so the same notice appears.
void AppState::pinSelectionToDesktop()
{
    if (const auto target = selectionPinTarget())
        pinMessageToDesktop(*target);
    else
        showNotice(QCoreApplication::translate("AppState", "Select a message to add it to the desktop."), NoticeKind::info);
}

} // namespace qb
