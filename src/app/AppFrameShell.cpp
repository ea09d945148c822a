/*
 * Forwards what the main window's frame asks to the objects that do the work, and relays their
 * change notices back as the shell's own signals. It keeps no state besides the references in
 * `m_parts`: getters read the current value from its owner at each call. Actions go to the window
 * commands, the frame's commands or a single part, while simple flags are written straight to the
 * navigation. The composing calls are coroutines that start the real task first and then only wait
 * for it.
 */
#include "app/AppFrameShell.h"

#include "app/AppCalendar.h"
#include "app/AppReading.h"
#include "app/AppOrganizer.h"
#include "app/AppServices.h"
#include "app/Composer.h"
#include "platform/base/StartTask.h"
#include "app/WindowCommands.h"
#include "mail/store/MailStore.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/updates/UpdateManager.h"
#include "ui/window/WindowNavigation.h"

#include <QCoreApplication>

namespace qb {

// Copying `parts` copies references, so the objects behind them must outlive the shell. The
// connections have the shell as receiver, and Qt drops them when it is destroyed.
AppFrameShell::AppFrameShell(const Parts &parts, QObject *parent) : FrameShell(parent), m_parts(parts)
{
    WindowNavigation *navigation = &parts.navigation;
    connect(navigation, &WindowNavigation::screenChanged, this, &FrameShell::screenChanged);
    // Three navigation signals fold into one palettesChanged, so a listener has to read the
    // search, move and label palettes again to learn which one changed.
    connect(navigation, &WindowNavigation::showsSearchPaletteChanged, this, &FrameShell::palettesChanged);
    connect(navigation, &WindowNavigation::movePaletteMessagesChanged, this, &FrameShell::palettesChanged);
    connect(navigation, &WindowNavigation::labelPaletteMessagesChanged, this, &FrameShell::palettesChanged);
    // Both sources end in composingChanged because it covers two answers: isComposingInline comes
    // from the composers, opensSelectedDraft from the commands.
    parts.composers.whenComposingChanged(this, [this] { emit composingChanged(); });
    parts.commands.whenOpenedDraftChanged(this, [this] { emit composingChanged(); });
    connect(navigation, &WindowNavigation::editsSidebarChanged, this, &FrameShell::editsSidebarChanged);
    connect(&parts.updates, &UpdateManager::changed, this, &FrameShell::updatesChanged);
    connect(&parts.calendar, &AppCalendar::fromMessageChanged, this, &FrameShell::calendarFromMessageChanged);
}

QString AppFrameShell::appName() const
{
    return m_parts.services.config.name;
}

// ---- navigation ----

Screen AppFrameShell::screen() const
{
    return m_parts.navigation.screen();
}

// The change goes through the window commands, while screen() reads the navigation; listeners hear
// of it through the navigation's screenChanged, relayed in the constructor.
void AppFrameShell::setScreen(Screen screen)
{
    m_parts.windows.showScreen(screen);
}

void AppFrameShell::presentMainWindow()
{
    m_parts.windows.presentMainWindow();
}

void AppFrameShell::goToAllInboxes()
{
    m_parts.commands.goToAllInboxes();
}

// ---- palettes ----

bool AppFrameShell::showsSearchPalette() const
{
    return m_parts.navigation.showsSearchPalette();
}

void AppFrameShell::setShowsSearchPalette(bool shown)
{
    m_parts.navigation.setShowsSearchPalette(shown);
}

// No value means the palette has no messages set, which is different from an empty list;
// closeMovePalette sets exactly that.
std::optional<QStringList> AppFrameShell::movePaletteMessages() const
{
    return m_parts.navigation.movePaletteMessages();
}

std::optional<QStringList> AppFrameShell::labelPaletteMessages() const
{
    return m_parts.navigation.labelPaletteMessages();
}

void AppFrameShell::toggleSearchPalette()
{
    m_parts.windows.toggleSearchPalette();
}

void AppFrameShell::openCommandPalette()
{
    m_parts.commands.openCommandPalette();
}

void AppFrameShell::openMovePalette(const QStringList &ids)
{
    m_parts.windows.openMovePalette(ids);
}

void AppFrameShell::closeMovePalette()
{
    m_parts.navigation.setMovePaletteMessages(std::nullopt);
}

void AppFrameShell::openLabelPalette()
{
    m_parts.commands.openLabelPalette();
}

// ---- composing ----

QCoro::Task<void> AppFrameShell::composeFor(ComposeKind kind, std::optional<QString> messageID)
{
    // The switch has no default, so a compiler that checks enums can point out a ComposeKind
    // without a case. Such a kind would be composed as a new message.
    Draft::Kind draftKind = Draft::Kind::newMessage;
    switch (kind) {
    case ComposeKind::newMessage: draftKind = Draft::Kind::newMessage; break;
    case ComposeKind::reply: draftKind = Draft::Kind::reply; break;
    case ComposeKind::replyAll: draftKind = Draft::Kind::replyAll; break;
    case ComposeKind::forward: draftKind = Draft::Kind::forward; break;
    }
    // The windows' task holds what it needs; the shell may go while it runs.
    QCoro::Task<void> composing = m_parts.windows.composeFor(draftKind, std::move(messageID));
    co_await std::move(composing);
}

// The paths are taken by value because a coroutine's frame keeps its parameters, whereas a
// reference could dangle once the caller moves on. After the task is made, nothing here touches
// `m_parts` again, so the wait doesn't depend on the shell.
QCoro::Task<void> AppFrameShell::composeWithFiles(QStringList paths)
{
    QCoro::Task<void> composing = m_parts.commands.composeWithFiles(std::move(paths));
    co_await std::move(composing);
}

QCoro::Task<void> AppFrameShell::sendAgain(QString messageID)
{
    // The store is dereferenced at once, so it must exist when this is called. forwardAsOriginal
    // takes the same path and differs only in the StoredDraft value.
    QCoro::Task<void> composing = AppReading::composeStored(m_parts.windows, *m_parts.services.store, std::move(messageID),
                                                            AppReading::StoredDraft::sendingAgain);
    co_await std::move(composing);
}

QCoro::Task<void> AppFrameShell::forwardAsOriginal(QString messageID)
{
    QCoro::Task<void> composing = AppReading::composeStored(m_parts.windows, *m_parts.services.store, std::move(messageID),
                                                            AppReading::StoredDraft::asOriginal);
    co_await std::move(composing);
}

bool AppFrameShell::isComposingInline() const
{
    return m_parts.composers.composing();
}

bool AppFrameShell::opensSelectedDraft() const
{
    return m_parts.commands.opensSelectedDraft();
}

void AppFrameShell::closeInlineComposer(bool saving)
{
    m_parts.composers.closeInlineComposer(saving);
}

void AppFrameShell::openSelectedDraft()
{
    m_parts.commands.openSelectedDraft();
}

// ---- one message ----

void AppFrameShell::addToCalendar(const QString &messageID)
{
    m_parts.calendar.addFromMessage(messageID);
}

bool AppFrameShell::hasCalendarFromMessage() const
{
    return m_parts.calendar.fromMessage().has_value();
}

// Emptying the optional is what makes hasCalendarFromMessage false again.
void AppFrameShell::clearCalendarFromMessage()
{
    m_parts.calendar.setFromMessage(std::nullopt);
}

void AppFrameShell::showRawSource(const QString &messageID)
{
    // Nobody awaits this task: the call returns to the view without waiting for the source to be
    // shown.
    startTask(AppReading::showRawSource(m_parts.services.store.get(), messageID));
}

void AppFrameShell::keepAsReminder(const QString &messageID)
{
    m_parts.organizer.addToReminders(messageID);
}

void AppFrameShell::addToDesktop(const QString &messageID)
{
    m_parts.commands.pinMessageToDesktop(messageID);
}

void AppFrameShell::openScreenshot(const QString &messageID)
{
    m_parts.screenshots.open(messageID, std::nullopt);
}

QCoro::Task<void> AppFrameShell::printMessages(QStringList messageIDs)
{
    // The guarded pointer turns null if the store is destroyed while the coroutine is suspended,
    // where a plain pointer would dangle.
    QPointer<MailStore> store(m_parts.services.store.get());
    co_await AppReading::printMessages(store, messageIDs);
}

QCoro::Task<void> AppFrameShell::composeInvitation(QVariant draft)
{
    // A variant that can't give a CalendarDraft ends the task quietly, with nothing composed and
    // no notice.
    if (!draft.canConvert<CalendarDraft>())
        co_return;
    // This copy lives in the coroutine's frame until the awaited task has ended, so the task may
    // refer to it.
    const CalendarDraft saved = draft.value<CalendarDraft>();
    QCoro::Task<void> composing = m_parts.calendar.composeInvitation(saved);
    co_await std::move(composing);
}

// ---- the sidebar editor ----

bool AppFrameShell::editsSidebar() const
{
    return m_parts.navigation.editsSidebar();
}

void AppFrameShell::setEditsSidebar(bool shown)
{
    // Opening goes through the window commands, closing only clears the navigation's flag;
    // editsSidebar() reads that same flag.
    if (shown)
        m_parts.windows.editSidebar();
    else
        m_parts.navigation.setEditsSidebar(false);
}

// ---- application ----

void AppFrameShell::openSettings(const QString &pane)
{
    // Without a named pane the settings open at the tab the navigation holds; a named one is
    // passed on as it is.
    m_parts.windows.openSettings(pane.isEmpty() ? m_parts.navigation.settingsTab() : pane);
}

void AppFrameShell::openFeedback()
{
    m_parts.windows.openFeedback();
}

// The command's result decides: true means it was opened and nothing more happens, false shows the
// notice with the translated name of the feature.
void AppFrameShell::openPhoneTransfer()
{
    // Without the maker's site host there is no relay to hand accounts to.
    if (!m_parts.commands.openPhoneTransfer())
        m_parts.windows.tellNotAvailable(tr("Moving accounts to a phone"));
}

QCoro::Task<void> AppFrameShell::showWhatsNew()
{
    m_parts.windows.showWhatsNew();
    // Nothing is awaited; the co_return is what makes this function a coroutine and lets it return
    // a finished Task.
    co_return;
}

QString AppFrameShell::updateMenuTitle() const
{
    return m_parts.updates.menuTitle();
}

bool AppFrameShell::updateAvailable() const
{
    return m_parts.updates.updateAvailable();
}

bool AppFrameShell::updateReadyToInstall() const
{
    return m_parts.updates.readyToInstall();
}

void AppFrameShell::checkForUpdates()
{
    m_parts.updates.checkForUpdates();
}

void AppFrameShell::quit()
{
    m_parts.windows.quit();
}

} // namespace qb
