/*
 * Connects the queue of agent requests to the parts of the application they act on: mail, compose
 * windows, notes and the calendar. startApprovals builds one AppApprovals for the application
 * state and starts its queue, which calls back through the Host functions to show its window or
 * carry out a request. The functions that reach those parts first test the window commands handle,
 * since several parts are held by reference and can't be used once it is empty. The window is made
 * on first showing, then hidden and reused.
 */
#include "app/AppCalendar.h"
#include "app/AppState.h"
#include "calendar/CalendarBook.h"
#include "core/AppLock.h"
#include "mcp/MCPApprovals.h"
#include "organizer/Organizer.h"
#include "ui/approvals/MCPRequestCard.h"
#include "ui/window/LockCover.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace qb {

namespace {

// The queue and its window, owned by the application state: over its window
// commands, which tell whether the state is still there, and the parts of it
// the requests reach.
class AppApprovals : public QObject {
public:
    struct Parts {
        WindowCommands::Held windows;
        MCPApprovalMail mail;
        Organizer &organizer;
        AppCalendar &calendar;
        AppLock &lock;
        // The main window's context, for the cover of the locked application.
        FrameContext &frame;
    };
    AppApprovals(const Parts &parts, QObject *owner) : QObject(owner), m_parts(parts)
    {
        MCPApprovals::Host host;
        host.store = [this] { return m_parts.windows ? m_parts.mail : MCPApprovalMail{}; };
        host.showWindow = [this] { showWindow(); };
        host.closeWindow = [this] {
            if (m_window)
                m_window->hide();
        };
        host.compose = [this](const Draft &draft) {
            if (m_parts.windows)
                m_parts.windows->compose(draft, true);
        };
        // What the agent can't be told, the user is.
        host.showProblem = [this](const QString &text) {
            if (m_parts.windows)
                m_parts.windows->showNotice(text, WindowCommands::NoticeKind::failed, std::chrono::seconds(12));
        };
        host.notes = [this]() -> LocalCollection<Note> * { return m_parts.windows ? &m_parts.organizer.notes() : nullptr; };
        // An approved event goes into the calendar, this event only.
        host.addEvent = [this](const MCPRequest::EventWrite &e) -> QString {
            // A thrown Failure carries the reason as text, and the string returned at the end
            // reports success. Nothing is saved until both the handle and the calendar access have
            // been checked.
            if (!m_parts.windows)
                throw MCPApprovals::Failure(QStringLiteral("Quillbox is closing."));
            AppCalendar &calendar = m_parts.calendar;
            if (!calendar.ensureAccess())
                throw MCPApprovals::Failure(QStringLiteral("Calendar access is off for Quillbox."));
            CalendarDraft draft = CalendarDraft::newEvent({e.start, e.end});
            draft.title = e.title;
            draft.isAllDay = e.allDay;
            draft.location = e.location;
            draft.url = e.url;
            draft.notes = e.notes;
            draft.alert = e.alert;
            if (!calendar.book().save(draft, false))
                throw MCPApprovals::Failure(calendar.book().failure().value_or(QStringLiteral("The event could not be added.")));
            // Reads the ID of the event just saved, so it has to come after a successful save and
            // before any other.
            calendar.noteWriter(calendar.book().lastSavedEventID(), QStringLiteral("An AI app"));
            return QStringLiteral("Added \u201c") + e.title + QStringLiteral("\u201d to the calendar.");
        };
        m_queue = new MCPApprovals(std::move(host), this);
    }
    // The window was given m_queue, a child object that the QObject base deletes only after this
    // body, so the window goes first.
    ~AppApprovals() override { delete m_window; }
    void start() { m_queue->start(); }

private:
    void showWindow()
    {
        if (!m_parts.windows)
            return;
        if (!m_window) {
            const MCPApprovalMail &mail = m_parts.mail;
            m_window = new MCPApprovalWindow(m_queue, {mail.storeSignals, mail.directory, mail.stored});
            // Closing only hides the window, so the next request finds the same one.
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            // Nothing of the requests shows while the application is locked.
            m_window->setLockCover(&m_parts.lock, new AppLockedView(m_parts.frame));
            m_window->adjustSize();
            // Centred only when created, once adjustSize has set the size: in a free area of 1920
            // by 1040 at 0,0, a 400 by 300 window goes to 760,370.
            if (auto *screen = QGuiApplication::primaryScreen())
                m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        }
        m_window->refresh();
        m_window->show();
        m_window->raise();
        QApplication::alert(m_window, 1);
    }

    const Parts m_parts;
    MCPApprovals *m_queue = nullptr;
    QPointer<MCPApprovalWindow> m_window;
};

} // namespace

void AppState::startApprovals()
{
    if (findChild<QObject *>(QStringLiteral("mcpApprovals")))
        return;
    auto *approvals = new AppApprovals({held(), m_libraryMail.approvals, organizer(), *m_calendar, lock(), m_frame->context()}, this);
    // The check above looks for this name; set before start(), it also turns away a second call
    // made while the queue starts.
    approvals->setObjectName(QStringLiteral("mcpApprovals"));
    approvals->start();
}

} // namespace qb
