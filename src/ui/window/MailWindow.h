#pragma once

#include "ui/window/FrameViews.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;

namespace qb {

class AppLock;
class LockCover;
class MailView;
class MessageCommands;
class ToastView;
class UndoStack;
class UserDefaults;

// Edit > Undo and Redo of a mail window. A focused text field gets them
// first (typing is undone, never an archive); only when no text field has
// the focus do they go to the mail store's undo history, whose action names
// title them ("Undo Archive"). While the app lock is on, the mail history
// is out of reach.
class EditUndoCommands : public QObject {
    Q_OBJECT
public:
    explicit EditUndoCommands(UndoStack *mailUndo, QObject *parent = nullptr);

    void setLock(AppLock *lock);
    // The sends waiting out their undo delay: while one waits, Undo is
    // "Undo Send" and takes back the newest, before any field's own undo.
    struct WaitingSends {
        std::function<bool()> any;
        std::function<void()> undoNewest;
    };
    void setWaitingSends(WaitingSends sends);

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    // Brings the titles and enabled states up to date (the Edit menu calls
    // this when it opens; focus and history changes call it too).
    void refresh();
    void undo();
    void redo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(bool undoing);
    bool mailHistoryLocked() const;
    bool sendWaits() const;
    QPointer<UndoStack> m_mailUndo;
    WaitingSends m_sends;
    QPointer<AppLock> m_lock;
    QAction *m_undo;
    QAction *m_redo;
};

class MailStore;
// The store's waiting sends as a window's Undo sees them.
EditUndoCommands::WaitingSends waitingSendsOf(MailStore *store);

// The window class of the main window and of message windows. It keeps a
// floor under its minimum content size and answers Undo and Redo through
// EditUndoCommands. The title-bar buttons are the desktop's own here, so
// placing them beside the rail does nothing; the rail width is kept for
// the windows that ask.
class MailWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MailWindow(UndoStack *mailUndo, QWidget *parent = nullptr);

    EditUndoCommands &undoCommands() const { return *m_undoCommands; }

    QSize leastContentSize() const { return m_least; }
    void setLeastContentSize(QSize size);
    // Stores the larger of `size` and the floor on each axis, bounded by the
    // screen's room: on a screen smaller than the floor the window still
    // fits, and its content takes its compact arrangement.
    void setContentMinSize(QSize size);

    std::optional<double> lightsRail() const { return m_lightsRail; }
    void setLightsRail(std::optional<double> rail);
    // The desktop draws the title-bar buttons: nothing to place.
    void placeLights() {}

    // The saved frame under the window's autosave name ("frame.<name>" in the
    // user defaults): restored when there is one, else the window is centred.
    void setFrameAutosaveName(const QString &name, UserDefaults *defaults);
    static QString frameKey(const QString &name) { return QStringLiteral("frame.") + name; }
    // Whether the window was left maximised; the frame keeps its size before.
    static QString maximizedKey(const QString &name) { return QStringLiteral("frameMaximized.") + name; }

protected:
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveFrame();
    EditUndoCommands *m_undoCommands;
    QSize m_least{0, 0};
    QSize m_wantedMin{0, 0};
    std::optional<double> m_lightsRail;
    QString m_autosaveName;
    QPointer<UserDefaults> m_defaults;
    bool m_restoring = false;
};

// The root of the main window: onboarding until it is done, then the mail
// interface with its toast and palettes, all under the lock cover.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowView(FrameContext &context, QWidget *parent = nullptr);

    MailView *mailView() const { return m_mailView; }
    QWidget *onboarding() const { return m_onboarding; }
    ToastView *toast() const { return m_toast; }
    LockCover *cover() const { return m_cover; }
    QWidget *palettes() const { return m_palettes; }

    // The toast's action: reveal its file, undo the last mail action, or
    // undo the last send still waiting.
    void runNoticeAction();
    // How a notice's file is shown (tests replace it).
    static std::function<void(const QUrl &)> &revealFile();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshNotice();
    void refreshPalettes();
    FrameContext &m_context;
    QWidget *m_inner;
    LockCover *m_cover;
    MailView *m_mailView = nullptr;
    QPointer<QWidget> m_onboarding;
    ToastView *m_toast = nullptr;
    QPointer<QWidget> m_palettes;
};

// Shows the window in front and active. A minimised window comes back as
// it was before: maximised or full screen stays so.
void bringWindowForward(QWidget *window);

// Something the application can show.
class Surface {
public:
    virtual ~Surface() = default;
    virtual QString name() const = 0;
    virtual void attach(FrameContext *context) = 0;
    virtual void present() = 0;
    virtual void close() = 0;
};

// The surface that owns the main window: made on the first present (at its
// saved frame, or 1120 × 720 centred), kept when closed (its close button
// only hides it), dropped at quit.
class WindowSurface : public Surface {
public:
    WindowSurface(QString name, UserDefaults *defaults) : m_name(std::move(name)), m_defaults(defaults) {}
    ~WindowSurface() override;

    QString name() const override { return m_name; }
    void attach(FrameContext *context) override { m_context = context; }
    void present() override;
    void close() override;

    MailWindow *window() const { return m_window; }
    MessageCommands *messageCommands() const;

    // Builds the main window for the context.
    static MailWindow *makeWindow(FrameContext &context, UserDefaults *defaults, MessageCommands **commands = nullptr);

private:
    QString m_name;
    UserDefaults *m_defaults;
    FrameContext *m_context = nullptr;
    QPointer<MailWindow> m_window;
    QPointer<MessageCommands> m_commands;
};

} // namespace qb
