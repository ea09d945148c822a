/*
 * Shows the window that hands mail accounts to a phone, and manages its life. The controller
 * builds a session and a view when the window opens, counts the accounts in a background task and
 * gives the result to the view. The view throws its content away and builds it anew whenever the
 * phase or the counts change, and a one-second timer updates only the countdown text in between.
 * Every way of closing passes through the view's close event, whose closing signal makes the
 * controller cancel the session and drop both objects. The pointers between them are mostly weak,
 * because tasks and deferred deletions can outlast a window.
 */
#include "ui/sync/PhoneTransferWindow.h"

#include "platform/base/StartTask.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreSignals.h"
#include "platform/network/HTTPClient.h"
#include "sync/PhoneTransferSession.h"
#include "sync/QRCodeImage.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/sync/PhoneTransferModel.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

QString transferText(const char *text)
{
    // The same translation context as the model's texts, so both files draw on one set of
    // translations.
    return QCoreApplication::translate("PhoneTransfer", text);
}

double textScale()
{
    return AppTextSize::current().scale();
}

// A named line icon in a colour that follows the appearance.
class TintedIcon : public QWidget {
public:
    // The tint is a function, called at each paint with this widget, so a change of appearance
    // needs a repaint and no new icon. The size is different: it is taken from the text scale
    // once, here.
    TintedIcon(QString name, std::function<QColor(const QWidget *)> tint, qreal points, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_tint(std::move(tint))
    {
        const int side = int(std::lround(points * textScale()));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        IconSet::paint(p, QRectF(rect()), m_name, m_tint(this));
    }

private:
    QString m_name;
    std::function<QColor(const QWidget *)> m_tint;
};

std::function<QColor(const QWidget *)> toneColor(PhoneTransferModel::Tone tone)
{
    switch (tone) {
    case PhoneTransferModel::Tone::green: return [](const QWidget *) { return Palette::success(); };
    case PhoneTransferModel::Tone::orange: return [](const QWidget *) { return Palette::warning(); };
    case PhoneTransferModel::Tone::secondary: break;
    }
    // Secondary is the one tone that needs the widget to find its colour, which is why all tones
    // are handed out as functions of a widget.
    return [](const QWidget *w) { return Palette::secondaryText.resolve(w); };
}

// The code on a white card, drawn without smoothing so that it scans.
class CodeCard : public QLabel {
public:
    CodeCard(const QImage &code, QWidget *parent) : QLabel(parent), m_code(code)
    {
        // The code takes 220 points and leaves a white border of 12 on each side, which a scanner
        // needs to find its edges on a dark window. The size doesn't follow the text scale.
        setFixedSize(220 + 24, 220 + 24);
        // The code is painted by hand and the label has no text, so a screen reader would
        // otherwise have nothing to say.
        setAccessibleName(transferText("Code for your iPhone"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(card, Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(12, 12, 220, 220), m_code);
    }

private:
    QImage m_code;
};

QLabel *line(const QString &text, qreal points, QFont::Weight weight, const DynamicColor *ink, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Account addresses and session messages pass through here; without this, QLabel would guess
    // the format and could read them as rich text.
    l->setTextFormat(Qt::PlainText);
    // Wrapping also makes the label's height depend on its width, which rebuild() relies on to
    // size the window.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setFont(kitFont(points, weight));
    // A null ink leaves the label in its ordinary text colour.
    if (ink)
        setInk(l, *ink);
    return l;
}

constexpr DynamicColor orangeInk{Palette::warningRgb, Palette::warningRgb};

// The window's buttons are the kit's capsules, the default one prominent.
PillButton *capsule(const QString &text, bool isDefault, QWidget *parent)
{
    auto *b = new PillButton(text, parent, isDefault, ControlSize::large);
    b->setAutoDefault(false);
    b->setDefault(isDefault);
    return b;
}

// A capsule with a line icon before its words ("Send Link").
class IconPillButton : public PillButton {
public:
    IconPillButton(QString icon, const QString &text, QWidget *parent)
        : PillButton(text, parent, false, ControlSize::large), m_icon(std::move(icon))
    {
        setAutoDefault(false);
    }
    QSize sizeHint() const override
    {
        const QSize plain = PillButton::sizeHint();
        // Room for the icon and the gap on top of the plain capsule: 14 + 6 = 20 points at scale
        // 1, and 17.5 + 6 rounded up to 24 at scale 1.25.
        return {plain.width() + int(std::ceil(iconSide() + gap)), plain.height()};
    }
    // A layout may not go below this, so the words aren't cut just because the row is tight.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ButtonLook look{false, isEnabled(), underMouse(), isDown(), isActiveWindow()};
        paintButtonLook(p, capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), this, look);
        const QFont font = kitFont(controlTextSize(controlSize()));
        const QFontMetricsF fm(font);
        const qreal side = iconSide();
        // The words get at most what is left after the icon, the gap and half a height at each
        // round end. At scale 1 a button of 150 by 32 leaves 150 - 32 - 14 - 6 = 98; words 60 wide
        // fit, and icon and words together (80) start at 35.
        const qreal textWidth = std::min(fm.horizontalAdvance(text()), width() - height() - side - gap);
        const qreal left = (width() - (side + gap + textWidth)) / 2;
        const QColor ink = buttonLabelColour(this, look);
        IconSet::paint(p, QRectF(left, (height() - side) / 2, side, side), m_icon, ink);
        p.setFont(font);
        p.setPen(ink);
        // The extra point keeps rounding from eliding words that fit exactly.
        p.drawText(QRectF(left + side + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
    }

private:
    static constexpr qreal gap = 6;
    static qreal iconSide() { return 14 * textScale(); }
    QString m_icon;
};

} // namespace

PhoneTransferView::PhoneTransferView(PhoneTransferSession *session, std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_session(session), m_close(std::move(close))
{
    m_model = new PhoneTransferModel(session, this);
    setFixedWidth(400);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &PhoneTransferView::updateCountdown);
    connect(m_model, &PhoneTransferModel::changed, this, &PhoneTransferView::rebuild);
    // Must come last: it uses the model, the column and the timer made above.
    rebuild();
}

PhoneTransferView::~PhoneTransferView() = default;

void PhoneTransferView::setAccounts(int moving, QStringList staying)
{
    // Counting again often gives the same answer, and a rebuild would needlessly replace a code on
    // screen and reset a "Link Copied" button.
    if (moving == m_moving && staying == m_staying)
        return;
    m_moving = moving;
    m_staying = std::move(staying);
    rebuild();
}

void PhoneTransferView::clear()
{
    // The timer and both label pointers go first, since the labels belong to the content dropped
    // below and updateCountdown() would otherwise write to a deleted one.
    m_tick->stop();
    m_countdown = nullptr;
    m_qr = nullptr;
    if (m_content) {
        m_column->removeWidget(m_content);
        // Deferred because a rebuild can be set off by a click on a button inside this very
        // content, which must outlive its own signal.
        m_content->deleteLater();
        // The old content exists until the event loop runs again, so it is hidden to keep it from
        // showing beside the new one.
        m_content->hide();
    }
    m_content = new QWidget(this);
    m_column->addWidget(m_content);
}

void PhoneTransferView::rebuild()
{
    clear();
    using Kind = PhoneTransferSession::Phase::Kind;
    // Without a session the intro is shown, with its Show Code button disabled by the model.
    const Kind kind = m_session ? m_session->phase().kind : Kind::ready;
    // Preparing keeps the intro on screen; only the button's state differs.
    if (kind == Kind::ready || kind == Kind::preparing)
        buildIntro();
    else if (kind == Kind::showing)
        buildCode();
    else
        buildOutcome();
    // Shown before measuring, because a layout gives no room to a hidden widget and the height
    // below would come out too small.
    m_content->show();
    // 400 points wide; as tall as the content wants at that width.
    m_column->invalidate();
    m_column->activate();
    // The height for 400 points includes the column's margins. It is fixed again at each rebuild,
    // so the window grows and shrinks with its phase.
    setFixedHeight(m_column->hasHeightForWidth() ? m_column->heightForWidth(400) : m_column->sizeHint().height());
}

void PhoneTransferView::buildIntro()
{
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->addWidget(new TintedIcon(IconSet::named("smart-phone-01"), toneColor(PhoneTransferModel::Tone::secondary), 40,
                                    m_content),
                     0, Qt::AlignHCenter);
    stack->addWidget(line(transferText("Move your accounts to iPhone or iPad"), 15, QFont::DemiBold, nullptr, m_content));
    stack->addWidget(line(PhoneTransferModel::introText(m_moving), 13, QFont::Normal, &Palette::secondaryText, m_content));
    stack->addWidget(line(PhoneTransferModel::secrecyText(), 12, QFont::Normal, &Palette::secondaryText, m_content));
    if (const auto staying = PhoneTransferModel::stayingText(m_staying))
        stack->addWidget(line(*staying, 12, QFont::Normal, &orangeInk, m_content));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch();
    auto *cancel = capsule(transferText("Cancel"), false, m_content);
    connect(cancel, &QPushButton::clicked, this, [this] { m_close(); });
    auto *show = capsule(transferText("Show Code"), true, m_content);
    // The count starts at zero, so the button stays disabled until setAccounts() brings at least
    // one account that can move.
    show->setEnabled(m_model->showCodeEnabled(m_moving));
    // Nothing is redrawn here: the new screen comes when the session reports its next phase and
    // the model's changed signal reaches rebuild().
    connect(show, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->start(); // runs by itself
    });
    row->addWidget(cancel);
    row->addWidget(show);
    row->addStretch();
    stack->addLayout(row);
}

void PhoneTransferView::buildCode()
{
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    const auto link = m_model->link();
    if (link) {
        // The encoded form is used here and for the clipboard, so scanning and pasting give the
        // same link.
        const QImage code = qrCodeImage(QString::fromUtf8(link->toEncoded()));
        // If no image could be made the card is left out and showsCode() stays false, but the link
        // can still be sent.
        if (!code.isNull()) {
            m_qr = new CodeCard(code, m_content);
            stack->addWidget(m_qr, 0, Qt::AlignHCenter);
        }
    }
    stack->addWidget(line(transferText("Scan it with your iPhone's camera, or from Quillbox on the iPhone."), 13,
                          QFont::Normal, nullptr, m_content));
    stack->addWidget(line(transferText("No Quillbox on the iPhone yet? Scan anyway: the code shows you how to get it."), 12,
                          QFont::Normal, &Palette::secondaryText, m_content));
    m_countdown = line(QString(), 12, QFont::Normal, &Palette::secondaryText, m_content);
    stack->addWidget(m_countdown);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = capsule(transferText("Cancel"), false, m_content);
    connect(cancel, &QPushButton::clicked, this, [this] { m_close(); });
    // No share sheet here: the link goes to the clipboard, to be sent on.
    auto *send = new IconPillButton(IconSet::named("share-08"), transferText("Send Link"), m_content);
    send->setToolTip(transferText("Copies the link, to paste where you send it"));
    // The link is captured by value, so the button copies the one this screen was built with. A
    // new phase builds a new button with its own link.
    connect(send, &QPushButton::clicked, this, [send, link] {
        if (!link)
            return;
        QGuiApplication::clipboard()->setText(QString::fromUtf8(link->toEncoded()));
        // The new words last until the next rebuild, which starts again with "Send Link".
        send->setText(transferText("Link Copied"));
    });
    row->addWidget(cancel);
    row->addWidget(send);
    row->addStretch();
    stack->addLayout(row);
    // Filled in now, not at the first tick: the line would be blank for a second, and rebuild()
    // would measure the window without its text.
    updateCountdown();
    m_tick->start();
}

void PhoneTransferView::buildOutcome()
{
    const auto outcome = m_model->outcome();
    // With no outcome to show, the content stays empty.
    if (!outcome)
        return;
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new TintedIcon(outcome->icon, toneColor(outcome->tone), 40, m_content), 0, Qt::AlignHCenter);
    stack->addWidget(line(outcome->title, 15, QFont::DemiBold, nullptr, m_content));
    stack->addWidget(line(outcome->detail, 13, QFont::Normal, &Palette::secondaryText, m_content));
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto start = [this] {
        if (m_session)
            m_session->start(); // runs by itself
    };
    auto close = [this] { m_close(); };
    // "New Code" then "Done" after a transfer; otherwise "Close" then the retry.
    auto *first = capsule(outcome->firstButton, false, m_content);
    auto *second = capsule(outcome->defaultButton, true, m_content);
    // The buttons keep their places while their actions swap. After a transfer the first, "New
    // Code", starts and the second, "Done", closes; after a failure "Close" comes first and "Try
    // Again", the default, starts.
    if (outcome->defaultStarts) {
        connect(first, &QPushButton::clicked, this, close);
        connect(second, &QPushButton::clicked, this, start);
    } else {
        connect(first, &QPushButton::clicked, this, start);
        connect(second, &QPushButton::clicked, this, close);
    }
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch();
    stack->addLayout(row);
}

void PhoneTransferView::updateCountdown()
{
    // The label exists only on the code screen; clear() sets the pointer to null for the others.
    if (m_countdown)
        m_countdown->setText(m_model->countdownLine(Date::now()));
}

QAbstractButton *PhoneTransferView::button(const QString &text) const
{
    if (!m_content)
        return nullptr;
    // Searches only the present content, so buttons of an earlier phase that still await deletion
    // aren't found. The words are compared as displayed, in translation, and the first match wins.
    for (auto *b : m_content->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QString PhoneTransferView::countdownText() const
{
    return m_countdown ? m_countdown->text() : QString();
}

bool PhoneTransferView::showsCode() const
{
    return m_qr != nullptr;
}

void PhoneTransferView::closeEvent(QCloseEvent *event)
{
    // The controller's windowClosed() runs inside this signal. It must delete the view later, not
    // at once, or the next line would run on a dead object.
    emit closing();
    QWidget::closeEvent(event);
}

// ---- the controller ----

PhoneTransferWindowController::PhoneTransferWindowController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

PhoneTransferWindowController::~PhoneTransferWindowController()
{
    if (m_session)
        m_session->cancel();
    // The window has no parent, so nothing else would delete it; the session is this object's
    // child and goes with it. If the window is already closed the pointer is null and the delete
    // does nothing.
    delete m_window.data();
}

PhoneTransferSession *PhoneTransferWindowController::session() const
{
    return m_session;
}

bool PhoneTransferWindowController::open()
{
    // A window that is still open is only brought to the front, with its session and code
    // untouched.
    if (!m_window) {
        const QString host = m_options.siteHost.trimmed();
        if (host.isEmpty() || !m_options.storeSignals)
            return false;
        QUrl endpoint;
        endpoint.setScheme(QStringLiteral("https"));
        endpoint.setHost(host);
        endpoint.setPath(QStringLiteral("/api/transfer"));
        // QUrl leaves the host empty when it can't accept the text, so a malformed setting ends
        // here and no window is made.
        if (!endpoint.isValid() || endpoint.host().isEmpty())
            return false;
        auto http = m_options.http ? m_options.http : std::make_shared<URLSessionHTTPClient>();
        PhoneTransferSession::Options o;
        o.relay = std::make_shared<PhoneTransfer::Relay>(endpoint, http);
        o.host = host;
        o.owner = m_options.owner;
        // The session may ask for the items long after this, so the store's signals are held
        // weakly and their end is taken as the end of the store. The plain accounts pointer is
        // used only after that test.
        QPointer<StoreSignals> mail(m_options.storeSignals);
        // The secrets are fetched when the session calls this, not when the window opens.
        o.items = [mail, accounts = m_options.accounts]() -> QCoro::Task<QList<PhoneTransfer::Item>> {
            QList<PhoneTransfer::Item> out;
            if (!mail)
                co_return out;
            const QList<store::TransferItem> items = co_await accounts->transferItems();
            for (const auto &i : items)
                out.append(PhoneTransfer::Item{i.account, i.secret});
            co_return out;
        };
        auto *session = new PhoneTransferSession(std::move(o), this);
        // A closed view waits for deferred deletion and may outlive the controller, so its
        // callback has to check.
        QPointer<PhoneTransferWindowController> self(this);
        auto *view = new PhoneTransferView(session, [self] {
            if (self)
                self->close();
        });
        view->setWindowTitle(transferText("Move Accounts to iPhone or iPad"));
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        view->setObjectName(QStringLiteral("phoneTransferWindow"));
        connect(view, &PhoneTransferView::closing, this, &PhoneTransferWindowController::windowClosed);
        // The view is the connection's context, so counting on store changes stops when the view
        // is deleted. Changes to other properties are ignored.
        connect(m_options.storeSignals, &StoreSignals::changed, view, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::accounts)
                countAccounts();
        });
        // Set before countAccounts(), which returns at once when there is no view.
        m_session = session;
        m_view = view;
        m_window = view;
        countAccounts();
        view->adjustSize();
        // Centred on the screen area free of task bars. For an area of 1920 by 1040 at the origin
        // and a view of 400 by 420, the centre (959, 519) puts the corner at (759, 309).
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            view->move(screen->availableGeometry().center() - QPoint(view->width() / 2, view->height() / 2));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

void PhoneTransferWindowController::countAccounts()
{
    QPointer<PhoneTransferView> view(m_view);
    QPointer<StoreSignals> mail(m_options.storeSignals);
    if (!view || !mail)
        return;
    // The task gets all it needs as parameters and captures nothing: a coroutine keeps its
    // parameters in its own frame, while captures would be gone with this temporary lambda once it
    // first waits.
    startTask([](QPointer<PhoneTransferView> view, QPointer<StoreSignals> mail, AccountChanges *accounts,
       const StoreDirectory *directory) -> QCoro::Task<void> {
        const QList<store::TransferItem> items = co_await accounts->transferItems();
        // The window may have closed or the store gone during the wait, so both are checked again
        // before the directory and the view are touched.
        if (!view || !mail)
            co_return;
        QSet<QString> moving;
        for (const auto &i : items)
            moving.insert(i.account.id);
        QStringList staying;
        // Whatever isn't among the transferable ids stays, in the directory's order. With accounts
        // A, B and C, of which A and C can move, the view gets 2 and the address of B.
        for (const auto &a : directory->accounts())
            if (!moving.contains(a.id))
                staying.append(a.address);
        view->setAccounts(int(items.size()), staying);
    }(view, mail, m_options.accounts, m_options.directory));
}

void PhoneTransferWindowController::close()
{
    // Closing through the widget lets the Cancel and Done buttons take the same path as the title
    // bar's close box.
    if (m_window)
        m_window->close(); // windowClosed follows
}

void PhoneTransferWindowController::windowClosed()
{
    // Runs within the view's close event, hence the deferred deletions. The session is cancelled
    // first, while it is still whole.
    if (m_session) {
        m_session->cancel();
        m_session->deleteLater();
    }
    if (m_window)
        m_window->deleteLater();
    // Cleared at once rather than when the objects die, so that an open() right after this builds
    // a new window and session instead of raising ones about to be deleted.
    m_session = nullptr;
    m_view = nullptr;
    m_window = nullptr;
}

} // namespace qb
