// The application state's answers to the window commands: the screens, the
// main window's surface and frame, the palettes and editors over it, the
// assistant and activity, settings and feedback.
#include "app/AppState.h"

#include "app/AppAssistant.h"
#include "app/AppCompose.h"
#include "app/MainWindowSurface.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "system/Feedback.h"
#include "ui/feedback/FeedbackWindow.h"
#include "ui/window/FrameViews.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace qb {

// Switches only to a screen the frame can build, and otherwise tells the user and stays on the
// present one. While there is no frame or it has no views, nothing can be checked and the switch
// goes through.
void AppState::showScreen(Screen screen)
{
    if (screen == m_navigation->screen())
        return;
    // A screen without views of its own would show an empty column.
    const FrameViews *views = m_frame ? m_frame->context().views : nullptr;
    if (views && !views->buildsScreen(screen)) {
        // Indexed by the value of the screen, so the order must match the enum and a new screen
        // needs its name here. The texts are only marked for translation in this table and
        // translated when one is used.
        const char *names[] = {QT_TRANSLATE_NOOP("AppState", "The Mail screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Contacts screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Notes screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Templates screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Calendar screen")};
        tellNotAvailable(QCoreApplication::translate("AppState", names[int(screen)]));
        return;
    }
    m_navigation->setScreen(screen);
}
void AppState::showMainWindow()
{
    // There is one main surface at most. A second call does nothing, not even bring it forward,
    // which is the task of presentMainWindow().
    if (!m_surfaces.isEmpty())
        return;
    // The environment's window, else the placeholder, in place of the frame's.
    const auto made = [this]() -> QWidget * {
        // A maker may return null, and the placeholder then stands in, so the surface still gets a
        // window.
        if (QWidget *window = m_mainWindowMaker(*this))
            return window;
        return makePlaceholderMainWindow(config().name);
    };
    auto *surface = m_mainWindowMaker ? new MainWindowSurface(QStringLiteral("Window"), this, made)
                                      : new MainWindowSurface(QStringLiteral("Window"), this, m_frame.get());
    // Connected before present(), so that a window made during it is reported as well.
    connect(surface, &MainWindowSurface::windowMade, this, &AppState::mainWindowMade);
    m_surfaces.append(surface);
    surface->present();
}

void AppState::startFrame()
{
    m_frame->start();
}

void AppState::stopFrame()
{
    m_frame->stop();
}

void AppState::quit()
{
    if (m_quit)
        m_quit();
}

QWidget *AppState::mainWindow() const
{
    return m_frame ? static_cast<QWidget *>(m_frame->mainWindow()) : nullptr;
}

// Tells only of windows made after this call. The connection ends with context, so made may use
// what context owns.
void AppState::whenMainWindowMade(QObject *context, std::function<void(QWidget *window)> made)
{
    connect(this, &AppState::mainWindowMade, context, std::move(made));
}

// Does nothing before showMainWindow() has run or after closeAllSurfaces().
void AppState::presentMainWindow()
{
    if (!m_surfaces.isEmpty())
        m_surfaces.first()->present();
}

void AppState::closeAllSurfaces()
{
    for (auto *s : std::as_const(m_surfaces)) {
        s->close();
        delete s;
    }
    // The pointers are deleted by now. The empty list also lets showMainWindow() make a surface
    // again.
    m_surfaces.clear();
}

// The common condition of the palettes and editors: the first run is done and there is something
// to act on. Callers pass whether there are accounts, or messages for the move and label palettes.
bool AppState::entryGate(bool hasItems) const
{
    return m_services->preferences->hasCompletedOnboarding() && hasItems;
}

// Needs the frame to exist. A frame without views has no palettes.
bool AppState::hasPalette(FrameViews::Palette palette) const
{
    const FrameViews *views = m_frame->context().views;
    return views && views->presentsPalette(palette);
}

// Takes a translated phrase that can begin a sentence, as "Labelling" gives "Labelling isn't
// available yet".
void AppState::tellNotAvailable(const QString &what)
{
    qCInfo(lcApp).noquote() << QStringLiteral("app: %1 isn't available yet").arg(what);
    presentMainWindow();
    showNotice(QCoreApplication::translate("AppState", "%1 isn't available yet").arg(what), NoticeKind::failed);
}

void AppState::goToAllInboxes()
{
    if (accounts().isEmpty())
        return;
    presentMainWindow();
    showScreen(Screen::mail);
    m_store->listState().openFirstInAllInboxes();
}

// Only ever opens the palette: with it already showing, the same value is set again. A caller that
// wants it opened afresh has to close it first, as openCommandPalette() does.
void AppState::toggleSearchPalette()
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    if (!hasPalette(FrameViews::Palette::search)) {
        // Nothing would show: the message commands would stay blocked by a palette nobody sees.
        tellNotAvailable(QCoreApplication::translate("AppState", "Search Everywhere"));
        return;
    }
    presentMainWindow();
    m_navigation->setShowsSearchPalette(true);
    trackUsage(QStringLiteral("command_palette"));
}

void AppState::openCommandPalette()
{
    if (!hasPalette(FrameViews::Palette::search)) {
        // Before the first run is done or without an account the request is dropped silently. The
        // notice is for users who could otherwise have used the palette.
        if (entryGate(!accounts().isEmpty()))
            tellNotAvailable(QCoreApplication::translate("AppState", "The command palette"));
        return;
    }
    // Set before the palette opens, so that it can start with the commands.
    m_navigation->setPaletteOpensCommands(true);
    if (m_navigation->showsSearchPalette())
        m_navigation->setShowsSearchPalette(false);
    // The palette must see itself close before it opens again.
    QPointer<AppState> weak(this);
    // A zero timer runs on a later turn of the event loop, after the closing has been handled.
    // toggleSearchPalette() then checks the accounts and the first run itself.
    QTimer::singleShot(0, this, [weak] {
        if (weak)
            weak->toggleSearchPalette();
    });
}

void AppState::openMovePalette(const QStringList &ids)
{
    // The palettes don't stack: this one stays closed while the search palette shows, and the
    // label palette gives way to both.
    if (!entryGate(!ids.isEmpty()) || m_navigation->showsSearchPalette())
        return;
    if (!hasPalette(FrameViews::Palette::move)) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Moving to a folder"));
        return;
    }
    presentMainWindow();
    m_navigation->setMovePaletteMessages(ids);
}

void AppState::openLabelPalette()
{
    // Taken once, so the test and the palette work on the same messages. A set has no order, so
    // the ids reach the palette in no particular one.
    const QSet<QString> selection = m_store->listState().selection();
    if (!entryGate(!selection.isEmpty()) || m_navigation->showsSearchPalette() || m_navigation->movePaletteMessages())
        return;
    if (!hasPalette(FrameViews::Palette::label)) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Labelling"));
        return;
    }
    presentMainWindow();
    m_navigation->setLabelPaletteMessages(QStringList(selection.cbegin(), selection.cend()));
}

void AppState::editSidebar()
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    presentMainWindow();
    m_navigation->setEditsSidebar(true);
}

void AppState::editWorkspace(const WorkspaceEditing &editing)
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    presentMainWindow();
    m_navigation->setWorkspaceEditing(editing);
}

void AppState::showQuillAI()
{
    if (!m_services->preferences->usesAI())
        return;
    presentMainWindow();
    showScreen(Screen::mail);
    // The open composer and the selection are cleared before the assistant shows, so that neither
    // is left standing when it appears.
    closeInlineComposer(true);
    m_store->listState().setSelection({});
    m_assistant->show();
}

void AppState::showActivity()
{
    presentMainWindow();
    showScreen(Screen::mail);
    m_navigation->requestActivity();
}

void AppState::openSettings(const QString &tab)
{
    // The tab is set before the request, so whoever answers the request already finds the right
    // one.
    m_navigation->setSettingsTab(tab);
    m_navigation->requestSettings();
    if (m_openSettingsWindow)
        m_openSettingsWindow();
    else
        tellNotAvailable(QCoreApplication::translate("AppState", "Settings"));
}

void AppState::openFeedback()
{
    // A build without the maker's service takes feedback as a mail to the
    // support address; with neither (or no account to send from) there is
    // no way to reach the maker.
    if (m_services->config.siteHost.isEmpty()) {
        if (m_services->config.supportEmail.isEmpty() || accounts().isEmpty()) {
            tellNotAvailable(QCoreApplication::translate("AppState", "Sending feedback"));
            return;
        }
        composeFeedback(*m_services, *this);
        return;
    }
    // Made at the first opening and kept, so later calls show the same window again.
    if (!m_feedback) {
        const FeedbackSender sender{m_services->config.name, m_services->config.version, m_services->config.build, m_services->config.siteHost};
        std::shared_ptr<HTTPClient> http = m_services->http;
        m_feedback = std::make_unique<FeedbackWindowController>(
            // Not a coroutine itself: the request keeps its own copies, so a
            // window dropped mid-send leaves nothing dangling.
            [sender, http](QString message, QString email) {
                return postFeedback(std::move(message), std::move(email), sender, *http);
            });
    }
    m_feedback->show();
}
} // namespace qb
