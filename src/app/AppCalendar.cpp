// The application's calendar and its wiring: the calendar screen of the
// rail, the invitation card of a message, "Add to Calendar…" and the
// editor sheet it opens, invitations written to guests, and the
// assistant's calendar tools.
#include "app/AppCalendar.h"
#include "platform/userdefaults/UserDefaults.h"

#include "app/AppInstall.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "app/Links.h"
#include "platform/base/StartTask.h"
#include "calendar/CalendarBook.h"
#include "calendar/CalendarEvents.h"
#include "calendar/CalendarInvites.h"
#include "calendar/CalendarTools.h"
#include "calendar/InviteRecords.h"
#include "ai/AIService.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Notices.h"
#include "mail/settings/MailPreferences.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Logging.h"
#include "platform/calendarstore/CalendarStore.h"
#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/InviteCard.h"
#include "ui/conversation/CalendarOpening.h"
#include "ui/window/ViewMakers.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/window/FrameShell.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/WebLinks.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace qb {

namespace {

// Looks the text up at each call under the context "AppState", which must match the context the
// text was marked with; otherwise no translation is found and the English comes back.
QString ct(const char *text)
{
    return QCoreApplication::translate("AppState", text);
}

// Only marked for translation here: this is set before the application has its translators, so
// ct() does the lookup when the text is shown.
const char *accessOffText = QT_TRANSLATE_NOOP("AppState", "Quillbox may not use the calendar.");

// Web and mail links only; anything else a calendar event carries stays closed.
void openCalendarLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        openWebLink(url);
}

} // namespace

AppCalendar::AppCalendar(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts))
{
    // The AI service isn't among the parts checked, since model() has an answer for a missing one.
    Q_ASSERT(m_parts.windows && m_parts.store && m_parts.mail && m_parts.conversation && m_parts.preferences
             && m_parts.defaults && m_parts.makers);
}

// Builds the store and all that stands on it at the first call and hands back the same set
// afterwards. The accessors are const, so m_opened has to be mutable.
const AppCalendar::Opened &AppCalendar::opened() const
{
    if (!m_opened) {
        auto o = std::make_unique<Opened>();
        UserDefaults &defaults = *m_parts.defaults;
        o->store = CalendarStore::openLater(m_parts.folder);
        // Which store the calendars are in, said for the agents' server: where
        // it can't reach the desktop's calendar service, it reads our files
        // only when they are the calendars.
        CalendarStore *store = o->store.get();
        UserDefaults *said = m_parts.defaults;
        // Connected before the book asks about access, so a change signalled from then on is
        // heard. The name is written only when it differs from the one kept, so repeated changes
        // cost no write.
        QObject::connect(store, &CalendarStore::changed, store, [store, said] {
            const QString key = QString::fromLatin1(CalendarBook::storeKey);
            if (store->isOpen() && said->string(key) != store->name())
                said->set(key, store->name());
        });
        o->book = std::make_unique<CalendarBook>(o->store, defaults);
        o->book->refreshAccess();
        o->invites = std::make_unique<CalendarInvites>();
        o->additions = std::make_unique<CalendarAdditions>(defaults);
        o->answers = std::make_unique<InviteAnswers>(defaults);
        o->events = std::make_unique<CalendarEvents>(*o->store, defaults);
        // Set only once every piece exists, so m_opened is either empty or whole.
        m_opened = std::move(o);
    }
    return *m_opened;
}

// The model that reads events out of text: the application's AI service.
CalendarFromMessage::Model AppCalendar::model() const
{
    // Holds the service weakly, so a screen or editor that keeps this function doesn't keep the
    // service alive. With no service left, a request gets a stream that fails as not configured.
    return [ai = std::weak_ptr<AIService>(m_parts.ai)](const AIRequest &request) {
        const std::shared_ptr<AIService> service = ai.lock();
        if (!service)
            return AIStream::failing(AIError::notConfigured());
        return service->stream(request);
    };
}

// Written here, where the types in Opened are complete: the header only names them, and a
// unique_ptr can't delete a type known by name alone.
AppCalendar::~AppCalendar() = default;

// Setting, replacing or clearing an event signals; clearing when there was none stays silent.
// Clearing without naming a source also puts the source back to the user.
void AppCalendar::setFromMessage(std::optional<CalendarFromMessage> value, Source source)
{
    const bool had = m_fromMessage.has_value();
    m_fromMessage = std::move(value);
    m_source = source;
    if (had || m_fromMessage)
        emit fromMessageChanged();
}

std::optional<QString> AppCalendar::writerOf(const QString &eventID) const
{
    const auto writers = m_parts.defaults->dictionary(QString::fromLatin1(writersKey));
    if (!writers || !writers->contains(eventID))
        return std::nullopt;
    const QString writer = writers->value(eventID).toString();
    return writer.isEmpty() ? std::nullopt : std::optional<QString>(writer);
}

// Adds one entry and writes the whole table back, so the entries of other events stay. A second
// note for the same event replaces the first; without an identifier nothing is kept, as nothing
// could find it again.
void AppCalendar::noteWriter(const std::optional<QString> &eventID, const QString &writer)
{
    if (!eventID || eventID->isEmpty())
        return;
    QVariantMap writers = m_parts.defaults->dictionary(QString::fromLatin1(writersKey)).value_or(QVariantMap());
    writers.insert(*eventID, writer);
    m_parts.defaults->set(QString::fromLatin1(writersKey), writers);
}

// Looks at the access afresh, asks when it is anything less than full, then goes by what the book
// knows right after asking. An answer that comes later counts only at the next call.
bool AppCalendar::ensureAccess()
{
    CalendarBook &b = book();
    b.refreshAccess();
    if (b.access() != CalendarBook::Access::full)
        b.requestAccess();
    return b.access() == CalendarBook::Access::full;
}

// ---- its wiring ----

QWidget *AppCalendar::makeScreen(QWidget *parent)
{
    // The screen belongs to its parent widget and not to this object, so its hooks hold the
    // calendar weakly and do nothing once it is gone.
    QPointer<AppCalendar> weak(this);
    CalendarHooks hooks;
    hooks.composeInvitation = [weak](const CalendarDraft &saved) {
        if (weak)
            startTask(weak->composeInvitation(saved));
    };
    hooks.composeMailto = [weak](const CalendarMailto &mail) {
        if (weak)
            startTask(weak->composeMail(mail));
    };
    hooks.openURL = openCalendarLink;
    hooks.model = [reads = model()] { return reads; };
    hooks.eventWriter = [weak](const QString &eventID) -> std::optional<QString> {
        return weak ? weak->writerOf(eventID) : std::nullopt;
    };
    return new CalendarScreen(book(), *m_parts.defaults, std::move(hooks), parent);
}

QWidget *AppCalendar::makeInviteCard(const MailMessage &message)
{
    QPointer<AppCalendar> weak(this);
    InviteCardContext context;
    // The first card opens the calendar store if nothing has yet, as these accessors go through
    // opened(). The card gets plain pointers into it, so the calendar has to outlive the card's
    // use of them.
    context.invites = &invites();
    context.additions = &additions();
    context.answers = &answers();
    context.book = &book();
    context.events = &events();
    context.calendarPerAccount = [weak] { return weak && weak->m_parts.preferences->calendarPerAccount(); };
    context.showCalendar = [weak] {
        if (!weak)
            return;
        weak->m_parts.windows->showScreen(Screen::calendar);
        weak->m_parts.windows->presentMainWindow();
    };
    context.openURL = openCalendarLink;
    context.openCalendarFile = [weak](const QString &path, const QString &shownName) {
        // Only ever the copy of ours, and only with the program for calendar
        // files; a question about it names the file the user saw.
        if (!weak)
            return;
        CalendarOpening::Hooks opening;
        // Taken from the makers when the file is opened and not when the card is made, so what has
        // been installed by then is used.
        opening.ask = weak->m_parts.makers->askToOpen;
        opening.open = weak->m_parts.makers->openOnDesktop;
        CalendarOpening::openInCalendar(path, nullptr, *weak->m_parts.conversation, opening, shownName);
    };
    context.appName = m_parts.appName;
    return new InviteCard(std::move(context), *m_parts.mail, message);
}

// A message no longer in the store is passed over silently. Access is settled before the window is
// touched: when refused, the error is set, no window comes forward and no event reaches the sheet.
void AppCalendar::addFromMessage(const QString &messageID)
{
    const auto message = m_parts.store->message(messageID);
    if (!message)
        return;
    if (!ensureAccess()) {
        m_parts.store->notices().setError(ct(accessOffText), store::ErrorKind::problem);
        return;
    }
    m_parts.windows->presentMainWindow();
    setFromMessage(CalendarFromMessage::fromMessage(*message, messageLinkFor(*message, m_parts.urlScheme)));
}

void AppCalendar::offerEvent(const CalendarDraft &draft, bool fromCard)
{
    QPointer<AppCalendar> weak(this);
    // Waits for the next turn of the event loop, so the caller returns before an access question
    // or a sheet comes up. The draft is copied in, as the caller's own may be gone by then.
    QTimer::singleShot(0, this, [weak, draft, fromCard] {
        // Refused access shows nothing and brings nothing forward.
        if (!weak || !weak->ensureAccess())
            return;
        CalendarFromMessage offered;
        offered.prepared = draft;
        weak->setFromMessage(offered, fromCard ? Source::assistantCard : Source::assistant);
    });
}

// Makes a draft of the event in m_fromMessage, opens the editor on it and reports through `done`
// at most once. With no event to show, `done` gets an empty result straight away.
void AppCalendar::presentEventSheet(QWidget *window, std::function<void(const SheetResult &)> done)
{
    const auto &from = fromMessage();
    if (!from) {
        if (done)
            done({});
        return;
    }
    // A prepared draft is used as it stands, notes included. Otherwise the editor starts from a
    // new event placed by the present time, with the message's notes if there are any.
    CalendarDraft draft = from->prepared.value_or(CalendarDraft::newEvent(newEventInterval(Date::now(), CalendarContext::current())));
    if (!from->prepared && !from->notes.isEmpty())
        draft.notes = from->notes;
    auto *editorModel = new CalendarEditorModel(book(), draft, model(), from->pendingSource());
    auto once = std::make_shared<std::function<void(const SheetResult &)>>(std::move(done));
    // A save and the dialog's end both call this, and the end also follows a save. The first call
    // takes the function out of the shared holder, so the empty result that comes after a saved
    // draft is dropped. A `done` that was empty is skipped the same way.
    auto finish = [once](const SheetResult &result) {
        if (auto f = std::exchange(*once, nullptr))
            f(result);
    };
    // Copied now: clearing the event while the editor is up can set m_source back to the user, and
    // a saved event would then miss the assistant's mark.
    const Source offeredBy = fromMessageSource();
    QPointer<AppCalendar> weak(this);
    // Before the editor's own handler, which closes it: the saved draft is told first.
    connect(editorModel, &CalendarEditorModel::done, editorModel, [finish, offeredBy, weak](const std::optional<CalendarDraft> &saved) {
        // The assistant's event, added by the user's Add: marked as the assistant's.
        if (saved && offeredBy != Source::user && weak)
            weak->noteWriter(weak->book().lastSavedEventID(), QStringLiteral("QuillAI"));
        SheetResult result;
        result.eventFinished = saved.has_value();
        if (saved) {
            result.eventHasGuests = !saved->guests.isEmpty();
            result.eventDraft = QVariant::fromValue(*saved);
        }
        finish(result);
    });
    auto *editor = new CalendarEditor(editorModel, window);
    // The model had to exist before the editor; from here the editor owns it, and closing deletes
    // both.
    editorModel->setParent(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The model's event: Return cancels, so a keystroke meant elsewhere adds nothing.
    if (offeredBy != Source::user)
        editor->setConfirmIsDefault(false);
    // Opened by the model on its own: it doesn't take the keyboard.
    if (offeredBy == Source::assistant)
        editor->setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape or the window's close: nothing was added.
    connect(editor, &QDialog::finished, editor, [finish] { finish({}); });
    // Returns at once; the outcome comes through the handlers connected above.
    editor->open();
}

// Takes the draft by value, since the task can wait longer than a caller's reference lives. `fill`
// carries its own copies of the event and the accounts and needs nothing of this object when it
// runs.
QCoro::Task<void> AppCalendar::composeInvitation(CalendarDraft saved)
{
    const QList<MailAccount> accounts = m_parts.store->directory().accounts();
    std::function<void(Draft &)> fill = [saved, accounts](Draft &draft) {
        const CalendarMailto mail = CalendarFromMessage::draft(saved);
        applyMailto(draft, Mailto{mail.to, mail.cc, mail.bcc, mail.subject, mail.body});
        QString name, address;
        // The invitation's organizer is the mail's sender: the draft's own when it has one, else
        // the address of its account. An account named by its own address gives no name, so the
        // address isn't said twice.
        if (draft.from) {
            name = draft.from->name;
            address = draft.from->email;
        } else {
            for (const MailAccount &account : accounts)
                if (account.id == draft.accountID) {
                    address = account.address;
                    name = account.name == account.address ? QString() : account.name;
                }
        }
        // With no sender there is no organizer to write, so the mail keeps its text and goes
        // without the calendar part.
        if (address.isEmpty())
            return;
        // An identifier the event already has is kept, because calendars match invitations,
        // answers and changes by it; a new one is made only for an event without.
        const QString uid = saved.uid.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (const auto object = CalendarFromMessage::invitation(saved, uid, name, address, Date::now()))
            draft.attachments.append(CalendarFromMessage::invitationPart(*object));
        else
            qCWarning(lcApp).noquote() << "calendar: the invitation couldn't be written; the mail goes without it";
    };
    QCoro::Task<void> composing = m_parts.windows->composeNew(std::move(fill));
    co_await std::move(composing);
}

QCoro::Task<void> AppCalendar::composeMail(CalendarMailto mail)
{
    std::function<void(Draft &)> fill = [mail](Draft &draft) {
        applyMailto(draft, Mailto{mail.to, mail.cc, mail.bcc, mail.subject, mail.body});
    };
    QCoro::Task<void> composing = m_parts.windows->composeNew(std::move(fill));
    co_await std::move(composing);
}

// Makes the tool's arguments good before listing: a missing or unusable one falls back to a
// default instead of failing the call.
std::optional<QString> AppCalendar::listEvents(const QJsonObject &a)
{
    const Date from = CalendarTools::parseDate(a.value(QLatin1String("from")).toString()).value_or(Date::now());
    const auto asked = CalendarTools::parseDate(a.value(QLatin1String("to")).toString());
    // An end that is missing, unreadable or not after the start gives a week, 604800 seconds being
    // 7 × 86400. Asked from the 1st to the 1st, it lists up to the 8th.
    const Date to = asked && *asked > from ? *asked : from.addingSeconds(604800);
    const QJsonValue query = a.value(QLatin1String("query"));
    // A whole number only; a fraction gives the default.
    int limit = 40;
    // A missing limit, or one that isn't a number, becomes NaN and fails the test, as 2.5 does, so
    // 40 stays. Whole numbers are held to 1 through 100: 0 gives 1 and 250 gives 100. Clamping
    // comes before the cast, as a number too large for an int can't be cast.
    if (const double v = a.value(QLatin1String("limit")).toDouble(std::nan("")); std::isfinite(v) && std::trunc(v) == v)
        limit = int(std::clamp(v, 1.0, 100.0));
    return CalendarTools::listEvents(book(), from, to, query.isString() ? std::optional<QString>(query.toString()) : std::nullopt,
                                     limit);
}

// Gathers the parts from the services and registers the makers for the card, the screen and the
// sheet; without a view registry only the card's is set. The caller owns the result and must keep
// it while the views can be asked for, as their makers hold it by plain pointer.
std::unique_ptr<AppCalendar> installCalendar(const AppInstall &in)
{
    AppServices &services = in.services;
    AppCalendar::Parts parts;
    parts.windows = &in.windows;
    parts.store = services.store.get();
    parts.mail = &in.mail.calendar;
    parts.conversation = &in.mail.conversation;
    parts.preferences = services.preferences.get();
    parts.defaults = services.defaults;
    parts.ai = services.aiService;
    parts.makers = &in.makers;
    parts.appName = services.config.name;
    parts.urlScheme = services.config.urlScheme;
    parts.folder = AppPaths::applicationSupport() + QStringLiteral("/Calendars");
    auto calendar = std::make_unique<AppCalendar>(std::move(parts));
    AppCalendar *c = calendar.get();
    QPointer<AppCalendar> weak(c);
    // Held weakly, so a message shown after the calendar is gone simply gets no card.
    in.makers.invitation = [weak](const MailMessage &message) -> QWidget * {
        return weak ? weak->makeInviteCard(message) : nullptr;
    };
    // The calendar screen, and the editor sheet for the event being read or offered.
    if (in.views) {
        in.views->addView(FrameViews::Slot::calendar, std::nullopt, [c](FrameContext &, QWidget *parent) {
            return c->makeScreen(parent);
        });
        in.views->addSheet(FrameSheet::Kind::calendarEvent, [c](const FrameSheet &, FrameContext &, QWidget *window,
                                                              std::function<void(const SheetResult &)> &done) {
            c->presentEventSheet(window, std::move(done));
            return true;
        });
    }
    return calendar;
}

} // namespace qb
