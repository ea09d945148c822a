// The application's calendar and its wiring: the calendar screen of the
// rail, the invitation card of a message, "Add to Calendar…" and the
// editor sheet it opens, invitations written to guests, and the
// assistant's calendar tools.
#include "app/AppCalendar.h"
#include "platform/userdefaults/UserDefaults.h"

#include "app/AppFrameShell.h"
#include "app/AppInstall.h"
#include "app/AppState.h"
#include "app/Links.h"
#include "app/StartTask.h"
#include "calendar/CalendarBook.h"
#include "calendar/CalendarEvents.h"
#include "calendar/CalendarInvites.h"
#include "calendar/CalendarTools.h"
#include "calendar/InviteRecords.h"
#include "ai/AIService.h"
#include "mail/store/MailStore.h"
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

QString ct(const char *text)
{
    return QCoreApplication::translate("AppState", text);
}

const char *accessOffText = QT_TRANSLATE_NOOP("AppState", "Quillbox may not use the calendar.");

// Web and mail links only; anything else a calendar event carries stays closed.
void openCalendarLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        openWebLink(url);
}

// The model that reads events out of text: the application's AI service.
CalendarFromMessage::Model calendarModel(QPointer<AppState> weak)
{
    return [weak](const AIRequest &request) {
        if (!weak || !weak->aiService())
            return AIStream::failing(AIError::notConfigured());
        return weak->aiService()->stream(request);
    };
}

} // namespace

AppCalendar::AppCalendar(UserDefaults &defaults, const QString &folder, QObject *parent)
    : QObject(parent), m_store(CalendarStore::openLater(folder)), m_defaults(defaults)
{
    m_book = std::make_unique<CalendarBook>(m_store, defaults);
    m_book->refreshAccess();
    m_invites = std::make_unique<CalendarInvites>();
    m_additions = std::make_unique<CalendarAdditions>(defaults);
    m_answers = std::make_unique<InviteAnswers>(defaults);
    m_events = std::make_unique<CalendarEvents>(*m_store, defaults);
}

AppCalendar::~AppCalendar() = default;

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
    const auto writers = m_defaults.dictionary(QString::fromLatin1(writersKey));
    if (!writers || !writers->contains(eventID))
        return std::nullopt;
    const QString writer = writers->value(eventID).toString();
    return writer.isEmpty() ? std::nullopt : std::optional<QString>(writer);
}

void AppCalendar::noteWriter(const std::optional<QString> &eventID, const QString &writer)
{
    if (!eventID || eventID->isEmpty())
        return;
    QVariantMap writers = m_defaults.dictionary(QString::fromLatin1(writersKey)).value_or(QVariantMap());
    writers.insert(*eventID, writer);
    m_defaults.set(QString::fromLatin1(writersKey), writers);
}

bool AppCalendar::ensureAccess()
{
    m_book->refreshAccess();
    if (m_book->access() != CalendarBook::Access::full)
        m_book->requestAccess();
    return m_book->access() == CalendarBook::Access::full;
}

// ---- the application's side ----

AppCalendar &AppState::calendar()
{
    if (!m_calendar) {
        m_calendar = std::make_unique<AppCalendar>(*m_services->defaults, AppPaths::applicationSupport() + QStringLiteral("/Calendars"));
        connect(m_calendar.get(), &AppCalendar::fromMessageChanged, this, [this] {
            if (m_frameShell)
                emit static_cast<FrameShell *>(m_frameShell.get())->calendarFromMessageChanged();
        });
    }
    return *m_calendar;
}

bool AppState::hasCalendarFromMessage() const
{
    return m_calendar && m_calendar->fromMessage().has_value();
}

void AppState::clearCalendarFromMessage()
{
    if (m_calendar)
        m_calendar->setFromMessage(std::nullopt);
}

QWidget *AppState::makeCalendarScreen(QWidget *parent)
{
    QPointer<AppState> weak(this);
    CalendarHooks hooks;
    hooks.composeInvitation = [weak](const CalendarDraft &saved) {
        if (weak)
            startTask(weak->composeInvitation(saved));
    };
    hooks.composeMailto = [weak](const CalendarMailto &mail) {
        if (weak)
            startTask(weak->composeCalendarMail(mail));
    };
    hooks.openURL = openCalendarLink;
    hooks.model = [weak] { return calendarModel(weak); };
    hooks.eventWriter = [weak](const QString &eventID) -> std::optional<QString> {
        return weak ? weak->calendar().writerOf(eventID) : std::nullopt;
    };
    return new CalendarScreen(calendar().book(), *m_services->defaults, std::move(hooks), parent);
}

QWidget *AppState::makeInviteCard(MailStore *store, const MailMessage &message)
{
    QPointer<AppState> weak(this);
    AppCalendar &c = calendar();
    InviteCardContext context;
    context.invites = &c.invites();
    context.additions = &c.additions();
    context.answers = &c.answers();
    context.book = &c.book();
    context.events = &c.events();
    context.calendarPerAccount = [weak] { return weak && weak->preferences().calendarPerAccount(); };
    context.showCalendar = [weak] {
        if (!weak)
            return;
        weak->setScreen(Screen::calendar);
        weak->presentMainWindow();
    };
    context.openURL = openCalendarLink;
    context.openCalendarFile = [weak](const QString &path, const QString &shownName) {
        // Only ever the copy of ours, and only with the program for calendar
        // files; a question about it names the file the user saw.
        if (!weak)
            return;
        CalendarOpening::Hooks opening;
        opening.ask = weak->viewMakers().askToOpen;
        opening.open = weak->viewMakers().openOnDesktop;
        CalendarOpening::openInCalendar(path, nullptr, &weak->mailStore(), opening, shownName);
    };
    context.appName = m_services->config.name;
    InviteMail mail;
    if (store)
        mail = {&store->directory(), &store->attachments(), &store->sending(), &store->notices(), &store->storeSignals()};
    return new InviteCard(std::move(context), mail, message);
}

void AppState::addToCalendar(const QString &messageID)
{
    const auto message = m_store->message(messageID);
    if (!message)
        return;
    if (!calendar().ensureAccess()) {
        mailStore().notices().setError(ct(accessOffText), store::ErrorKind::problem);
        return;
    }
    presentMainWindow();
    calendar().setFromMessage(CalendarFromMessage::fromMessage(*message, messageLinkFor(*message, m_services->config.urlScheme)));
}

bool AppState::offerEvent(const CalendarDraft &draft, bool fromCard)
{
    QPointer<AppState> weak(this);
    QTimer::singleShot(0, this, [weak, draft, fromCard] {
        // Refused access shows nothing and brings nothing forward.
        if (!weak || !weak->calendar().ensureAccess())
            return;
        CalendarFromMessage offered;
        offered.prepared = draft;
        weak->calendar().setFromMessage(offered, fromCard ? AppCalendar::Source::assistantCard : AppCalendar::Source::assistant);
    });
    return true;
}

void AppState::presentEventSheet(QWidget *window, std::function<void(const SheetResult &)> done)
{
    const auto &from = calendar().fromMessage();
    if (!from) {
        if (done)
            done({});
        return;
    }
    CalendarDraft draft = from->prepared.value_or(CalendarDraft::newEvent(newEventInterval(Date::now(), CalendarContext::current())));
    if (!from->prepared && !from->notes.isEmpty())
        draft.notes = from->notes;
    auto *model = new CalendarEditorModel(calendar().book(), draft, calendarModel(this), from->pendingSource());
    auto once = std::make_shared<std::function<void(const SheetResult &)>>(std::move(done));
    auto finish = [once](const SheetResult &result) {
        if (auto f = std::exchange(*once, nullptr))
            f(result);
    };
    const AppCalendar::Source offeredBy = calendar().fromMessageSource();
    QPointer<AppState> weak(this);
    // Before the editor's own handler, which closes it: the saved draft is told first.
    connect(model, &CalendarEditorModel::done, model, [finish, offeredBy, weak](const std::optional<CalendarDraft> &saved) {
        // The assistant's event, added by the user's Add: marked as the assistant's.
        if (saved && offeredBy != AppCalendar::Source::user && weak)
            weak->calendar().noteWriter(weak->calendar().book().lastSavedEventID(), QStringLiteral("QuillAI"));
        SheetResult result;
        result.eventFinished = saved.has_value();
        if (saved) {
            result.eventHasGuests = !saved->guests.isEmpty();
            result.eventDraft = QVariant::fromValue(*saved);
        }
        finish(result);
    });
    auto *editor = new CalendarEditor(model, window);
    model->setParent(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The model's event: Return cancels, so a keystroke meant elsewhere adds nothing.
    if (offeredBy != AppCalendar::Source::user)
        editor->setConfirmIsDefault(false);
    // Opened by the model on its own: it doesn't take the keyboard.
    if (offeredBy == AppCalendar::Source::assistant)
        editor->setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape or the window's close: nothing was added.
    connect(editor, &QDialog::finished, editor, [finish] { finish({}); });
    editor->open();
}

QCoro::Task<void> AppState::composeInvitation(CalendarDraft saved)
{
    QPointer<AppState> self(this);
    auto made = co_await newMessageDraft();
    if (!self || !made)
        co_return;
    Draft draft = std::move(*made);
    const CalendarMailto mail = CalendarFromMessage::draft(saved);
    applyMailto(draft, Mailto{mail.to, mail.cc, mail.bcc, mail.subject, mail.body});
    QString name, address;
    if (draft.from) {
        name = draft.from->name;
        address = draft.from->email;
    } else {
        for (const MailAccount &account : self->accounts())
            if (account.id == draft.accountID) {
                address = account.address;
                name = account.name == account.address ? QString() : account.name;
            }
    }
    if (!address.isEmpty()) {
        const QString uid = saved.uid.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (const auto object = CalendarFromMessage::invitation(saved, uid, name, address, Date::now()))
            draft.attachments.append(CalendarFromMessage::invitationPart(*object));
        else
            qCWarning(lcApp).noquote() << "calendar: the invitation couldn't be written; the mail goes without it";
    }
    self->compose(draft, false);
}

QCoro::Task<void> AppState::composeCalendarMail(CalendarMailto mail)
{
    QPointer<AppState> self(this);
    auto made = co_await newMessageDraft();
    if (!self || !made)
        co_return;
    Draft draft = std::move(*made);
    applyMailto(draft, Mailto{mail.to, mail.cc, mail.bcc, mail.subject, mail.body});
    self->compose(draft, false);
}

std::optional<QString> AppState::listCalendarEvents(const QJsonObject &a)
{
    const Date from = CalendarTools::parseDate(a.value(QLatin1String("from")).toString()).value_or(Date::now());
    const auto asked = CalendarTools::parseDate(a.value(QLatin1String("to")).toString());
    const Date to = asked && *asked > from ? *asked : from.addingSeconds(604800);
    const QJsonValue query = a.value(QLatin1String("query"));
    // A whole number only; a fraction gives the default.
    int limit = 40;
    if (const double v = a.value(QLatin1String("limit")).toDouble(std::nan("")); std::isfinite(v) && std::trunc(v) == v)
        limit = int(std::clamp(v, 1.0, 100.0));
    return CalendarTools::listEvents(calendar().book(), from, to, query.isString() ? std::optional<QString>(query.toString()) : std::nullopt,
                                     limit);
}

void installCalendar(const AppInstall &in)
{
    AppState &state = in.state;
    QPointer<AppState> weak(&state);
    in.makers.invitation = [weak](MailStore *store, const MailMessage &message) -> QWidget * {
        return weak ? weak->makeInviteCard(store, message) : nullptr;
    };
    // The calendar screen, and the editor sheet for the event being read or offered.
    if (in.views) {
        in.views->addView(FrameViews::Slot::calendar, std::nullopt, [&state](FrameContext &, QWidget *parent) {
            return state.makeCalendarScreen(parent);
        });
        in.views->addSheet(FrameSheet::Kind::calendarEvent, [&state](const FrameSheet &, FrameContext &, QWidget *window,
                                                                   std::function<void(const SheetResult &)> &done) {
            state.presentEventSheet(window, std::move(done));
            return true;
        });
    }
}

} // namespace qb
