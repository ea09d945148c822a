#include "app/AppFrameShell.h"

#include "app/AppCalendar.h"
#include "app/AppReading.h"
#include "app/AppOrganizer.h"
#include "app/AppState.h"
#include "mail/store/MailStore.h"
#include "ui/updates/UpdateManager.h"

#include <QCoreApplication>

namespace qb {

AppFrameShell::AppFrameShell(AppState *state, QObject *parent) : FrameShell(parent), m_state(state)
{
    Q_ASSERT(state);
    WindowNavigation *navigation = &state->navigation();
    connect(navigation, &WindowNavigation::screenChanged, this, &FrameShell::screenChanged);
    connect(navigation, &WindowNavigation::showsSearchPaletteChanged, this, &FrameShell::palettesChanged);
    connect(navigation, &WindowNavigation::movePaletteMessagesChanged, this, &FrameShell::palettesChanged);
    connect(navigation, &WindowNavigation::labelPaletteMessagesChanged, this, &FrameShell::palettesChanged);
    connect(state, &AppState::composingChanged, this, &FrameShell::composingChanged);
    connect(state, &AppState::openedDraftChanged, this, &FrameShell::composingChanged);
    connect(navigation, &WindowNavigation::editsSidebarChanged, this, &FrameShell::editsSidebarChanged);
    connect(&state->updates(), &UpdateManager::changed, this, &FrameShell::updatesChanged);
}

void AppFrameShell::tellNotAvailable(const QString &action)
{
    if (m_state)
        m_state->tellNotAvailable(action);
}

QString AppFrameShell::appName() const
{
    return m_state ? m_state->config().name : QStringLiteral("Quillbox");
}

// ---- navigation ----

Screen AppFrameShell::screen() const
{
    return m_state ? m_state->navigation().screen() : Screen::mail;
}

void AppFrameShell::setScreen(Screen screen)
{
    if (m_state)
        m_state->showScreen(screen);
}

void AppFrameShell::presentMainWindow()
{
    if (m_state)
        m_state->presentMainWindow();
}

void AppFrameShell::goToAllInboxes()
{
    if (m_state)
        m_state->goToAllInboxes();
}

// ---- palettes ----

bool AppFrameShell::showsSearchPalette() const
{
    return m_state && m_state->navigation().showsSearchPalette();
}

void AppFrameShell::setShowsSearchPalette(bool shown)
{
    if (m_state)
        m_state->navigation().setShowsSearchPalette(shown);
}

std::optional<QStringList> AppFrameShell::movePaletteMessages() const
{
    return m_state ? m_state->navigation().movePaletteMessages() : std::nullopt;
}

std::optional<QStringList> AppFrameShell::labelPaletteMessages() const
{
    return m_state ? m_state->navigation().labelPaletteMessages() : std::nullopt;
}

void AppFrameShell::toggleSearchPalette()
{
    if (m_state)
        m_state->toggleSearchPalette();
}

void AppFrameShell::openCommandPalette()
{
    if (m_state)
        m_state->openCommandPalette();
}

void AppFrameShell::openMovePalette(const QStringList &ids)
{
    if (m_state)
        m_state->openMovePalette(ids);
}

void AppFrameShell::closeMovePalette()
{
    if (m_state)
        m_state->navigation().setMovePaletteMessages(std::nullopt);
}

void AppFrameShell::openLabelPalette()
{
    if (m_state)
        m_state->openLabelPalette();
}

// ---- composing ----

QCoro::Task<void> AppFrameShell::composeFor(ComposeKind kind, std::optional<QString> messageID)
{
    QPointer<AppState> state = m_state;
    if (!state)
        co_return;
    Draft::Kind draftKind = Draft::Kind::newMessage;
    switch (kind) {
    case ComposeKind::newMessage: draftKind = Draft::Kind::newMessage; break;
    case ComposeKind::reply: draftKind = Draft::Kind::reply; break;
    case ComposeKind::replyAll: draftKind = Draft::Kind::replyAll; break;
    case ComposeKind::forward: draftKind = Draft::Kind::forward; break;
    }
    co_await state->composeFor(draftKind, std::move(messageID));
}

QCoro::Task<void> AppFrameShell::composeWithFiles(QStringList paths)
{
    QPointer<AppState> state = m_state;
    if (state)
        co_await state->composeWithFiles(std::move(paths));
}

QCoro::Task<void> AppFrameShell::sendAgain(QString messageID)
{
    if (m_state)
        co_await AppReading::composeStored(*m_state, m_state->mailStore(), std::move(messageID), AppReading::StoredDraft::sendingAgain);
}

QCoro::Task<void> AppFrameShell::forwardAsOriginal(QString messageID)
{
    if (m_state)
        co_await AppReading::composeStored(*m_state, m_state->mailStore(), std::move(messageID), AppReading::StoredDraft::asOriginal);
}

bool AppFrameShell::isComposingInline() const
{
    return m_state && m_state->composing();
}

bool AppFrameShell::opensSelectedDraft() const
{
    return m_state && m_state->opensSelectedDraft();
}

void AppFrameShell::closeInlineComposer(bool saving)
{
    if (m_state)
        m_state->closeInlineComposer(saving);
}

void AppFrameShell::openSelectedDraft()
{
    if (m_state)
        m_state->openSelectedDraft();
}

// ---- one message ----

void AppFrameShell::addToCalendar(const QString &messageID)
{
    if (m_state)
        m_state->calendar().addFromMessage(messageID);
}

bool AppFrameShell::hasCalendarFromMessage() const
{
    return m_state && m_state->calendar().fromMessage().has_value();
}

void AppFrameShell::clearCalendarFromMessage()
{
    if (m_state)
        m_state->calendar().setFromMessage(std::nullopt);
}

void AppFrameShell::showRawSource(const QString &messageID)
{
    if (m_state)
        m_state->showRawSource(messageID);
}

void AppFrameShell::keepAsReminder(const QString &messageID)
{
    if (m_state)
        m_state->organizing().addToReminders(messageID);
}

void AppFrameShell::addToDesktop(const QString &messageID)
{
    if (m_state)
        m_state->pinMessageToDesktop(messageID);
}

void AppFrameShell::openScreenshot(const QString &messageID)
{
    if (m_state)
        m_state->openScreenshot(messageID, std::nullopt);
}

QCoro::Task<void> AppFrameShell::printMessages(QStringList messageIDs)
{
    if (!m_state)
        co_return;
    QPointer<MailStore> store(&m_state->mailStore());
    co_await AppReading::printMessages(store, messageIDs);
}

QCoro::Task<void> AppFrameShell::composeInvitation(QVariant draft)
{
    if (!m_state || !draft.canConvert<CalendarDraft>())
        co_return;
    const CalendarDraft saved = draft.value<CalendarDraft>();
    QCoro::Task<void> composing = m_state->calendar().composeInvitation(saved);
    co_await std::move(composing);
}

// ---- the sidebar editor ----

bool AppFrameShell::editsSidebar() const
{
    return m_state && m_state->navigation().editsSidebar();
}

void AppFrameShell::setEditsSidebar(bool shown)
{
    if (!m_state)
        return;
    if (shown)
        m_state->editSidebar();
    else
        m_state->navigation().setEditsSidebar(false);
}

// ---- application ----

void AppFrameShell::openSettings(const QString &pane)
{
    if (m_state)
        m_state->openSettings(pane.isEmpty() ? m_state->navigation().settingsTab() : pane);
}

void AppFrameShell::openFeedback()
{
    if (m_state)
        m_state->openFeedback();
}

void AppFrameShell::openPhoneTransfer()
{
    // Without the maker's site host there is no relay to hand accounts to.
    if (m_state && !m_state->openPhoneTransfer())
        tellNotAvailable(tr("Moving accounts to a phone"));
}

QCoro::Task<void> AppFrameShell::showWhatsNew()
{
    if (m_state)
        m_state->showWhatsNew();
    co_return;
}

QString AppFrameShell::updateMenuTitle() const
{
    return m_state ? m_state->updates().menuTitle() : tr("Check for Updates…");
}

bool AppFrameShell::updateAvailable() const
{
    return m_state && m_state->updates().updateAvailable();
}

bool AppFrameShell::updateReadyToInstall() const
{
    return m_state && m_state->updates().readyToInstall();
}

void AppFrameShell::checkForUpdates()
{
    if (m_state)
        m_state->updates().checkForUpdates();
}

void AppFrameShell::quit()
{
    if (m_state)
        m_state->quit();
}

} // namespace qb
