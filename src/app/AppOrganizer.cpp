// The application state's side of the organiser: the notes, templates and
// to-dos screens, keeping a message's text, reminders and their
// notifications, and templates in the composer.
#include "app/AppInstall.h"

#include "app/AppOrganizer.h"
#include "app/AppServices.h"
#include "app/Links.h"
#include "app/WindowCommands.h"

#include "platform/base/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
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
#include "telemetry/AnalyticsEvents.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

QString ot(const char *text)
{
    return QCoreApplication::translate("AppState", text);
}

// Of a note's title and text, more than a desktop note's card can show: a
// long note is never read whole for it.
constexpr qsizetype cardTextLength = 512;

// The window a reminder sheet goes over: the one the request came from (a
// message's own window, say), else the main window while it is on screen.
// A hidden window beneath would put the sheet wherever it last was. The
// window holding the keyboard is that window whatever widget in it has it
// (a message's web view, whose page is a widget of the engine's), and the
// active one stands in when the keyboard is in none of ours.
QWidget *sheetOwner(QWidget *mainWindow)
{
    auto shown = [](QWidget *w) { return w && w->isVisible() && !w->isMinimized() && w->windowType() == Qt::Window; };
    if (QWidget *typing = QApplication::focusWidget(); typing && shown(typing->window()))
        return typing->window();
    if (QWidget *active = QApplication::activeWindow(); shown(active))
        return active;
    return shown(mainWindow) ? mainWindow : nullptr;
}

// The sheet says where the reminder will go once that is known.
QCoro::Task<void> tellDestination(QPointer<ReminderSheet> sheet, MessageReminders &reminders)
{
    const MessageReminders::Destination where = co_await reminders.destination();
    if (sheet)
        sheet->setDestination(where);
}

} // namespace

AppOrganizer::AppOrganizer(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_messageReminders(std::make_unique<MessageReminders>(std::move(m_parts.openReminderStore)))
{
    AppServices &services = *m_parts.services;
    Organizer &organizer = *services.organizer;
    MailStore *store = services.store.get();
    const WindowCommands::Held windows = m_parts.windows->held();
    QPointer<AppOrganizer> self(this);
    OrganizerHooks hooks;
    const QPointer<DesktopNotes> notes(m_parts.desktopNotes);
    hooks.pinNote = [notes](const Note &note) {
        if (notes)
            notes->pinNote(note.id, note.title().left(cardTextLength), note.preview(cardTextLength), note.updatedAt);
    };
    hooks.unpinNote = [notes](const QString &noteID) {
        if (notes)
            notes->unpinNote(noteID);
    };
    hooks.openMessage = [windows](const TodoItem::MessageLink &link) {
        if (windows)
            windows->openMessageLink(MessageLink{link.messageID, link.accountID, link.appID});
    };
    hooks.accounts = [windows, store] { return windows ? store->directory().accounts() : QList<MailAccount>(); };
    hooks.track = [analytics = services.analytics](const QString &event) { analytics::trackNamed(*analytics, event, {}); };
    hooks.composeFromTemplate = [self](const MailTemplate &t) {
        if (self)
            startTask(self->composeFromTemplate(t));
    };
    m_views = std::make_unique<OrganizerViews>(organizer, std::move(hooks));
    OrganizerViews *views = m_views.get();

    // A desktop note made from a note shows it as it stands now, opens that
    // note, or goes with it.
    if (notes) {
        const QPointer<LocalCollection<Note>> collection(&organizer.notes());
        notes->currentNote = [collection](const QString &id) -> std::optional<DesktopNote::Current> {
            const std::optional<Note> note = collection ? collection->item(id) : std::nullopt;
            if (!note)
                return std::nullopt;
            return DesktopNote::Current{note->title().left(cardTextLength), note->preview(cardTextLength), note->updatedAt};
        };
        connect(collection.data(), &LocalCollectionBase::itemChanged, notes.data(), &DesktopNotes::noteChanged);
        connect(collection.data(), &LocalCollectionBase::itemsReset, notes.data(), &DesktopNotes::notesChanged);
        notes->notesChanged();
        notes->onOpen = [windows, &organizer, notes = notes.data(), views, messages = notes->onOpen](const DesktopNote &pinned) {
            if (!windows)
                return;
            if (!pinned.isNote()) {
                if (messages)
                    messages(pinned);
                return;
            }
            if (!organizer.notes().item(*pinned.noteID)) {
                notes->remove(pinned.id);
                return;
            }
            windows->presentMainWindow();
            windows->showScreen(Screen::notes);
            views->notesState().setMode(NotesScreenState::Mode::notes);
            organizer.notes().setSelectedID(*pinned.noteID);
        };
    }

    // Reminders: told by the desktop's notifications, and in the window.
    m_reminders = std::make_unique<CenterNotifications>(m_parts.center, QStringLiteral("todo"));
    DesktopNotifications *reminders = m_reminders.get();
    connect(&organizer.reminders(), &ReminderClock::due, reminders, [windows, reminders](const TodoItem &t) {
        QString body = t.message ? t.message->subject : t.notes.section(QLatin1Char('\n'), 0, 0);
        if (t.message && !t.message->from.isEmpty())
            body = ot("From %1").arg(t.message->from) + (body.isEmpty() ? QString() : QStringLiteral(" · ") + body);
        const QString title = t.title.trimmed().isEmpty() ? ot("Reminder") : t.title;
        reminders->show({title, body, t.id});
        if (windows)
            windows->showNotice(ot("Reminder: %1").arg(title), WindowCommands::NoticeKind::info, std::chrono::seconds(8));
    });
    connect(reminders, &DesktopNotifications::activated, this, &AppOrganizer::showTodo);

    // What didn't load is told once, when the window can show it.
    QTimer::singleShot(0, this, [&organizer, store] {
        const QStringList problems = organizer.takeLoadProblems();
        if (!problems.isEmpty())
            store->notices().setError(problems.join(QLatin1Char('\n')), store::ErrorKind::problem);
    });
}

AppOrganizer::~AppOrganizer() = default;

std::unique_ptr<AppOrganizer> installOrganizer(const AppInstall &in, NotificationCenter &center, DesktopNotes *desktopNotes,
                                               std::function<std::unique_ptr<ReminderStore>()> openReminderStore)
{
    auto installed = std::make_unique<AppOrganizer>(
        AppOrganizer::Parts{&in.windows, &in.services, &center, desktopNotes, std::move(openReminderStore)});
    // The Notes and Templates screens' columns.
    if (in.views) {
        using Slot = FrameViews::Slot;
        AppOrganizer *organizer = installed.get();
        for (const qb::Screen screen : {qb::Screen::notes, qb::Screen::templates})
            for (const Slot slot : {Slot::list, Slot::detail})
                in.views->addView(slot, screen, [organizer, slot, screen](FrameContext &, QWidget *parent) {
                    return organizer->makeView(slot, screen, parent);
                });
    }

    // The quick reply's Templates button; the composer's menu asks through its tools.
    in.quickReplyHooks->templates = [organizer = in.services.organizer.get(), windows = in.windows.held()] {
        QList<QuickReplyHooks::Template> out;
        if (windows)
            for (const auto &c : organizer->templateChoices())
                out.append({c.title, c.html.value_or(QString()), c.files});
        return out;
    };
    return installed;
}

QWidget *AppOrganizer::makeView(FrameViews::Slot slot, qb::Screen screen, QWidget *parent)
{
    return m_views->make(slot, screen, parent);
}

void AppOrganizer::keep(const QString &text, Keepsake what, const std::optional<QString> &messageID)
{
    auto notice = [this](const std::optional<QString> &text) {
        if (text)
            m_parts.windows->showNotice(*text, WindowCommands::NoticeKind::done);
    };
    switch (what) {
    case Keepsake::note: notice(m_parts.services->organizer->keepAsNote(text)); return;
    case Keepsake::template_: notice(m_parts.services->organizer->keepAsTemplate(text)); return;
    case Keepsake::reminder: break;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto message = messageID ? m_parts.services->store->message(*messageID) : std::nullopt;
    ReminderDraft draft;
    if (message) {
        draft = MessageReminders::draft(*message, text, m_parts.services->config.urlScheme);
    } else {
        draft.title = trimmed;
    }
    QPointer<AppOrganizer> weak(this);
    QPointer<ReminderSheet> sheet = ReminderSheet::ask(draft, sheetOwner(m_parts.windows->mainWindow()), [weak](const ReminderDraft &chosen) {
        if (weak)
            startTask(weak->addReminder(chosen, std::nullopt));
    });
    startTask(tellDestination(sheet, *m_messageReminders));
}

void AppOrganizer::addToReminders(const QString &messageID)
{
    const auto message = m_parts.services->store->message(messageID);
    if (!message)
        return;
    QPointer<AppOrganizer> weak(this);
    ReminderDraft draft = MessageReminders::draft(*message, std::nullopt, m_parts.services->config.urlScheme);
    draft.labelsMessage = m_parts.services->preferences->labelsReminderTasks();
    QPointer<ReminderSheet> sheet = ReminderSheet::ask(draft, sheetOwner(m_parts.windows->mainWindow()), [weak, messageID](const ReminderDraft &chosen) {
        if (weak)
            startTask(weak->addReminder(chosen, messageID));
    });
    startTask(tellDestination(sheet, *m_messageReminders));
}

QCoro::Task<void> AppOrganizer::addReminder(ReminderDraft draft, std::optional<QString> messageID)
{
    QPointer<AppOrganizer> self(this);
    QString list;
    try {
        list = co_await m_messageReminders->add(draft, m_parts.services->organizer->todos(), m_parts.services->organizer->now());
    } catch (const Error &e) {
        // Access off, no list, or the list's own refusal: no label, nothing moved.
        if (self)
            m_parts.services->store->notices().setError(e.userMessage(), store::ErrorKind::problem);
        co_return;
    }
    if (!self)
        co_return;
    // The label first: its own notice would stand in for this one.
    if (messageID && draft.labelsMessage.value_or(false))
        m_parts.services->store->marks().labelAsTask(*messageID);
    m_parts.windows->showNotice(ot("Added to Reminders (%1)").arg(list), WindowCommands::NoticeKind::done);
    co_await moveTodosToReminders();
}

QCoro::Task<void> AppOrganizer::moveTodosToReminders()
{
    QPointer<AppOrganizer> self(this);
    const int moved = co_await m_messageReminders->moveTodos(m_parts.services->organizer->todos(), m_parts.services->config.urlScheme);
    if (!self || moved == 0)
        co_return;
    m_parts.windows->showNotice(moved == 1 ? ot("Your to-do from Quillbox is in the desktop's task list now.")
                          : ot("Your %1 to-dos from Quillbox are in the desktop's task list now.").arg(moved),
               WindowCommands::NoticeKind::done);
}

QCoro::Task<void> AppOrganizer::composeFromTemplate(MailTemplate t)
{
    const QList<MailAccount> all = m_parts.services->store->directory().accounts();
    if (all.isEmpty())
        co_return;
    std::optional<MailAccount> account = t.sendingAccount(all);
    if (!account)
        account = m_parts.services->store->drafting().composeAccount();
    if (!account)
        account = m_parts.services->store->drafting().defaultSendingAccount();
    Draft draft = Compose::newMessage(account, m_parts.services->preferences->addsSignature(), m_parts.services->store->drafting().appIdentity());
    // The template's HTML enters the editor as quoted mail does: inert.
    if (t.html)
        t.html = sanitizedHTML(*t.html);
    draft = applyingTemplate(std::move(draft), t, MailTemplate::attachments(t.id, m_parts.services->organizer->templateFiles()));
    m_parts.windows->compose(draft, false);
}

void AppOrganizer::showTodo(const QString &id)
{
    if (!m_parts.services->organizer->todos().item(id))
        return;
    m_parts.windows->presentMainWindow();
    m_parts.windows->showScreen(Screen::notes);
    m_views->notesState().setMode(NotesScreenState::Mode::todos);
    m_parts.services->organizer->todos().setSelectedID(id);
}

} // namespace qb
