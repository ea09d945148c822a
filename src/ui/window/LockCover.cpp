/*
 * Covers the window's content while the app is locked and carries the typed login password to the
 * owner check. The locked view hands the password to CoverPasswordPrompt, where it answers a
 * waiting ask() or is kept for the next one. CoverOwnerAuthenticator gives its PAM check that
 * ask() as the source of the password, and reports a refusal back through the prompt so that the
 * view can show it. LockCover follows the lock's signal and swaps the content for the locked view
 * and back, together with the focus.
 */
#include "ui/window/LockCover.h"

#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "platform/base/Async.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/window/FrameLook.h"
#include "ui/window/FrameShell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace qb {

// ---- the question ----

QCoro::Task<std::optional<QString>> CoverPasswordPrompt::ask(QString reason)
{
    // A password typed before the question came answers it at once. The exchange empties it, so a
    // second question can't reuse a refused password.
    if (m_staged)
        co_return std::exchange(m_staged, std::nullopt);
    m_reason = reason;
    m_answer.reset();
    m_waiting = true;
    emit waitingChanged(true);
    // The prompt may be deleted during the wait; after that no member may be touched.
    QPointer<CoverPasswordPrompt> self(this);
    co_await waitForSignal(this, &CoverPasswordPrompt::answered, std::chrono::milliseconds(-1));
    if (!self)
        co_return std::nullopt;
    // Two layers of optional: the outer says whether an answer was stored, the inner whether it is
    // a password. A cancel stores an empty inner one, and both kinds of empty return nullopt.
    co_return std::exchange(m_answer, std::nullopt).value_or(std::nullopt);
}

void CoverPasswordPrompt::submit(const QString &password)
{
    if (!m_waiting) {
        m_staged = password;
        return;
    }
    // State and answer are set before the signals, since answered resumes ask(), which reads
    // m_answer.
    m_waiting = false;
    m_answer = std::optional<QString>(password);
    emit waitingChanged(false);
    emit answered();
}

void CoverPasswordPrompt::cancel()
{
    // Also forgets a password kept for a later question, even when nobody is waiting.
    m_staged.reset();
    if (!m_waiting)
        return;
    m_waiting = false;
    m_answer = std::optional<QString>();
    emit waitingChanged(false);
    emit answered();
}

// ---- the check ----

namespace {

// A free coroutine whose parameters live in its own frame, so prompt and reason outlast the lambda
// that asker() returns.
QCoro::Task<std::optional<QString>> askOn(QPointer<CoverPasswordPrompt> prompt, QString reason)
{
    if (!prompt)
        co_return std::nullopt;
    co_return co_await prompt->ask(std::move(reason));
}

} // namespace

PamOwnerAuthenticator::PasswordPrompt CoverOwnerAuthenticator::asker(CoverPasswordPrompt *prompt)
{
    QPointer<CoverPasswordPrompt> weak(prompt);
    return [weak](QString reason) { return askOn(weak, std::move(reason)); };
}

CoverOwnerAuthenticator::CoverOwnerAuthenticator(CoverPasswordPrompt *prompt, QString service)
    : m_prompt(prompt), m_inner(std::make_shared<PamOwnerAuthenticator>(asker(prompt), std::move(service)))
{
}

CoverOwnerAuthenticator::CoverOwnerAuthenticator(CoverPasswordPrompt *prompt, std::shared_ptr<OwnerAuthenticator> inner)
    : m_prompt(prompt), m_inner(std::move(inner))
{
}

bool CoverOwnerAuthenticator::canCheck() const
{
    return m_inner && m_inner->canCheck();
}

QCoro::Task<bool> CoverOwnerAuthenticator::check(QString reason)
{
    if (!m_inner)
        co_return false;
    // Local copies keep the inner check alive and the prompt watched even if this object is
    // destroyed during the wait; nothing after co_await uses a member.
    auto inner = m_inner;
    QPointer<CoverPasswordPrompt> prompt = m_prompt;
    const bool ok = co_await inner->check(std::move(reason));
    if (!ok && prompt)
        prompt->reportRefused();
    co_return ok;
}

// ---- the locked view ----

AppLockedView::AppLockedView(FrameContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    FrameLook::applyFrameScheme(this);
    followTextScale(this);
    followPaletteChoices(this);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);

    auto *symbol = new QWidget(this);
    symbol->setFixedSize(int(scaled(24)), int(scaled(24)));
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    // Drawn by paintEvent at the symbol's place.
    symbol->setObjectName(QStringLiteral("lockSymbol"));

    m_title = new QLabel(titleText(), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(kitFont(15, QFont::DemiBold));
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(tr("Login password"));
    m_field->setAccessibleName(tr("Login password"));
    m_field->setFixedWidth(240);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    column->addWidget(m_field, 0, Qt::AlignHCenter);
    connect(m_field, &QLineEdit::returnPressed, this, &AppLockedView::unlock);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(kitFont(11));
    m_error->hide();
    column->addWidget(m_error, 0, Qt::AlignHCenter);

    m_button = new PillButton(AppLock::unlockTitle(), this, true, ControlSize::large);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QAbstractButton::clicked, this, &AppLockedView::unlock);
    column->addStretch(1);

    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, FrameLook::frameText());
    m_title->setPalette(pal);
    QPalette errorPal = m_error->palette();
    errorPal.setColor(QPalette::WindowText, Palette::danger());
    m_error->setPalette(errorPal);

    if (m_context.passwordPrompt) {
        // Only a view in the active window takes the focus, so a question doesn't pull it into
        // another window.
        connect(m_context.passwordPrompt, &CoverPasswordPrompt::waitingChanged, this, [this](bool waiting) {
            if (waiting && isVisible() && window()->isActiveWindow())
                m_field->setFocus();
        });
        connect(m_context.passwordPrompt, &CoverPasswordPrompt::refused, this, [this] {
            m_error->setText(tr("That password didn't work. Try again."));
            m_error->show();
        });
    }
}

QString AppLockedView::titleText() const
{
    return tr("%1 is locked").arg(m_context.shell ? m_context.shell->appName() : QStringLiteral("Quillbox"));
}

QString AppLockedView::errorText() const
{
    // isHidden() tells only whether the label itself was hidden, so the text also counts while the
    // whole window is off screen.
    return m_error->isVisible() || !m_error->isHidden() ? m_error->text() : QString();
}

// Enter and the button both end here. The password goes to the prompt before the lock is asked:
// with no question open it is staged, so a question raised by the request started below finds it
// in ask(). An empty field submits nothing but can still start a request.
void AppLockedView::unlock()
{
    m_error->hide();
    m_error->clear();
    const QString password = m_field->text();
    m_field->clear();
    if (m_context.passwordPrompt && !password.isEmpty())
        m_context.passwordPrompt->submit(password);
    if (!m_context.lock)
        return;
    if (password.isEmpty())
        m_field->setFocus();
    // A request already under way takes the password; otherwise start one.
    if (!m_context.lock->isAsking())
        startTask(m_context.lock->unlock());
}

void AppLockedView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_context.passwordPrompt) {
        m_field->clear();
        m_context.passwordPrompt->cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppLockedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_title->setText(titleText());
    m_field->setFocus();
}

void AppLockedView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ChoiceColors::sidebarColor());
    if (auto *symbol = findChild<QWidget *>(QStringLiteral("lockSymbol")))
        IconSet::paint(p, QRectF(symbol->geometry()), rawValue(HugeIcon::locked), FrameLook::frameDim());
}

// ---- the cover ----

LockCover::LockCover(FrameContext &context, QWidget *content, QWidget *parent)
    : QWidget(parent), m_context(context), m_content(content)
{
    m_content->setParent(this);
    if (m_context.lock)
        connect(m_context.lock, &AppLock::isLockedChanged, this, &LockCover::refresh);
    refresh();
}

// Built on first use. It takes its size here because an earlier resizeEvent couldn't reach it.
AppLockedView *LockCover::lockedView()
{
    if (!m_locked) {
        m_locked = new AppLockedView(m_context, this);
        m_locked->setGeometry(rect());
        m_locked->hide();
    }
    return m_locked;
}

bool LockCover::isCovering() const
{
    return m_context.lock && m_context.lock->isLocked();
}

void LockCover::refresh()
{
    const bool locked = isCovering();
    if (locked) {
        // Read before the content is hidden, because hiding it takes the focus away. A repeated
        // lock signal finds the focus outside the content and keeps the widget noted first.
        QWidget *focus = QApplication::focusWidget();
        if (focus && m_content->isAncestorOf(focus))
            m_focus = focus;
    }
    m_content->setVisible(!locked);
    if (locked) {
        lockedView()->show();
        m_locked->raise();
        return;
    }
    if (m_locked)
        m_locked->hide();
    // A widget that was hidden in the meantime is passed over.
    if (m_focus && m_focus->isVisible())
        m_focus->setFocus();
}

void LockCover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    if (m_locked)
        m_locked->setGeometry(rect());
}

} // namespace qb
