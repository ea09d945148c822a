// The assistant in the application: the toolbox lent the app's files,
// settings and windows, the session over the AI service, and the panel.

#include "app/AppAssistant.h"
#include "app/AppCalendar.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "ui/settings/SettingsTab.h"
#include "ai/AISummaries.h"
#include "ai/assistant/QuillAIFiles.h"
#include "ai/assistant/QuillAISession.h"
#include "app/AppInstall.h"
#include "app/AppServices.h"
#include "app/Composer.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "calendar/CalendarContext.h"
#include "calendar/CalendarFormats.h"
#include "calendar/CalendarTools.h"
#include "organizer/Organizer.h"
#include "mail/settings/MailPreferences.h"
#include "mail/model/Localized.h"
#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Async.h"
#include "platform/calendarstore/CalendarStore.h"
#include "contacts/ContactBook.h"
#include "ui/assistant/QuillAIViews.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/DetailToolbar.h"
#include "ui/window/MailView.h"
#include "ui/window/ViewMakers.h"
#include "ui/kit/PlainText.h"

#include <QDir>
#include <algorithm>
#include <QJsonDocument>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

// The assistant's notes tools over the application's notes collection;
// the styles travel through the tools untouched, as their JSON.
class CollectionNotes : public QuillAINotes {
public:
    explicit CollectionNotes(LocalCollection<Note> &notes) : m_notes(&notes) {}
    QList<QuillAINote> all() const override
    {
        QList<QuillAINote> out;
        if (!m_notes)
            return out;
        out.reserve(m_notes->items().size());
        for (const Note &n : m_notes->items())
            out.append(toTool(n));
        return out;
    }
    std::optional<QuillAINote> item(const QString &id) const override
    {
        const auto n = m_notes ? m_notes->item(id) : std::nullopt;
        return n ? std::optional<QuillAINote>(toTool(*n)) : std::nullopt;
    }
    void put(const QuillAINote &tool) override
    {
        if (!m_notes)
            return;
        Note n;
        n.id = tool.id;
        // Marked as the assistant's, in the list and over the note.
        const auto before = m_notes->item(tool.id);
        n.writtenBy = before && before->writtenBy ? before->writtenBy : std::optional<QString>(QStringLiteral("QuillAI"));
        n.byAIApp = before && before->writtenBy && before->byAIApp;
        n.text = tool.text;
        n.createdAt = tool.createdAt;
        n.updatedAt = tool.updatedAt;
        if (!tool.styles.isEmpty() && tool.stylesTextHash) {
            try {
                n.styles = json::decodeBytes<QList<NoteStyle>>(tool.styles);
                n.stylesTextHash = tool.stylesTextHash;
            } catch (const DecodingError &) {
            }
        }
        m_notes->put(n);
    }

private:
    static QuillAINote toTool(const Note &n)
    {
        QuillAINote t;
        t.id = n.id;
        t.text = n.text;
        t.createdAt = n.createdAt;
        t.updatedAt = n.updatedAt;
        if (n.styles && !n.styles->isEmpty())
            t.styles = QJsonDocument(json::encode(*n.styles).toArray()).toJson(QJsonDocument::Compact);
        t.stylesTextHash = n.stylesTextHash;
        return t;
    }
    QPointer<LocalCollection<Note>> m_notes;
};

} // namespace

QString AppAssistant::eventWhen(const CalendarDraft &draft)
{
    const CalendarContext calendar = CalendarContext::current();
    CalendarItem item;
    item.start = draft.start;
    // A draft's all-day end is in its last day; an item's is the midnight after it.
    item.end = draft.isAllDay ? calendar.addingDays(calendar.startOfDay(draft.end), 1).value_or(draft.end) : draft.end;
    item.isAllDay = draft.isAllDay;
    const QString times = item.timeText(calendar);
    const Date last = draft.isAllDay ? calendar.startOfDay(draft.end) : draft.end;
    // Over one day, the times already carry their dates.
    if (!calendar.sameDay(draft.start, last) && last > draft.start)
        return times;
    return calendarFormats::date(draft.start, calendarFormats::Template::weekdayMonthDayYear, calendar) + QStringLiteral(", ") + times;
}

QList<QuillAIPerson> AppAssistant::people(const QList<Contact> &contacts, const QStringList &words,
                                          const std::optional<QString> &accountID)
{
    QList<const Contact *> found;
    for (const Contact &c : contacts) {
        if (accountID && !c.accountIDs.contains(*accountID))
            continue;
        const QString searched = (c.name + QLatin1Char(' ') + c.email).toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return searched.contains(w); }))
            found.append(&c);
    }
    std::sort(found.begin(), found.end(), [](const Contact *x, const Contact *y) {
        const qint64 a = x->received + x->sent, b = y->received + y->sent;
        return a != b ? a > b : x->id < y->id;
    });
    QList<QuillAIPerson> out;
    for (const Contact *c : found.mid(0, 8))
        out.append({c->name, c->email, c->received + c->sent, c->lastDate});
    return out;
}

AppAssistant::~AppAssistant()
{
    // Its own window goes first: its view reads the session, which goes
    // with the members below.
    delete m_window.data();
}

AppAssistant::AppAssistant(Parts parts, QObject *parent) : QObject(parent), m_parts(parts)
{
    AppServices &services = *m_parts.services;
    // A message chosen before the column showed the assistant: no panel
    // shown later by itself takes the keyboard.
    if (MailStore *store = services.store.get())
        connect(&store->storeSignals(), &StoreSignals::changed, this, [this, store](MailStore::Property p) {
            if (p == MailStore::Property::selection && !store->listState().selection().isEmpty())
                m_focusWanted = false;
        });
    // The app's one AI service: the settings pane's changes count here too.
    m_settings = services.aiSettings;
    m_service = services.aiService;
    const AssistantMail mail = *m_parts.mail;
    m_toolbox = std::make_shared<QuillAIToolbox>(mail, services.preferences.get());
    m_toolbox->notes = std::make_shared<CollectionNotes>(services.organizer->notes());
    const QString home = QDir::homePath();
    m_toolbox->host.recentFiles = [home](const QString &place, const QString &words) {
        return QuillAIFiles::recentFiles(place, words, home);
    };
    m_toolbox->host.readFile = [home](QString path) { return QuillAIFiles::readPlaceFileOffThread(path, home); };
    m_toolbox->host.showMessage = [store = QPointer<MailStore>(services.store.get())](const QString &id) {
        if (store)
            store->listState().openMessage(id);
    };
    // The settings window's own search, catalogue and pane names.
    m_toolbox->host.openSettings = [windows = m_parts.windows->held()](const QString &pane) {
        const auto tab = settingsTab::named(pane);
        if (!windows || !tab)
            return false;
        windows->openSettings(settingsTab::rawValue(*tab));
        return true;
    };
    m_toolbox->host.findSettings = [](const QString &words) { return settingsSearch::search(words); };
    m_toolbox->host.settingsCatalog = [] { return settingsSearch::catalog(); };
    // The calendar's tools: the listing and the editor sheet of the real calendar.
    QPointer<AppCalendar> calendar(m_parts.calendar);
    m_toolbox->host.listEvents = [calendar](const QJsonObject &arguments) -> std::optional<QString> {
        if (!calendar)
            return std::nullopt;
        try {
            return calendar->listEvents(arguments);
        } catch (const CalendarStoreError &error) {
            // The model hears that the calendar wasn't read, never "no events".
            return QStringLiteral("Quillbox couldn't read the calendar: ") + error.userMessage();
        }
    };
    // show: none keeps it for a card; else the editor opens, on the user's
    // click from the card or on the model's word.
    auto offer = [calendar](const QJsonObject &arguments, std::optional<bool> fromCard) -> std::optional<QuillAIEventOffer> {
        if (!calendar)
            return std::nullopt;
        try {
            const CalendarDraft draft = CalendarTools::addEvent(arguments);
            if (fromCard)
                calendar->offerEvent(draft, *fromCard);
            return QuillAIEventOffer{std::nullopt, draft.title, AppAssistant::eventWhen(draft)};
        } catch (const CalendarTools::Problem &problem) {
            return QuillAIEventOffer{problem.text(), {}, {}};
        }
    };
    m_toolbox->host.proposeEvent = [offer](const QJsonObject &arguments) { return offer(arguments, false); };
    m_toolbox->host.checkEvent = [offer](const QJsonObject &arguments) { return offer(arguments, std::nullopt); };
    m_toolbox->host.openEvent = [offer](const QJsonObject &arguments) { return offer(arguments, true); };
    // find_contact asks the contact book once it is built.
    m_toolbox->host.findPeople = [book = QPointer<ContactBook>(services.contacts.get())](
                                     const QStringList &words, const std::optional<QString> &accountID)
        -> std::optional<QList<QuillAIPerson>> {
        if (!book || book->isIndexing())
            return std::nullopt;
        return AppAssistant::people(book->contacts(), words, accountID);
    };
    QPointer<AppAssistant> self(this);
    m_toolbox->host.confirm = [self](QString question) -> QCoro::Task<bool> {
        // Over the assistant the question comes from: its window, else the main window's column.
        QWidget *parent = !self ? nullptr : self->m_window ? self->m_window.data() : self->m_parts.windows->mainWindow();
        // The question names what the model chose: shown as written.
        QMessageBox box(QMessageBox::Question, QStringLiteral("QuillAI"), question, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(QMessageBox::No);
        plainMessageBox(&box);
        co_return box.exec() == QMessageBox::Yes;
    };
    AIService *service = m_service.get();
    AISettings *settings = m_settings.get();
    m_session = std::make_unique<QuillAISession>(
        m_toolbox,
        [service]() -> QCoro::Task<std::shared_ptr<const AgentClient>> {
            auto making = service->makeAgent();
            std::shared_ptr<const AgentClient> agent = co_await making;
            co_return agent;
        },
        [mail, settings] {
            return QuillAISession::systemPrompt(Date::now(), mail ? mail.directory->accounts() : QList<MailAccount>(),
                                                QStringLiteral("computer"),
                                                settings->instructions());
        });
    // The message toolbar's summaries, kept per set of messages.
    m_summaries = std::make_unique<AISummaries>([service](const AIRequest &request) { return service->stream(request); },
                                                [settings] { return settings->instructions(); },
                                                [settings] { return settings->summaryLanguage(); });
}

std::unique_ptr<AppAssistant> installAssistant(const AppInstall &in, Composers &composers, AppCalendar &calendar)
{
    AppAssistant::Parts parts;
    parts.windows = &in.windows;
    parts.composers = &composers;
    parts.services = &in.services;
    parts.mail = &in.mail.assistant;
    parts.calendar = &calendar;
    auto assistant = std::make_unique<AppAssistant>(parts);
    QPointer<AppAssistant> weak(assistant.get());
    // The panel in the empty detail pane, the summary button in the message toolbar.
    in.makers.assistant = [weak]() -> QWidget * { return weak ? weak->makePanel() : nullptr; };
    in.makers.summaryButton = [weak, mail = in.mail.assistant](const QStringList &ids) -> QWidget * {
        if (!weak)
            return nullptr;
        auto *button = new SummaryButton(mail, weak->summaries());
        button->setIDs(ids);
        return button;
    };
    return assistant;
}

QWidget *AppAssistant::makePanel(QWidget *parent)
{
    QuillAIViewHooks hooks;
    QPointer<AppAssistant> self(this);
    hooks.openMessage = [store = QPointer<MailStore>(m_parts.services->store.get())](const QString &id) {
        if (store)
            store->listState().openMessage(id);
    };
    hooks.compose = [self](const Draft &draft, const QUuid &card) {
        if (self)
            self->m_parts.composers->composeForAssistant(draft, card);
    };
    hooks.openAISettings = m_parts.windows->held().command(&WindowCommands::openSettings, QStringLiteral("ai"));
    // The drafted mail's recipient fields complete from the composers' contact book.
    hooks.suggestions = [book = QPointer<ContactBook>(m_parts.services->contacts.get())](const QString &typed) {
        return book ? book->suggestions(typed) : QStringList();
    };
    AISettings *settings = m_settings.get();
    AIService *service = m_service.get();
    hooks.provider = [settings, service] {
        const bool own = (service->mode() == AIMode::byok || service->mode() == AIMode::proxyWithBYOK)
                         && settings->provider() != AIProvider::builtIn && settings->hasAPIKey();
        const QString tip = localized("Answered by your own AI. Change it in Settings → AI");
        if (!own)
            return std::tuple<QString, QString, QString>{
                QStringLiteral("QuillAI"), QStringLiteral("sparkles"),
                localized("QuillAI, the app's own AI. Connect your own in Settings → AI")};
        if (settings->provider() == AIProvider::anthropic)
            return std::tuple<QString, QString, QString>{QStringLiteral("Claude"), QStringLiteral("claude"), tip};
        if (settings->provider() == AIProvider::openAICompatible)
            return std::tuple<QString, QString, QString>{QStringLiteral("OpenAI"), QStringLiteral("chat-gpt"), tip};
        const QString model = settings->customModel().trimmed();
        return std::tuple<QString, QString, QString>{model.isEmpty() ? localized("Your AI") : settings->customModel(),
                                                     QStringLiteral("sparkles"), tip};
    };
    auto *view = new QuillAIView(m_session.get(), *m_parts.mail, hooks, parent);
    m_panels.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    m_panels.append(view);
    view->installEventFilter(this);
    return view;
}

QWidget *AppAssistant::shownPanel() const
{
    QWidget *main = m_parts.windows->mainWindow();
    for (const QPointer<QWidget> &panel : m_panels)
        if (panel && main && panel->window() == main && panel->isVisible())
            return panel;
    return nullptr;
}

void AppAssistant::show()
{
    if (QWidget *panel = shownPanel()) {
        focusPanel(panel);
        return;
    }
    // The reading column is about to show it (nothing selected, the full
    // arrangement): its panel takes the keyboard as it shows, and no
    // window opens beside it.
    if (columnShowsPanel()) {
        m_focusWanted = true;
        return;
    }
    showWindow();
}

bool AppAssistant::columnShowsPanel() const
{
    QWidget *main = m_parts.windows->mainWindow();
    const MailStore *store = m_parts.services->store.get();
    if (!main || !main->isVisible() || main->isMinimized() || !store || !store->listState().selection().isEmpty())
        return false;
    auto *view = main->findChild<MailView *>();
    return view && view->model().arrangement() == MailViewModel::Arrangement::full;
}

void AppAssistant::focusPanel(QWidget *panel)
{
    m_focusWanted = false;
    panel->window()->raise();
    panel->window()->activateWindow();
    if (auto *view = qobject_cast<QuillAIView *>(panel))
        view->input()->field()->setFocus(Qt::OtherFocusReason);
    // One assistant: the window goes once the column shows it.
    if (m_window)
        m_window->close();
}

bool AppAssistant::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && m_focusWanted) {
        auto *panel = qobject_cast<QWidget *>(watched);
        QWidget *main = m_parts.windows->mainWindow();
        if (panel && main && panel->window() == main)
            QTimer::singleShot(0, this, [this, kept = QPointer<QWidget>(panel)] {
                if (kept && m_focusWanted && kept->isVisible())
                    focusPanel(kept);
            });
    }
    return QObject::eventFilter(watched, event);
}

void AppAssistant::showWindow()
{
    if (!m_window) {
        // Asked for while the reading column can't show the panel (the
        // compact arrangement), the panel has a window of its own.
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("QuillAI"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *panel = makePanel(window);
        // Asked for: its field takes the keyboard.
        if (auto *view = qobject_cast<QuillAIView *>(panel))
            view->input()->setTakesFocusWhenShown(true);
        layout->addWidget(panel);
        window->resize(760, 820);
        // Over the main window, never at the screen's corner.
        if (QWidget *main = m_parts.windows->mainWindow(); main && main->isVisible()) {
            const QRect over = main->frameGeometry();
            QRect place(QPoint(), window->size());
            place.moveCenter(over.center());
            if (const QScreen *screen = main->screen()) {
                const QRect room = screen->availableGeometry();
                place.setSize(place.size().boundedTo(room.size()));
                place.moveLeft(std::clamp(place.left(), room.left(), room.right() - place.width() + 1));
                place.moveTop(std::clamp(place.top(), room.top(), room.bottom() - place.height() + 1));
            }
            window->setGeometry(place);
        }
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace qb
