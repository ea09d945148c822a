/*
 * Takes a short message and an optional email from the user, hands them to an asynchronous post
 * function and shows how that went. The form object holds the text and the state. The view writes
 * edits and send requests into it and redraws from it whenever it emits changed(), so data goes
 * from widget to form and back to widget. A controller makes view and form together on the first
 * show, keeps them while the window is merely hidden, and drops both on Cancel, Escape or when the
 * thanks have been shown for a while. The next show then starts with an empty form.
 */
#include "ui/feedback/FeedbackWindow.h"

#include "system/Feedback.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/HugeIcon.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

// The editor's rounded outline in the separator colour, 4 points around it.
class EditorFrame : public QWidget {
public:
    explicit EditorFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::border.resolve(this), 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the half-point inset keeps the whole stroke
        // inside the widget: at width 100 the path runs from 0.5 to 99.5 and the ink covers 0 to 1
        // and 99 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
};

} // namespace

// ---- the form ----

FeedbackForm::FeedbackForm(Post post, QObject *parent) : QObject(parent), m_post(std::move(post))
{
    // Started once a send succeeds. The timer is the form's child, so closing the window during
    // the thanks takes the pending timeout with it.
    m_thanks = new QTimer(this);
    m_thanks->setSingleShot(true);
    m_thanks->setInterval(thanksMilliseconds);
    connect(m_thanks, &QTimer::timeout, this, &FeedbackForm::closeRequested);
}

void FeedbackForm::setMessage(const QString &message)
{
    // An unchanged text must stay silent: sync() may write the form's text into the editor, whose
    // textChanged comes straight back here, and this check ends that round.
    if (message == m_message)
        return;
    m_message = message;
    emit changed();
}

void FeedbackForm::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit changed();
}

bool FeedbackForm::canSend() const
{
    // A failed form may send again, with its text still in place. A message of spaces and line
    // breaks alone counts as empty, though the message itself is posted untrimmed.
    return m_state != State::sending && m_state != State::sent && !m_message.trimmed().isEmpty();
}

void FeedbackForm::send()
{
    if (!canSend())
        return;
    // The state has to change before run(), which executes at once up to its first suspension: a
    // post that fails immediately sets State::failed in there, and setting the state afterwards
    // would overwrite it. It also makes canSend() refuse a second send meanwhile.
    m_state = State::sending;
    m_failure.clear();
    emit changed();
    run(m_message, m_email);
}

// The texts are taken by value because the coroutine outlives send()'s call; edits made while it
// is suspended don't reach the message under way.
QCoro::Task<void> FeedbackForm::run(QString message, QString email)
{
    // The form can be deleted while the post is awaited. After the co_await, members are touched
    // only through this pointer, once it has been checked.
    QPointer<FeedbackForm> self(this);
    std::exception_ptr failed;
    try {
        if (!m_post)
            throw FeedbackError(FeedbackError::Kind::notConfigured);
        QCoro::Task<void> posting = m_post(std::move(message), std::move(email));
        co_await posting;
    } catch (...) {
        // The exception is kept rather than handled here, so that success and failure pass the
        // same check that the form still exists.
        failed = std::current_exception();
    }
    // Cancel dropped the form: the outcome is shown nowhere.
    if (!self)
        co_return;
    if (failed) {
        self->m_state = State::failed;
        self->m_failure = FeedbackError::sentence(failed);
    } else {
        self->m_state = State::sent;
        self->m_thanks->start();
    }
    emit self->changed();
}

// ---- the view ----

FeedbackView::FeedbackView(FeedbackForm *form, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_form(form), m_onClose(std::move(onClose))
{
    // The width must be set before applyFonts() runs, as the failure line is measured against it.
    setFixedSize(420, 300);
    m_pages = new QStackedLayout(this);

    m_formPage = new QWidget(this);
    auto *column = new QVBoxLayout(m_formPage);
    // The left and right margins add up to the 40 that applyFonts() subtracts from the width;
    // change them together.
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    m_title = new QLabel(tr("Send Feedback"), m_formPage);
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(tr("A bug, an idea, or just hello. It reaches us directly."), m_formPage);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    setInk(m_subtitle, Palette::secondaryText);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    auto *frame = new EditorFrame(m_formPage);
    auto *inFrame = new QVBoxLayout(frame);
    inFrame->setContentsMargins(4, 4, 4, 4);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setObjectName(QStringLiteral("feedbackMessage"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the email field instead of typing a tab character.
    m_editor->setTabChangesFocus(true);
    m_editor->setPlaceholderText(tr("What's on your mind?"));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    followScheme(m_editor, [this] {
        QPalette pal = m_editor->palette();
        pal.setColor(QPalette::PlaceholderText, Palette::tertiaryText.resolve(schemeAround(m_editor)));
        m_editor->setPalette(pal);
    });
    inFrame->addWidget(m_editor);
    column->addWidget(frame, 1);

    m_email = new QLineEdit(m_formPage);
    m_email->setObjectName(QStringLiteral("feedbackEmail"));
    m_email->setPlaceholderText(tr("Your email (optional, so we can reply)"));
    column->addWidget(m_email);

    m_failure = new QLabel(m_formPage);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setObjectName(QStringLiteral("feedbackFailure"));
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::danger().name()));
    m_failure->setTextFormat(Qt::PlainText);
    // Always there, empty but for a failure: its line stays free, so the
    // form doesn't jump when one comes or goes.
    column->addWidget(m_failure);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new PillButton(tr("Cancel"), m_formPage);
    m_cancel->setObjectName(QStringLiteral("feedbackCancel"));
    m_send = new PillButton(tr("Send"), m_formPage, true);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    column->addLayout(buttons);
    m_pages->addWidget(m_formPage);

    m_thanksPage = new QWidget(this);
    auto *thanks = new QVBoxLayout(m_thanksPage);
    thanks->setSpacing(10);
    thanks->addStretch(1);
    m_check = new QLabel(m_thanksPage);
    m_check->setTextFormat(Qt::PlainText);
    m_thanks = new QLabel(tr("Thanks for the feedback!"), m_thanksPage);
    m_thanks->setTextFormat(Qt::PlainText);
    m_thanksNote = new QLabel(tr("We read every message."), m_thanksPage);
    m_thanksNote->setTextFormat(Qt::PlainText);
    setInk(m_thanksNote, Palette::secondaryText);
    for (QLabel *l : {m_check, m_thanks, m_thanksNote})
        thanks->addWidget(l, 0, Qt::AlignHCenter);
    thanks->addStretch(1);
    m_pages->addWidget(m_thanksPage);

    // The fields are filled before their signals are connected, so this doesn't write back into
    // the form.
    m_editor->setPlainText(form->message());
    m_email->setText(form->email());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_form->setMessage(m_editor->toPlainText()); });
    connect(m_email, &QLineEdit::textChanged, m_form, &FeedbackForm::setEmail);
    connect(m_email, &QLineEdit::returnPressed, m_form, &FeedbackForm::send);
    connect(m_send, &QAbstractButton::clicked, m_form, &FeedbackForm::send);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(m_form, &FeedbackForm::changed, this, &FeedbackView::sync);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &FeedbackView::applyFonts);
    applyFonts();
    sync();
    m_editor->setFocus();
}

QAbstractButton *FeedbackView::sendButton() const
{
    return m_send;
}

QAbstractButton *FeedbackView::cancelButton() const
{
    return m_cancel;
}

bool FeedbackView::showsThanks() const
{
    return m_pages->currentWidget() == m_thanksPage;
}

void FeedbackView::keyPressEvent(QKeyEvent *event)
{
    // Return is the Send key; in the editor it starts a line, so there it is
    // Ctrl+Return.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Plain Return in the editor is the editor's own; the focus test keeps it from sending should
    // it arrive here. The event counts as handled even when send() declines, for instance on an
    // empty message.
    if (enter && (!m_editor->hasFocus() || event->modifiers().testFlag(Qt::ControlModifier))) {
        m_form->send();
        return;
    }
    // Escape does what Cancel does and so discards the text, unlike the title bar's close button.
    // Without a close callback it goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_onClose) {
        m_onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Brings the widgets in line with the form; it runs on each changed(), thus also after each typed
// character.
void FeedbackView::sync()
{
    const FeedbackForm::State state = m_form->state();
    m_pages->setCurrentWidget(state == FeedbackForm::State::sent ? m_thanksPage : m_formPage);
    // The sentence goes away as soon as a new try begins, since the state is then no longer
    // failed.
    m_failure->setText(state == FeedbackForm::State::failed ? m_form->failure() : QString());
    m_send->setText(state == FeedbackForm::State::sending ? tr("Sending…") : tr("Send"));
    m_send->setEnabled(m_form->canSend());
    // Written only when different: after typing, both sides already agree, and setting the text
    // again would move the cursor to the start and clear the undo history.
    if (m_editor->toPlainText() != m_form->message())
        m_editor->setPlainText(m_form->message());
    if (m_email->text() != m_form->email())
        m_email->setText(m_form->email());
}

// Runs at construction and at each change of the text scale, because the measured sizes below
// depend on the fonts just set.
void FeedbackView::applyFonts()
{
    m_title->setFont(kitFont(17, QFont::DemiBold));
    m_subtitle->setFont(kitFont(10));
    m_editor->setFont(kitFont(13));
    m_email->setFont(kitFont(13));
    m_failure->setFont(kitFont(10));
    // The failure's line is as tall as the longest sentence it can say.
    int failureHeight = 0;
    // 420 less the two side margins of 20 leaves 380 for the text to wrap in.
    const int formWidth = width() - 40;
    // If two sentences fit on one line and the third needs two, the label gets two lines. A new
    // kind of error has to be listed here for its sentence to count.
    for (const auto kind : {FeedbackError::Kind::notConfigured, FeedbackError::Kind::rejected, FeedbackError::Kind::unreachable}) {
        const QString sentence = FeedbackError::sentence(std::make_exception_ptr(FeedbackError(kind)));
        failureHeight = std::max(failureHeight, m_failure->fontMetrics()
                                                    .boundingRect(QRect(0, 0, formWidth, 1000), Qt::TextWordWrap, sentence)
                                                    .height());
    }
    m_failure->setFixedHeight(failureHeight);
    // Send is as wide as its widest title, so Cancel stays put while sending.
    int sendWidth = 0;
    // The size hint follows the button's current title, so each title is put on in turn and the
    // shown one restored afterwards.
    const QString shown = m_send->text();
    for (const QString &title : {tr("Send"), tr("Sending…")}) {
        m_send->setText(title);
        sendWidth = std::max(sendWidth, m_send->sizeHint().width());
    }
    m_send->setText(shown);
    m_send->setMinimumWidth(sendWidth);
    m_thanks->setFont(kitFont(13, QFont::Bold));
    m_thanksNote->setFont(kitFont(10));
    // The check mark grows with the text scale, and its pixmap is made for the screen's pixel
    // ratio so that it stays sharp.
    const qreal side = scaled(36);
    m_check->setPixmap(IconSet::pixmap(HugeIcon::checkmark, QSizeF(side, side), Palette::success(), devicePixelRatioF()));
    m_check->setFixedSize(QSizeF(side, side).toSize());
}

// ---- the window ----

FeedbackWindowController::FeedbackWindowController(FeedbackForm::Post post, QObject *parent)
    : QObject(parent), m_post(std::move(post))
{
}

FeedbackWindowController::~FeedbackWindowController()
{
    // The window has no parent widget to delete it, so the controller does; the form goes along as
    // the view's child. After a drop the pointer is null and this does nothing.
    delete m_window.data();
}

void FeedbackWindowController::show()
{
    if (!m_window) {
        auto *form = new FeedbackForm(m_post);
        QPointer<FeedbackWindowController> self(this);
        // A dropped view lives on until its deferred deletion and may outlast the controller,
        // hence the guarded pointer in its callback.
        auto *view = new FeedbackView(form, [self] {
            if (self)
                self->drop();
        });
        // The view needs the form in its constructor, so ownership is handed over only now; from
        // here on both live equally long.
        form->setParent(view);
        // Ends the thanks page. It also applies when the window was hidden during the send: the
        // sent form is dropped and the next show offers a fresh one.
        connect(form, &FeedbackForm::closeRequested, this, &FeedbackWindowController::drop);
        view->setObjectName(QStringLiteral("feedbackWindow"));
        view->setWindowTitle(tr("Send Feedback"));
        // Titled and closable; its fixed size keeps it from resizing. The
        // close button only hides it: the typed text waits for the next show.
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Centred only when made; a later show doesn't move it. On a 1920 by 1040 area at the
        // origin the centre is (959, 519), which puts the corner at (749, 369).
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            view->move(screen->availableGeometry().center() - QPoint(view->width() / 2, view->height() / 2));
        m_window = view;
    }
    // For a window already open these calls bring it to the front with its text untouched.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FeedbackWindowController::drop()
{
    if (!m_window)
        return;
    FeedbackView *view = m_window;
    // Cleared first, so that a show() before the deferred deletion makes a new window. The
    // deletion is deferred because this can run inside the view's own key or click handler, or the
    // form's timer signal.
    m_window = nullptr;
    view->hide();
    // A send under way keeps running; its outcome lands on a form no one sees.
    view->deleteLater();
}

} // namespace qb
