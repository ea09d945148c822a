// The application state's side of the organiser: the notes, templates and
// to-dos screens, keeping a message's text, reminders and their
// notifications, and templates in the composer.
#include "app/AppInstall.h"

#include "app/AppState.h"

#include "app/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/MailStore.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/text/HTMLSanitizer.h"
#include "organizer/MessageReminders.h"
#include "organizer/Organizer.h"
#include "organizer/ReminderClock.h"
#include "platform/calendarstore/ReminderStore.h"
#include "platform/notifications/DesktopNotifications.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/organizer/OrganizerViews.h"
#include "ui/organizer/ReminderSheet.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/web/MessageContextActions.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

QString ot(const char *text)
{
    return QCoreApplication::translate("AppState", text);
}

// The sheet says where the reminder will go once that is known.
QCoro::Task<void> tellDestination(QPointer<ReminderSheet> sheet, MessageReminders &reminders)
{
    const MessageReminders::Destination where = co_await reminders.destination();
    if (sheet)
        sheet->setDestination(where);
}

} // namespace

InstalledOrganizer installOrganizer(const AppInstall &in, NotificationCenter &center,
                                    std::function<std::unique_ptr<ReminderStore>()> openReminderStore)
{
    AppState &state = in.state;
    Organizer &organizer = *in.services.organizer;
    QPointer<AppState> weak(&state);
    InstalledOrganizer installed;
    installed.messageReminders = std::make_unique<MessageReminders>(std::move(openReminderStore));
    OrganizerHooks hooks;
    hooks.pinNote = [weak](const Note &note) {
        if (weak && weak->desktopNotes())
            weak->desktopNotes()->pinNote(note.id, note.title(), note.preview(), note.updatedAt);
    };
    hooks.unpinNote = [weak](const QString &noteID) {
        if (weak && weak->desktopNotes())
            weak->desktopNotes()->unpinNote(noteID);
    };
    hooks.openMessage = [weak](const TodoItem::MessageLink &link) {
        if (!weak)
            return;
        weak->showScreen(Screen::mail);
        MailStore &store = weak->mailStore();
        MessageReminders::openLinkedMessage(
            {store.storedMessages(), store.directory(), store, store.listState(), store.notices()}, link);
    };
    hooks.accounts = [weak] { return weak ? weak->accounts() : QList<MailAccount>(); };
    hooks.track = [weak](const QString &event) {
        if (weak)
            weak->trackUsage(event);
    };
    hooks.composeFromTemplate = [weak](const MailTemplate &t) {
        if (weak)
            startTask(weak->composeFromTemplate(t));
    };
    installed.views = std::make_unique<OrganizerViews>(organizer, std::move(hooks));
    OrganizerViews *views = installed.views.get();

    // A desktop note made from a note opens that note, or goes with it.
    if (DesktopNotes *notes = state.desktopNotes()) {
        notes->onOpen = [weak, notes, views, messages = notes->onOpen](const DesktopNote &pinned) {
            if (!weak)
                return;
            if (!pinned.isNote()) {
                if (messages)
                    messages(pinned);
                return;
            }
            Organizer &organizer = weak->organizer();
            if (!organizer.notes().item(*pinned.noteID)) {
                notes->remove(pinned.id);
                return;
            }
            weak->presentMainWindow();
            weak->showScreen(Screen::notes);
            views->notesState().setMode(NotesScreenState::Mode::notes);
            organizer.notes().setSelectedID(*pinned.noteID);
        };
    }

    // The Notes and Templates screens' columns.
    if (in.views) {
        using Slot = FrameViews::Slot;
        for (const qb::Screen screen : {qb::Screen::notes, qb::Screen::templates})
            for (const Slot slot : {Slot::list, Slot::detail})
                in.views->addView(slot, screen, [views, slot, screen](FrameContext &, QWidget *parent) {
                    return views->make(slot, screen, parent);
                });
    }

    // The quick reply's Templates button; the composer's menu asks through its tools.
    state.quickReplyHooks().templates = [weak] {
        QList<QuickReplyHooks::Template> out;
        if (weak)
            for (const auto &c : weak->organizer().templateChoices())
                out.append({c.title, c.html.value_or(QString()), c.files});
        return out;
    };

    // Reminders: told by the desktop's notifications, and in the window.
    installed.reminders = std::make_unique<CenterNotifications>(&center, QStringLiteral("todo"));
    DesktopNotifications *reminders = installed.reminders.get();
    QObject::connect(&organizer.reminders(), &ReminderClock::due, reminders, [weak, reminders](const TodoItem &t) {
        QString body = t.message ? t.message->subject : t.notes.section(QLatin1Char('\n'), 0, 0);
        if (t.message && !t.message->from.isEmpty())
            body = ot("From %1").arg(t.message->from) + (body.isEmpty() ? QString() : QStringLiteral(" · ") + body);
        const QString title = t.title.trimmed().isEmpty() ? ot("Reminder") : t.title;
        reminders->show({title, body, t.id});
        if (weak)
            weak->showNotice(ot("Reminder: %1").arg(title), AppState::NoticeKind::info, std::chrono::seconds(8));
    });
    QObject::connect(reminders, &DesktopNotifications::activated, &state, [weak](const QString &id) {
        if (weak)
            weak->showTodo(id);
    });

    // What didn't load is told once, when the window can show it.
    QTimer::singleShot(0, &state, [weak] {
        if (!weak)
            return;
        const QStringList problems = weak->organizer().takeLoadProblems();
        if (!problems.isEmpty())
            weak->mailStore().notices().setError(problems.join(QLatin1Char('\n')), store::ErrorKind::problem);
    });
    return installed;
}

QWidget *AppState::makeOrganizerView(FrameViews::Slot slot, qb::Screen screen, QWidget *parent)
{
    return m_organizer.views ? m_organizer.views->make(slot, screen, parent) : nullptr;
}

void AppState::keep(const QString &text, Keepsake what, const std::optional<QString> &messageID)
{
    auto notice = [this](const std::optional<QString> &text) {
        if (text)
            showNotice(*text, NoticeKind::done);
    };
    switch (what) {
    case Keepsake::note: notice(m_services->organizer->keepAsNote(text)); return;
    case Keepsake::template_: notice(m_services->organizer->keepAsTemplate(text)); return;
    case Keepsake::reminder: break;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto message = messageID ? m_store->message(*messageID) : std::nullopt;
    ReminderDraft draft;
    if (message) {
        draft = MessageReminders::draft(*message, text, m_services->config.urlScheme);
    } else {
        draft.title = trimmed;
    }
    QPointer<AppState> weak(this);
    QPointer<ReminderSheet> sheet = ReminderSheet::ask(draft, m_frame->mainWindow(), [weak](const ReminderDraft &chosen) {
        if (weak)
            startTask(weak->addReminder(chosen, std::nullopt));
    });
    startTask(tellDestination(sheet, *m_organizer.messageReminders));
}

void AppState::addToReminders(const QString &messageID)
{
    const auto message = m_store->message(messageID);
    if (!message)
        return;
    QPointer<AppState> weak(this);
    ReminderDraft draft = MessageReminders::draft(*message, std::nullopt, m_services->config.urlScheme);
    draft.labelsMessage = m_services->preferences->labelsReminderTasks();
    QPointer<ReminderSheet> sheet = ReminderSheet::ask(draft, m_frame->mainWindow(), [weak, messageID](const ReminderDraft &chosen) {
        if (weak)
            startTask(weak->addReminder(chosen, messageID));
    });
    startTask(tellDestination(sheet, *m_organizer.messageReminders));
}

QCoro::Task<void> AppState::addReminder(ReminderDraft draft, std::optional<QString> messageID)
{
    QPointer<AppState> self(this);
    QString list;
    try {
        list = co_await m_organizer.messageReminders->add(draft, m_services->organizer->todos(), m_services->organizer->now());
    } catch (const Error &e) {
        // Access off, no list, or the list's own refusal: no label, nothing moved.
        if (self)
            m_store->notices().setError(e.userMessage(), store::ErrorKind::problem);
        co_return;
    }
    if (!self)
        co_return;
    // The label first: its own notice would stand in for this one.
    if (messageID && draft.labelsMessage.value_or(false))
        m_store->marks().labelAsTask(*messageID);
    showNotice(ot("Added to Reminders (%1)").arg(list), NoticeKind::done);
    co_await moveTodosToReminders();
}

QCoro::Task<void> AppState::moveTodosToReminders()
{
    QPointer<AppState> self(this);
    const int moved = co_await m_organizer.messageReminders->moveTodos(m_services->organizer->todos(), m_services->config.urlScheme);
    if (!self || moved == 0)
        co_return;
    showNotice(moved == 1 ? ot("Your to-do from Quillbox is in the desktop's task list now.")
                          : ot("Your %1 to-dos from Quillbox are in the desktop's task list now.").arg(moved),
               NoticeKind::done);
}

QCoro::Task<void> AppState::composeFromTemplate(MailTemplate t)
{
    const QList<MailAccount> all = accounts();
    if (all.isEmpty())
        co_return;
    std::optional<MailAccount> account = t.sendingAccount(all);
    if (!account)
        account = m_store->drafting().composeAccount();
    if (!account)
        account = m_store->drafting().defaultSendingAccount();
    Draft draft = Compose::newMessage(account, m_services->preferences->addsSignature(), m_store->drafting().appIdentity());
    // The template's HTML enters the editor as quoted mail does: inert.
    if (t.html)
        t.html = sanitizedHTML(*t.html);
    draft = applyingTemplate(std::move(draft), t, MailTemplate::attachments(t.id, m_services->organizer->templateFiles()));
    compose(draft, false);
}

void AppState::showTodo(const QString &id)
{
    if (!m_services->organizer->todos().item(id))
        return;
    presentMainWindow();
    showScreen(Screen::notes);
    if (m_organizer.views)
        m_organizer.views->notesState().setMode(NotesScreenState::Mode::todos);
    m_services->organizer->todos().setSelectedID(id);
}

} // namespace qb
