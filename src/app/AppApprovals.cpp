#include "app/AppCalendar.h"
#include "app/AppState.h"
#include "calendar/CalendarBook.h"
#include "core/AppLock.h"
#include "mail/store/MailStore.h"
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

// The queue and its window, owned by the application state.
class AppApprovals : public QObject {
public:
    explicit AppApprovals(AppState *state) : QObject(state), m_state(state)
    {
        MCPApprovals::Host host;
        host.store = [this] { return m_state ? m_state->libraryMail().approvals : MCPApprovalMail{}; };
        host.showWindow = [this] { showWindow(); };
        host.closeWindow = [this] {
            if (m_window)
                m_window->hide();
        };
        host.compose = [this](const Draft &draft) {
            if (m_state)
                m_state->compose(draft, true);
        };
        // What the agent can't be told, the user is.
        host.showProblem = [this](const QString &text) {
            if (m_state)
                m_state->showNotice(text, AppState::NoticeKind::failed, std::chrono::seconds(12));
        };
        host.notes = [this]() -> LocalCollection<Note> * { return m_state ? &m_state->organizer().notes() : nullptr; };
        // An approved event goes into the calendar, this event only.
        host.addEvent = [this](const MCPRequest::EventWrite &e) -> QString {
            if (!m_state)
                throw MCPApprovals::Failure(QStringLiteral("Quillbox is closing."));
            AppCalendar &calendar = m_state->calendar();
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
            calendar.noteWriter(calendar.book().lastSavedEventID(), QStringLiteral("An AI app"));
            return QStringLiteral("Added \u201c") + e.title + QStringLiteral("\u201d to the calendar.");
        };
        m_queue = new MCPApprovals(std::move(host), this);
    }
    ~AppApprovals() override { delete m_window; }
    void start() { m_queue->start(); }

private:
    void showWindow()
    {
        if (!m_state)
            return;
        if (!m_window) {
            MailStore &store = m_state->mailStore();
            m_window = new MCPApprovalWindow(m_queue, {&store.storeSignals(), &store.directory(), &store.storedMessages()});
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            // Nothing of the requests shows while the application is locked.
            m_window->setLockCover(&m_state->lock(), new AppLockedView(m_state->frame().context()));
            m_window->adjustSize();
            if (auto *screen = QGuiApplication::primaryScreen())
                m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        }
        m_window->refresh();
        m_window->show();
        m_window->raise();
        QApplication::alert(m_window, 1);
    }

    QPointer<AppState> m_state;
    MCPApprovals *m_queue = nullptr;
    QPointer<MCPApprovalWindow> m_window;
};

} // namespace

void AppState::startApprovals()
{
    if (findChild<QObject *>(QStringLiteral("mcpApprovals")))
        return;
    auto *approvals = new AppApprovals(this);
    approvals->setObjectName(QStringLiteral("mcpApprovals"));
    approvals->start();
}

} // namespace qb
