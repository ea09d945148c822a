/*
 * Runs the top-level windows that hold a composer, and the registry that opens, finds and disposes
 * of them. Closing always goes through closeEvent, which hands the window's state to ComposeRules
 * and then refuses, asks or lets the window go. A path that has already settled the draft sets
 * m_done before it calls close(), so the question is not put again. Only an accepted close emits
 * closing; the registry answers it by dropping the window from its list and deleting it later.
 * Callbacks that can outlive a window or the registry hold a QPointer and check it first.
 */
#include "ui/compose/ComposeWindows.h"
#include "ui/compose/editor/RichTextEditor.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/compose/ComposeModel.h"
#include "mail/model/Localized.h"
#include "mail/store/DraftMaking.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/compose/ComposeRules.h"
#include "ui/compose/ComposeView.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace qb {

namespace {
const QString sizeKey = QStringLiteral("composeWindowSize");
}

QSize ComposeWindow::restoredSize(UserDefaults *defaults, QSize screen)
{
    // Without a settings store the rule gets no stored text, the same as before any size was
    // saved.
    return ComposeRules::windowSize(defaults ? defaults->string(sizeKey) : std::nullopt, screen);
}

ComposeWindow::ComposeWindow(ComposeModel *model, ComposerMail mail, PreferencesStore *preferences, UserDefaults *defaults,
                             ComposeView::Tools tools)
    : QWidget(nullptr, Qt::Window), m_model(model), m_mail(mail), m_defaults(defaults)
{
    // Closing must not delete the window: the registry does that after the closing signal, and the
    // model goes with the window as its child.
    setAttribute(Qt::WA_DeleteOnClose, false);
    model->setParent(this);
    setObjectName(QStringLiteral("ComposeWindow"));
    ComposeView::Host host;
    host.isInline = false;
    host.tools = std::move(tools);
    const QPointer<ComposeWindow> self = this;
    // The composer calls this when it is finished, so m_done is set before close() makes
    // closeEvent read it.
    host.close = [self] {
        if (self) {
            self->m_done = true;
            self->close();
        }
    };
    // Here m_done stays as it is, so closeEvent decides as it would for the window's own close
    // button.
    host.askToClose = [self] {
        if (self)
            self->close();
    };
    host.setTitle = [self](const QString &title) {
        if (self)
            self->setWindowTitle(title);
    };
    m_view = new ComposeView(model, mail, preferences, std::move(host), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setWindowTitle(model->title());
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no screen an invalid size goes to the rule, and the centring below is skipped.
    const QSize size = restoredSize(defaults, screen ? screen->availableSize() : QSize());
    resize(size);
    // Centres on the part of the screen left free by panels. On a free area of 1920 x 1080 at the
    // origin, a 600 x 500 window moves to (959 - 299, 539 - 249) = (660, 290).
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    m_sizePause.setInterval(resizePause);
    connect(&m_sizePause, &PauseTimer::timeout, this, &ComposeWindow::storeSize);
}

ComposeWindow::~ComposeWindow() = default;

bool ComposeWindow::isPlainlySized() const
{
    return !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

void ComposeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only what the window system did to a shown window is the user's: our
    // own resizes (the first layout, the restored size) arrive unprompted,
    // and a maximised or full-screen window keeps no size of its own. The
    // size is stored once the dragging pauses, not on every step.
    const bool exposed = windowHandle() && windowHandle()->isExposed();
    if (event->spontaneous() && isVisible() && exposed && isPlainlySized() && m_defaults)
        m_sizePause.start();
}

void ComposeWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A resize that belongs to the maximising can arrive before the new state and start the pause;
    // stopping it keeps that size from being stored.
    if (event->type() == QEvent::WindowStateChange && !isPlainlySized())
        m_sizePause.stop();
}

void ComposeWindow::storeSize()
{
    // Checked again because the window may have been hidden or minimised during the pause.
    if (isVisible() && isPlainlySized() && m_defaults)
        m_defaults->set(sizeKey, ComposeRules::sizeText(size()));
}

void ComposeWindow::closeEvent(QCloseEvent *event)
{
    // The model is read at each attempt, so a close refused during a send or save can succeed when
    // tried later.
    const bool changed = m_model->hasUnsavedChanges();
    switch (ComposeRules::windowClose(m_done, changed, m_model->isSending(), m_model->isSaving())) {
    case ComposeRules::CloseAnswer::refuse: event->ignore(); return;
    case ComposeRules::CloseAnswer::ask:
        event->ignore();
        ask();
        return;
    case ComposeRules::CloseAnswer::close: break;
    }
    event->accept();
    emit closing(this);
}

void ComposeWindow::ask()
{
    // A second close attempt while the question is open adds no second box. The flag stays set
    // until answer() clears it, also when onAsk replaces the box.
    if (m_asking)
        return;
    m_asking = true;
    if (onAsk) {
        onAsk();
        return;
    }
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(localized("Do you want to save this message as a draft?"));
    box->setInformativeText(localized("It is kept in the Drafts folder, where you can finish it later."));
    auto *save = box->addButton(localized("Save"), QMessageBox::AcceptRole);
    auto *cancel = box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    box->addButton(localized("Don't Save"), QMessageBox::DestructiveRole);
    box->setDefaultButton(save);
    const QPointer<ComposeWindow> self = this;
    connect(box, &QMessageBox::buttonClicked, this, [self, save, cancel](QAbstractButton *b) {
        // Any button other than Save and Cancel counts as Don't Save.
        if (self)
            self->answer(b == save ? Answer::save : b == cancel ? Answer::cancel : Answer::dontSave);
    });
    plainMessageBox(box);
    box->open();
}

void ComposeWindow::answer(Answer answer)
{
    // Cleared for every answer, so a cancelled or failed save leaves a window that can ask again
    // at the next close.
    m_asking = false;
    switch (answer) {
    case Answer::cancel: return;
    case Answer::dontSave:
        if (m_model)
            m_model->letGoOfTyped();
        closeDone();
        return;
    case Answer::save: {
        if (!m_mail)
            return;
        const QPointer<ComposeWindow> self = this;
        // The body as the window shows it at the answer.
        m_view->editor()->readNow([self] {
            if (!self || !self->m_mail)
                return;
            // Reading the body and saving both finish later, so the window is checked at each
            // step. It closes only once the save has succeeded; otherwise it stays open with its
            // text.
            startTask(self->m_model->save(self->m_mail.compose), self.data(), [self](bool saved) {
                if (self && saved)
                    self->closeDone();
            });
        });
        return;
    }
    }
}

void ComposeWindow::closeDone()
{
    m_done = true;
    close();
}

ComposeWindows::ComposeWindows(ComposerMail mail, PreferencesStore *preferences, UserDefaults *defaults,
                               ComposeView::Tools tools, QObject *parent)
    : QObject(parent), m_mail(std::move(mail)), m_preferences(preferences), m_defaults(defaults), m_tools(std::move(tools))
{
}

ComposeWindows::~ComposeWindows()
{
    // The windows have no parent, so the registry deletes them itself. The list is emptied first
    // so that nothing reached during the deletion finds a dying window in it.
    const QList<ComposeWindow *> windows = std::exchange(m_windows, {});
    qDeleteAll(windows);
}

void ComposeWindow::bringForward()
{
    // show() alone leaves a minimised window minimised, so it is restored first.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

ComposeWindow *ComposeWindows::holding(const Draft &draft) const
{
    // A draft never saved has no copy to compare, so each one gets a window of its own.
    if (!draft.savedAs)
        return nullptr;
    for (ComposeWindow *w : m_windows)
        if (!w->isDone() && !w->model()->isSent() && isSameCopy(w->model()->draft().savedAs, draft.savedAs))
            return w;
    return nullptr;
}

ComposeWindow *ComposeWindows::open(const Draft &draft, bool startsUnsaved)
{
    if (ComposeWindow *open = holding(draft)) {
        open->bringForward();
        return open;
    }
    auto *model = new ComposeModel(draft, m_preferences ? m_preferences->addsSignature() : true, startsUnsaved,
                                   m_tools.drafting, m_mail ? m_mail.drafting->appIdentity() : Compose::AppIdentity());
    auto *window = new ComposeWindow(model, m_mail, m_preferences, m_defaults, m_tools);
    const QPointer<ComposeWindows> self = this;
    connect(window, &ComposeWindow::closing, this, [self](ComposeWindow *w) {
        if (!self)
            return;
        self->m_windows.removeAll(w);
        // The signal comes from inside the window's closeEvent, so deleting it at once would
        // destroy an object whose method is still running.
        w->deleteLater();
        emit self->windowsChanged();
    });
    m_windows.append(window);
    emit windowsChanged();
    window->bringForward();
    return window;
}

ComposeModel *ComposeWindows::model(const QWidget *window) const
{
    if (!window)
        return nullptr;
    // Compares addresses only, so any widget may be passed in, whether or not it is a compose
    // window.
    for (ComposeWindow *w : m_windows)
        if (w == window)
            return w->model();
    return nullptr;
}

} // namespace qb
