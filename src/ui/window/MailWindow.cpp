/*
 * Builds the main mail window, remembers its size and place, and decides what Undo and Redo act
 * on. WindowSurface::present calls makeWindow when there is no window; that joins the undo
 * commands, root view and menus, and restores the frame last. The root view switches from
 * onboarding to mail on a preference and turns the store's notices into toasts. Undo tries a
 * waiting send, then a focused field with a step to take, then the mail history.
 * EditUndoCommands::refresh and step apply that order separately, so a change to one needs the
 * same change in the other.
 */
#include "ui/window/MailWindow.h"

#include "core/AppLock.h"
#include "core/PaletteChoices.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MailStore.h"
#include "mail/store/Notices.h"
#include "mail/store/SendQueue.h"
#include "settings/PreferencesStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PaintAhead.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Toast.h"
#include "ui/window/FrameShell.h"
#include "ui/window/LockCover.h"
#include "ui/window/MailView.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/WindowWatchers.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

namespace qb {

// ---- undo ----

namespace {

// Tells whether `field` has a step of its own, by trying the three Qt text widgets in turn.
// Whatever matches none of them counts as able to step, and so would a null pointer, which is why
// callers test the field first.
bool fieldCanUndo(QWidget *field, bool undoing)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return undoing ? line->isUndoAvailable() : line->isRedoAvailable();
    if (auto *text = qobject_cast<QTextEdit *>(field))
        return undoing ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return undoing ? plain->document()->isUndoAvailable() : plain->document()->isRedoAvailable();
    // A web editor keeps its history to itself: offer the step and let it decide.
    return true;
}

} // namespace

// `parent` is more than the owner: eventFilter() takes it for the window whose fields it watches,
// and does nothing if it is not a widget. `mailUndo` may be null; then only fields and waiting
// sends can be undone.
EditUndoCommands::EditUndoCommands(UndoStack *mailUndo, QObject *parent)
    : QObject(parent), m_mailUndo(mailUndo), m_undo(new QAction(tr("Undo"), this)), m_redo(new QAction(tr("Redo"), this))
{
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo->setShortcut(QKeySequence::Redo);
    // With the window context each pair of actions answers only in its own window, so two open
    // mail windows do not compete for the same key.
    m_undo->setShortcutContext(Qt::WindowShortcut);
    m_redo->setShortcutContext(Qt::WindowShortcut);
    connect(m_undo, &QAction::triggered, this, &EditUndoCommands::undo);
    connect(m_redo, &QAction::triggered, this, &EditUndoCommands::redo);
    if (m_mailUndo)
        connect(m_mailUndo, &UndoStack::changed, this, &EditUndoCommands::refresh);
    // The focused field decides both titles and enabled states, so each move of the focus needs a
    // new look.
    connect(qApp, &QApplication::focusChanged, this, &EditUndoCommands::refresh);
    // On the application the filter sees the events of all its widgets, hence the cheap test of
    // the event type at the head of eventFilter().
    qApp->installEventFilter(this);
    refresh();
}

// Returning true keeps the ShortcutOverride from the field, so the field cannot claim the key and
// the window's shortcut fires. Returning false leaves the usual handling alone.
bool EditUndoCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool undoing = key->matches(QKeySequence::Undo);
    if (!undoing && !key->matches(QKeySequence::Redo))
        return false;
    // A text field claims Ctrl+Z for itself even with nothing to undo; then
    // the key is left to the shortcut, which steps back the mail.
    auto *field = static_cast<QWidget *>(watched);
    const auto *window = qobject_cast<const QWidget *>(parent());
    // The filter of each mail window sees the same key press; only the one whose window holds the
    // field may answer, or the wrong history would be consulted.
    if (field != focusedTextField() || !window || field->window() != window)
        return false;
    if (!qobject_cast<QLineEdit *>(field) && !qobject_cast<QTextEdit *>(field) && !qobject_cast<QPlainTextEdit *>(field))
        return false;
    if (fieldCanUndo(field, undoing) || !m_mailUndo || mailHistoryLocked())
        return false;
    // Ctrl+Z in an empty search field with one archive in the history: the field has no step,
    // canUndo() is true, and the shortcut gets the key. With an empty history the result is false
    // and the field keeps it.
    return undoing ? m_mailUndo->canUndo() : m_mailUndo->canRedo();
}

// Replaces the lock that guards the mail history. The old one is disconnected first, or its
// changes would go on calling refresh(). With a null lock the history counts as unlocked.
void EditUndoCommands::setLock(AppLock *lock)
{
    if (m_lock)
        disconnect(m_lock, nullptr, this, nullptr);
    m_lock = lock;
    if (m_lock)
        connect(m_lock, &AppLock::isLockedChanged, this, &EditUndoCommands::refresh);
    refresh();
}

bool EditUndoCommands::mailHistoryLocked() const
{
    return m_lock && m_lock->isLocked();
}

EditUndoCommands::WaitingSends waitingSendsOf(MailStore *store)
{
    // The functions may outlive the store, so both hold a weak pointer: once the store is gone,
    // nothing waits and taking back does nothing.
    const QPointer<MailStore> weak = store;
    return {[weak] { return weak && !weak->sendQueue().pending().isEmpty(); },
            [weak] {
                if (weak)
                    weak->sendQueue().undoLast();
            }};
}

// A pair with either function empty switches "Undo Send" off, because sendWaits() asks for both.
void EditUndoCommands::setWaitingSends(WaitingSends sends)
{
    m_sends = std::move(sends);
    refresh();
}

bool EditUndoCommands::sendWaits() const
{
    // The order matters: calling an empty std::function throws, so both are tested before any()
    // runs. A locked app offers no waiting send either.
    return m_sends.any && m_sends.undoNewest && !mailHistoryLocked() && m_sends.any();
}

void EditUndoCommands::refresh()
{
    // A focused field takes the step only when it has one to take: an empty
    // field (the assistant's, a search) leaves the mail's Undo the mail's.
    QWidget *field = focusedTextField();
    const bool fieldUndoes = field && fieldCanUndo(field, true);
    const bool fieldRedoes = field && fieldCanUndo(field, false);
    // Both history flags hang on this one, so a locked or absent history yields no action name and
    // cannot enable the actions.
    const bool reachable = m_mailUndo && !mailHistoryLocked();
    const bool canUndo = reachable && m_mailUndo->canUndo();
    const bool canRedo = reachable && m_mailUndo->canRedo();
    // The name is used only when the step would really go to the mail. With "Archive" on top of
    // the history, an empty focused field gives "Undo Archive"; once something is typed there, the
    // title is plain "Undo".
    const QString undoName = canUndo && !fieldUndoes ? m_mailUndo->undoActionName() : QString();
    const QString redoName = canRedo && !fieldRedoes ? m_mailUndo->redoActionName() : QString();
    // Redo is settled before the branch for waiting sends, which returns early and concerns Undo
    // alone.
    m_redo->setText(redoName.isEmpty() ? tr("Redo") : tr("Redo %1").arg(redoName));
    m_redo->setEnabled(fieldRedoes || canRedo);
    if (sendWaits()) {
        m_undo->setText(tr("Undo Send"));
        m_undo->setEnabled(true);
        return;
    }
    m_undo->setText(undoName.isEmpty() ? tr("Undo") : tr("Undo %1").arg(undoName));
    m_undo->setEnabled(fieldUndoes || canUndo);
}

void EditUndoCommands::undo()
{
    step(true);
}

void EditUndoCommands::redo()
{
    step(false);
}

// Tests everything afresh instead of relying on the last refresh(), since typing in a field
// changes its history without any signal connected here. For the same reason each way out ends in
// refresh().
void EditUndoCommands::step(bool undoing)
{
    if (undoing && sendWaits()) {
        m_sends.undoNewest();
        refresh();
        return;
    }
    if (QWidget *field = focusedTextField(); field && fieldCanUndo(field, undoing)) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            undoing ? line->undo() : line->redo();
        else if (auto *text = qobject_cast<QTextEdit *>(field))
            undoing ? text->undo() : text->redo();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
            undoing ? plain->undo() : plain->redo();
        else {
            // A web editor: hand it the key it answers itself.
            const QKeySequence keys = undoing ? QKeySequence(QKeySequence::Undo) : QKeySequence(QKeySequence::Redo);
            // A platform may bind no key to the standard step; keys[0] would then have nothing to
            // return.
            if (!keys.isEmpty()) {
                const QKeyCombination combo = keys[0];
                QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
                QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
                // sendEvent() delivers straight to the field and returns when it is handled, so
                // the events can live on the stack and the press does not pass through the
                // shortcut that led here.
                QApplication::sendEvent(field, &press);
                QApplication::sendEvent(field, &release);
            }
        }
        refresh();
        return;
    }
    if (m_mailUndo && !mailHistoryLocked()) {
        if (undoing && m_mailUndo->canUndo())
            m_mailUndo->undo();
        else if (!undoing && m_mailUndo->canRedo())
            m_mailUndo->redo();
    }
    refresh();
}

// ---- the window ----

MailWindow::MailWindow(UndoStack *mailUndo, QWidget *parent)
    : QMainWindow(parent), m_undoCommands(new EditUndoCommands(mailUndo, this))
{
    // A shortcut works only while its action belongs to a widget. Adding both to the window keeps
    // them alive whatever becomes of the menus.
    addAction(m_undoCommands->undoAction());
    addAction(m_undoCommands->redoAction());
}

// The minimum now in force is passed on as the wanted one, so a new floor can raise the minimum
// but does not lower it.
void MailWindow::setLeastContentSize(QSize size)
{
    m_least = size;
    setContentMinSize(minimumSize());
}

namespace {

// `size`, no larger than the room of the screen `widget` is on.
QSize withinScreen(QSize size, const QWidget *widget)
{
    // A widget without a screen is measured against the primary one; with no screen at all the
    // size passes unchanged.
    const QScreen *on = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    // Each axis is bounded by itself: 960 × 592 on a screen with room for 1366 × 560 becomes 960 ×
    // 560.
    return on ? size.boundedTo(on->availableGeometry().size()) : size;
}

} // namespace

void MailWindow::setContentMinSize(QSize size)
{
    // Kept as asked, before floor and screen are applied, so event() can work out the minimum
    // again when the window moves to a roomier screen.
    m_wantedMin = size;
    setMinimumSize(withinScreen(size.expandedTo(m_least), this));
}

bool MailWindow::event(QEvent *event)
{
    // Qt sends this when the window lands on another screen, where the bound may be tighter or
    // looser than before.
    if (event->type() == QEvent::ScreenChangeInternal)
        setMinimumSize(withinScreen(m_wantedMin.expandedTo(m_least), this));
    return QMainWindow::event(event);
}

void MailWindow::setLightsRail(std::optional<double> rail)
{
    if (rail == m_lightsRail)
        return;
    m_lightsRail = rail;
    placeLights();
}

void MailWindow::setFrameAutosaveName(const QString &name, UserDefaults *defaults)
{
    m_autosaveName = name;
    m_defaults = defaults;
    // While this is set, saveFrame() and changeEvent() write nothing. Otherwise the steps of the
    // restore would come back as changes by the user and overwrite the saved values.
    m_restoring = true;
    std::optional<QRect> saved;
    if (defaults) {
        if (const auto text = defaults->string(frameKey(name))) {
            const QStringList parts = text->split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The text is what saveFrame() writes, "x y width height", such as "100 80 1120 720".
            // A missing part, a part that is no number, or a width or height below 1 discards the
            // whole frame; x and y may be negative, as on a screen left of the primary.
            if (parts.size() == 4) {
                bool ok[4];
                const int x = parts[0].toInt(&ok[0]), y = parts[1].toInt(&ok[1]);
                const int w = parts[2].toInt(&ok[2]), h = parts[3].toInt(&ok[3]);
                if (ok[0] && ok[1] && ok[2] && ok[3] && w > 0 && h > 0)
                    saved = QRect(x, y, w, h);
            }
        }
    }
    // The screen is the one under the middle of the saved frame. If that screen is gone the
    // primary one stands in, and the frame is kept only if it overlaps it.
    const QScreen *screen = saved ? QGuiApplication::screenAt(saved->center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (saved && avail.intersects(*saved)) {
        // Raised to the minimum, then cut to the screen, but never below the minimum. Saved 3000 ×
        // 400 with a minimum of 960 × 592 on 1920 × 1040 becomes 3000 × 592, then 1920 × 592.
        const QSize size = saved->size().expandedTo(minimumSize()).boundedTo(avail.size().expandedTo(minimumSize()));
        resize(size);
        move(saved->topLeft());
    } else {
        resize(QSize(1120, 720).expandedTo(minimumSize()));
        // Needs the resize above, as it reads the new width and height. On 1920 × 1040 at the
        // origin, the centre (959, 519) less (560, 360) puts a 1120 × 720 window at (399, 159).
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    // Comes after the normal frame is set, so that leaving the maximised state has a size to go
    // back to.
    if (defaults && defaults->boolStrict(maximizedKey(name)).value_or(false))
        setWindowState(windowState() | Qt::WindowMaximized);
    m_restoring = false;
}

// Records whether the window is maximised at each change of state. One that is maximised and then
// minimised keeps the stored true, so it opens maximised next time.
void MailWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimised or full screen says nothing of how the window is left.
    if (event->type() == QEvent::WindowStateChange && !m_restoring && !m_autosaveName.isEmpty() && m_defaults
        && !(windowState() & (Qt::WindowMinimized | Qt::WindowFullScreen)))
        m_defaults->set(maximizedKey(m_autosaveName), bool(windowState() & Qt::WindowMaximized));
}

// Runs on each move and resize, but stores only the normal frame of a visible window. A maximised
// size written here would replace the one to return to.
void MailWindow::saveFrame()
{
    if (m_restoring || m_autosaveName.isEmpty() || !m_defaults || !isVisible()
        || (windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    // pos() includes the window's decoration, as move() does on restoring. Mixing in geometry()
    // would shift the window by the title bar at each run.
    const QRect r(pos(), size());
    m_defaults->set(frameKey(m_autosaveName),
                    QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}

void MailWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MailWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}

// ---- the root view ----

std::function<void(const QUrl &)> &MainWindowView::revealFile()
{
    // One function for the whole process, handed out by reference, so assigning to it changes what
    // each later reveal does.
    static std::function<void(const QUrl &)> reveal = [](const QUrl &file) {
        // The desktop's file manager, selecting the file; else its folder.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{file.toString()} << QString();
        // Blocks the interface for up to two seconds. A timeout also arrives as an error message
        // and so leads to opening the folder.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
    };
    return reveal;
}

MainWindowView::MainWindowView(FrameContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setMinimumSize(withinScreen(QSize(960, 560), this));
    setFont(kitFont(13));
    m_inner = new QWidget;
    m_cover = new LockCover(context, m_inner, this);
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("hasCompletedOnboarding"))
            refresh();
    });
    connect(&m_context.store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property property) {
        if (property == MailStore::Property::notice)
            refreshNotice();
    });
    connect(m_context.shell, &FrameShell::palettesChanged, this, &MainWindowView::refreshPalettes);
    connect(&PaletteChoices::current(), &PaletteChoices::sidebarTintChanged, this, qOverload<>(&QWidget::update));
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, qOverload<>(&QWidget::update));
    // Has to come last: refresh() ends in resizeEvent(), which uses both m_cover and m_inner.
    refresh();
}

// Moves one way only. Once the mail view exists, neither branch runs again, even if the preference
// turns false; a repeated call just lays out and repaints.
void MainWindowView::refresh()
{
    const bool onboarded = m_context.preferences->hasCompletedOnboarding();
    if (onboarded && !m_mailView) {
        if (m_onboarding) {
            m_onboarding->hide();
            // Deleted later, not at once, because the preference may have been changed by code of
            // the onboarding view that is still running.
            m_onboarding->deleteLater();
        }
        m_mailView = new MailView(m_context, m_inner);
        m_toast = new ToastView(m_inner);
        m_toast->setLines(1);
        QPointer<MailStore> store(m_context.store);
        m_toast->setDismiss([store](const ToastNotice &notice) {
            if (store)
                store->notices().dismissNotice(notice.id);
        });
        m_toast->setAction([this] { runNoticeAction(); });
        if (m_context.views)
            m_palettes = m_context.views->make(FrameViews::Slot::palettes, Screen::mail, m_context, m_inner);
        m_mailView->show();
        m_toast->raise();
        // A notice set during onboarding found no toast to show it, so the present one is fetched
        // now.
        refreshNotice();
        refreshPalettes();
    } else if (!onboarded && !m_onboarding && !m_mailView && m_context.views) {
        m_onboarding = m_context.views->make(FrameViews::Slot::onboarding, Screen::mail, m_context, m_inner);
        if (m_onboarding)
            m_onboarding->show();
    }
    // Children made above have missed earlier resizes. The null event asks for the layout alone.
    resizeEvent(nullptr);
    update();
}

void MainWindowView::refreshNotice()
{
    if (!m_toast)
        return;
    const auto notice = m_context.store->notices().notice();
    if (!notice) {
        m_toast->setNotice(std::nullopt);
        return;
    }
    ToastNotice t;
    t.id = notice->id;
    t.text = notice->text;
    t.kind = notice->kind == store::Notice::Kind::done   ? ToastNotice::Kind::done
             : notice->kind == store::Notice::Kind::info ? ToastNotice::Kind::info
                                                         : ToastNotice::Kind::failed;
    t.actionTitle = notice->actionTitle;
    // The notice counts in seconds, the toast in milliseconds: 4.5 becomes 4500.
    t.duration = std::chrono::milliseconds(qint64(notice->duration * 1000));
    m_toast->setNotice(t);
}

void MainWindowView::refreshPalettes()
{
    if (!m_palettes)
        return;
    FrameShell &shell = *m_context.shell;
    const bool shown = shell.showsSearchPalette() || shell.movePaletteMessages() || shell.labelPaletteMessages();
    m_palettes->setVisible(shown);
    if (shown)
        m_palettes->raise();
    // Raised after the palettes, which would otherwise cover a toast that appears while one is
    // open.
    if (m_toast)
        m_toast->raise();
}

// Picks by what the current notice carries: a file to reveal, then a mail action to undo, and
// failing both the newest waiting send, which is also the case when no notice is left.
void MainWindowView::runNoticeAction()
{
    Notices &notices = m_context.store->notices();
    const auto notice = notices.notice();
    if (notice && notice->reveals) {
        notices.setNotice(std::nullopt);
        // The replaceable function may have been set to an empty one, and calling that would
        // throw.
        if (revealFile())
            revealFile()(*notice->reveals);
        return;
    }
    if (notice && notice->undoes) {
        // Cleared before the undo, so that a notice set by the undo itself is not wiped.
        notices.setNotice(std::nullopt);
        m_context.store->writes().undoManager().undo();
        return;
    }
    // The newest send still waiting out its delay.
    m_context.store->sendQueue().undoLast();
}

bool MainWindowView::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        setMinimumSize(withinScreen(QSize(960, 560), this));
    return QWidget::event(event);
}

void MainWindowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_mailView ? ChoiceColors::sidebarColor() : ChoiceColors::sidebarBaseColor());
}

void MainWindowView::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    m_cover->setGeometry(rect());
    m_inner->setGeometry(rect());
    if (m_mailView)
        m_mailView->setGeometry(m_inner->rect());
    if (m_onboarding)
        m_onboarding->setGeometry(m_inner->rect());
    if (m_palettes)
        m_palettes->setGeometry(m_inner->rect());
}

// ---- the surface ----

WindowSurface::~WindowSurface()
{
    close();
}

MailWindow *WindowSurface::makeWindow(FrameContext &context, UserDefaults *defaults, MessageCommands **commandsOut)
{
    // Made without a parent, so the caller owns it; WindowSurface deletes it in close().
    auto *window = new MailWindow(&context.store->writes().undoManager());
    window->undoCommands().setLock(context.lock);
    window->undoCommands().setWaitingSends(waitingSendsOf(context.store));
    window->setObjectName(QLatin1String(mainWindowName));
    // The close button then only hides the window, and the next present() shows the same one with
    // its state intact.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(context.shell ? context.shell->appName() : QStringLiteral("Quillbox"));
    if (!context.keyWindow)
        context.keyWindow = new KeyWindowWatcher(window);
    auto *root = new MainWindowView(context);
    window->setCentralWidget(root);
    window->setLeastContentSize(QSize(960, 592));

    auto *commands = new MessageCommands(context, window);
    commands->setWindow(window);
    window->addActions(commands->actions());
    // The frame's own Edit and Message menus; the shell's menu bar may move them.
    QMenu *edit = window->menuBar()->addMenu(QObject::tr("Edit"));
    edit->addAction(window->undoCommands().undoAction());
    edit->addAction(window->undoCommands().redoAction());
    // Typing does not trigger refresh(), so the titles are brought up to date as the menu opens.
    QObject::connect(edit, &QMenu::aboutToShow, &window->undoCommands(), &EditUndoCommands::refresh);
    window->menuBar()->addMenu(commands->menu());
    if (commandsOut)
        *commandsOut = commands;

    // Left to the end because restoring reads the minimum size, which is set above. Until the name
    // is set, no move or resize is saved.
    window->setFrameAutosaveName(QLatin1String(mainWindowName), defaults);
    return window;
}

MessageCommands *WindowSurface::messageCommands() const
{
    return m_commands;
}

void bringWindowForward(QWidget *window)
{
    if (!window)
        return;
    // showNormal() would also drop the maximised state.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

// Does nothing before attach(). Later calls reuse the window, hidden or not, and just bring it
// forward.
void WindowSurface::present()
{
    if (!m_context)
        return;
    if (!m_window) {
        MessageCommands *commands = nullptr;
        m_window = makeWindow(*m_context, m_defaults, &commands);
        m_commands = commands;
        // The first frame then only draws: the Expose that shows the
        // window would otherwise load the rows' fonts and draw the icons.
        paintAhead(m_window);
    }
    bringWindowForward(m_window);
}

void WindowSurface::close()
{
    if (m_window) {
        m_window->close();
        // close() alone would only hide it. Deleting clears the QPointer, so a second close() does
        // nothing and a later present() builds a new window.
        delete m_window.data();
    }
}

} // namespace qb
