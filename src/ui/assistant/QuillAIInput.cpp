// The assistant's input: pending files, the text field, the toolbar with the
// attach button, scope menu, AI name and send/stop, and the starters.

#include "ui/assistant/QuillAIViews.h"

#include "ai/assistant/QuillAIFiles.h"
#include "mail/model/Localized.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Async.h"
#include "ui/kit/AIText.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/PlainText.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextEdit>

namespace qb {

// ---- scope menu ----

QuillAIScopeMenu::QuillAIScopeMenu(QuillAISession *session, AssistantMail mail, QWidget *parent)
    : QToolButton(parent), m_session(session), m_mail(mail)
{
    // A click anywhere on the chip opens the menu, so no handler for the click itself is needed.
    // The style sheet set in refresh hides Qt's own menu arrow, and the arrow seen is part of the
    // text.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(localized("Where QuillAI looks and works"));
    setAccessibleName(localized("Mailboxes"));
    setFont(kitFont(13, QFont::Medium));
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, [this] {
        // The menu is rebuilt each time it opens, so its accounts and check marks are those of
        // that moment. With the store or the session gone it stays empty.
        menu()->clear();
        if (!m_mail || !m_session)
            return;
        auto *all = menu()->addAction(localized("All Mail"));
        all->setCheckable(true);
        all->setChecked(!m_session->scope());
        connect(all, &QAction::triggered, this, [this] { m_session->setScope(std::nullopt); });
        menu()->addSeparator();
        for (const MailAccount &a : m_mail.directory->accounts()) {
            auto *action = menu()->addAction(a.displayName());
            action->setCheckable(true);
            action->setChecked(m_session->scope() == a.id);
            // The id is copied for the click handler: `a` refers to a list element and is good
            // only within this loop, while the click comes later.
            const QString id = a.id;
            connect(action, &QAction::triggered, this, [this, id] { m_session->setScope(id); });
        }
    });
    if (m_session)
        connect(m_session, &QuillAISession::scopeChanged, this, &QuillAIScopeMenu::refresh);
    if (m_mail)
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::accounts)
                refresh();
        });
    refresh();
}

void QuillAIScopeMenu::changeEvent(QEvent *event)
{
    // The icon and the style sheet hold colours already worked out for one palette, so they don't
    // follow a change between light and dark by themselves.
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void QuillAIScopeMenu::refresh()
{
    // With no account or a single one there is nothing to choose between, so the chip shows from
    // two accounts on. Hiding or showing it also changes the room the toolbar needs, which
    // QuillAIInput hears through its event filter.
    const bool many = m_mail && m_mail.directory->accounts().size() >= 2;
    setVisible(many);
    // Three things must hold before an account is looked up: the store is there, the session is
    // there, and a scope is set. Otherwise, or when the directory finds no such account, the label
    // reads "All Mail".
    const auto account = m_mail && m_session && m_session->scope() ? m_mail.directory->account(*m_session->scope()) : std::nullopt;
    setText((account ? account->displayName() : localized("All Mail")) + QStringLiteral("  \u2304"));
    setIcon(QIcon(IconSet::pixmap(QStringLiteral("archive-02"), QSizeF(14, 14) * scaled(1),
                                  Palette::text.resolve(schemeAround(this)), devicePixelRatioF())));
    setAccessibleDescription(account ? account->displayName() : localized("All Mail"));
    // The style sheet changes the palette in turn: only a real change is set.
    const QString sheet = QStringLiteral("QToolButton { border: none; border-radius: 14px; padding: 0 12px; min-height: 28px;"
                                         " background: %1; color: %2; } QToolButton::menu-indicator { image: none; }")
                              .arg(Palette::pillFill.resolve(schemeAround(this)).name(),
                                   Palette::text.resolve(schemeAround(this)).name());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

// ---- input ----

namespace {

// A starter chip whose title goes onto more lines when it is wider than
// the room it is given, so its words are never cut.
class StarterChip : public PillButton {
public:
    StarterChip(const QString &title, QWidget *parent) : PillButton(title, parent) { setAccessibleName(title); }
    // The size within at most `widest` (none: on one line).
    QSize hintWithin(int widest) const
    {
        // With a one-line height of 28 and a line of text 16 high, the padding is 36. Given 100 to
        // fit in, the words wrap at 64; two lines make 32, and the chip is 32 + 28 - 16 = 44 high.
        // A single word longer than the room isn't broken, so the result can be wider than
        // `widest`.
        const QSize one = PillButton::sizeHint();
        if (widest <= 0 || one.width() <= widest)
            return one;
        const QFontMetricsF fm(labelFont());
        const int pad = one.height() + 8;
        const QRectF text = fm.boundingRect(QRectF(0, 0, std::max(1, widest - pad), 1e5), wrapFlags, this->text());
        return {int(std::ceil(text.width())) + pad, int(std::ceil(text.height())) + one.height() - int(std::ceil(fm.height()))};
    }
    void setWidest(int widest)
    {
        // StarterChips calls this for every chip on each resize. Without the check each of those
        // calls would ask for a new layout and a repaint although nothing changed.
        if (widest == m_widest)
            return;
        m_widest = widest;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return hintWithin(m_widest); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A chip no taller than one line is left to PillButton to draw. A taller one is drawn here
        // with the same look and colours, its corners still rounded by half the one-line height,
        // so it doesn't swell into an oval.
        const QSize one = PillButton::sizeHint();
        if (height() <= one.height()) {
            PillButton::paintEvent(event);
            return;
        }
        QPainter p(this);
        const ButtonLook look{isProminent(), isEnabled(), underMouse(), isDown(), isActiveWindow()};
        const qreal radius = one.height() / 2.0;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        paintButtonLook(p, shape, this, look);
        p.setFont(labelFont());
        p.setPen(buttonLabelColour(this, look));
        // Half of the padding hintWithin added goes on either side. The two must stay equal, or
        // the words would wrap at another width here than the one the height was measured for.
        const qreal pad = (one.height() + 8) / 2.0;
        p.drawText(QRectF(rect()).adjusted(pad, 0, -pad, 0), wrapFlags, text());
    }

private:
    // The pill's own label font.
    QFont labelFont() const { return kitFont(controlTextSize(controlSize()), isProminent() ? QFont::Medium : QFont::Normal); }
    static constexpr int wrapFlags = Qt::AlignCenter | Qt::TextWordWrap;
    int m_widest = 0;
};

// The starter chips, whole and centred, as many to a row as fit: a narrow
// pane puts them on more rows, and a chip wider than the pane on more lines,
// rather than cut their words.
class StarterChips : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounded up, so a fraction of a pixel can't cut the last row. With hasHeightForWidth this
        // lets the layout above give more height as the pane gets narrower.
        return int(std::ceil(FlowLayout::measure(sizes(width), width, spacing, spacing).height()));
    }
    QSize sizeHint() const override
    {
        // The width asked for is that of all chips side by side on one row, and the height is then
        // measured at that very width.
        const QSizeF open = FlowLayout::measure(sizes(0), std::nullopt, spacing, spacing);
        return {int(std::ceil(open.width())), heightForWidth(int(std::ceil(open.width())))};
    }
    // As narrow as the chip of the longest word.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        // Room of 1 makes each chip wrap after every word, so what is left is its longest word
        // plus padding. The height is given as 0 because it depends on the width and comes from
        // heightForWidth.
        for (const StarterChip *chip : chips())
            widest = std::max(widest, chip->hintWithin(1).width());
        return {widest, 0};
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }
    void childEvent(QChildEvent *event) override
    {
        // The chips are placed by hand and not by a QLayout, so nothing else would tell the layout
        // above that a chip came or went and the size hints changed.
        QWidget::childEvent(event);
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            updateGeometry();
    }

private:
    static constexpr qreal spacing = 8;
    // StarterChip has no Q_OBJECT of its own, so the search goes by the meta-object it inherits.
    // Give this widget no other kind of button as a direct child, or it would be handled as a
    // StarterChip.
    QList<StarterChip *> chips() const { return findChildren<StarterChip *>(QString(), Qt::FindDirectChildrenOnly); }
    // Each chip's size in a row `width` wide (none: unbounded).
    QList<QSizeF> sizes(int width) const
    {
        QList<QSizeF> out;
        for (const StarterChip *chip : chips())
            out.append(QSizeF(chip->hintWithin(width)));
        return out;
    }
    void arrange()
    {
        const QList<StarterChip *> all = chips();
        for (StarterChip *chip : all)
            chip->setWidest(width());
        const QList<QSizeF> each = sizes(width());
        const QList<QPointF> at = FlowLayout::place(each, QRectF(rect()), spacing, spacing);
        // Each row moves to the middle by half of what it leaves free.
        for (qsizetype i = 0; i < all.size();) {
            qsizetype end = i;
            qreal right = 0;
            // Chips belong to one row as long as they were placed at the same y. `right` ends as
            // the right edge of the row's last chip.
            while (end < all.size() && at[end].y() == at[i].y()) {
                right = at[end].x() + each[end].width();
                ++end;
            }
            // In a widget 300 wide, a row ending at 220 moves right by 40. A row wider than the
            // widget stays at the left edge instead of moving out of it.
            const qreal shift = std::max(0.0, (width() - right) / 2);
            for (qsizetype j = i; j < end; ++j)
                all[j]->setGeometry(QRectF(at[j] + QPointF(shift, 0), each[j]).toRect());
            i = end;
        }
    }
};

} // namespace

QuillAIInput::QuillAIInput(QuillAISession *session, AssistantMail mail, QuillAIViewHooks hooks, QStringList placeholders,
                           QList<Starter> starters, QWidget *parent)
    : QWidget(parent), m_session(session), m_hooks(std::move(hooks)), m_placeholders(std::move(placeholders))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);
    m_box = new QWidget(this);
    auto *box = new QVBoxLayout(m_box);
    // The field fills a square ground inside a box with corners of radius 18. These margins keep
    // it within the curve: the point (14, 12) is about 7 from the corner's centre at (18, 18).
    box->setContentsMargins(14, 12, 14, 9);
    box->setSpacing(8);
    m_chips = new QWidget(m_box);
    m_chipLayout = new FlowLayout(6, 6, m_chips);
    box->addWidget(m_chips);
    m_field = new QPlainTextEdit(m_box);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(kitFont(13));
    // value() gives an empty hint when the list is empty, where at() would be out of range.
    m_field->setPlaceholderText(m_placeholders.value(0));
    // Tab moves on to the toolbar instead of writing a tab character, so the panel can be worked
    // from the keyboard.
    m_field->setTabChangesFocus(true);
    const int line = QFontMetrics(m_field->font()).lineSpacing();
    m_field->setFixedHeight(line * 3 + 8);
    // The field fills its own ground in the box's colour, so a caret blink
    // repaints the field alone instead of the box and the panes behind it.
    m_field->viewport()->setAutoFillBackground(true);
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // Text travels both ways: typing goes to the session here, and refresh brings the
        // session's text back. Each side writes only when the two differ, which ends the round
        // trip and leaves the caret alone while the person types.
        if (m_session && m_field->toPlainText() != m_session->input())
            m_session->setInput(m_field->toPlainText());
        const int lines = std::clamp(int(m_field->document()->size().height()), 3, 10);
        m_field->setFixedHeight(QFontMetrics(m_field->font()).lineSpacing() * lines + 8);
    });
    box->addWidget(m_field);
    auto *bar = new QHBoxLayout;
    m_bar = bar;
    bar->setSpacing(8);
    auto *attach = new QToolButton(m_box);
    m_attach = attach;
    attach->setAutoRaise(true);
    attach->setToolTip(localized("Attach Files"));
    attach->setAccessibleName(localized("Attach Files"));
    connect(attach, &QToolButton::clicked, this, [this] {
        const QStringList paths = QFileDialog::getOpenFileNames(this, localized("Attach"));
        attachFiles(paths);
    });
    bar->addWidget(attach);
    m_scope = new QuillAIScopeMenu(session, mail, m_box);
    // The filter tells fitBar when the chip comes or goes. The chip has already set its visibility
    // once in its own constructor, before the filter was there; the first resize takes that into
    // account.
    m_scope->installEventFilter(this);
    bar->addWidget(m_scope);
    bar->addStretch(1);
    m_provider = new QPushButton(m_box);
    m_provider->setObjectName(QStringLiteral("aiProvider"));
    m_provider->setFlat(true);
    m_provider->setFont(kitFont(13, QFont::Medium));
    // The name, icon and tip are read once, while the panel is built. The icon's name is kept in
    // m_providerIcon because recolour draws it again for each palette.
    const auto [name, iconName, tip] = m_hooks.provider
                                           ? m_hooks.provider()
                                           : std::tuple<QString, QString, QString>{
                                                 QStringLiteral("QuillAI"), QStringLiteral("sparkles"),
                                                 localized("QuillAI, the app's own AI. Connect your own in Settings → AI")};
    m_provider->setText(name);
    m_providerIcon = iconName;
    m_provider->setToolTip(plainToolTip(tip));
    m_provider->setAccessibleName(localized("AI: %@", "AI: %@", "The AI that answers; the placeholder is its name.", {name}));
    connect(m_provider, &QPushButton::clicked, this, [this] {
        if (m_hooks.openAISettings)
            m_hooks.openAISettings();
    });
    bar->addWidget(m_provider);
    m_send = new QToolButton(m_box);
    m_send->setFixedSize(30, 30);
    m_send->setAutoRaise(true);
    connect(m_send, &QToolButton::clicked, this, &QuillAIInput::sendOrStop);
    bar->addWidget(m_send);
    box->addLayout(bar);
    // A narrow pane takes the provider and Send onto a row of their own.
    m_barEnd = new QHBoxLayout;
    m_barEnd->setSpacing(8);
    m_barEnd->addStretch(1);
    box->addLayout(m_barEnd);
    outer->addWidget(m_box);

    m_starters = new StarterChips(this);
    for (const Starter &s : starters) {
        auto *b = new StarterChip(s.title, m_starters);
        connect(b, &QPushButton::clicked, this, [this, s] { useStarter(s); });
    }
    m_starters->setVisible(!starters.isEmpty());
    outer->addWidget(m_starters);

    // Whatever changes in the session ends in the same refresh, which reads the whole state again,
    // so the order the signals come in doesn't matter.
    if (m_session) {
        connect(m_session, &QuillAISession::inputChanged, this, &QuillAIInput::refresh);
        connect(m_session, &QuillAISession::pendingChanged, this, &QuillAIInput::refresh);
        connect(m_session, &QuillAISession::runningChanged, this, &QuillAIInput::refresh);
    }
    if (m_placeholders.size() > 1) {
        auto *timer = new QTimer(this);
        timer->setInterval(2400);
        connect(timer, &QTimer::timeout, this, [this] {
            // Only a new conversation cycles its hints.
            if (!m_session || !m_session->items().isEmpty())
                return;
            // The place is found by the hint's own text, so the hints must differ from one
            // another. After the last of three, (2 + 1) % 3 starts over at 0; a text not in the
            // list gives -1 and so also the first.
            const qsizetype at = m_placeholders.indexOf(m_field->placeholderText());
            m_field->setPlaceholderText(m_placeholders.value((at + 1) % m_placeholders.size()));
        });
        // Only while someone can see the hints change.
        new TimerGate(m_field, timer);
    }
    // This must be set before refresh, which reads it to decide whether the starters show. Both
    // calls come last because they reach into widgets made all through the constructor.
    m_starterCount = int(starters.size());
    recolour();
    refresh();
}

void QuillAIInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitBar();
}

void QuillAIInput::fitBar()
{
    const QMargins margins = m_box->layout()->contentsMargins();
    const int sides = margins.left() + margins.right();
    const int spacing = m_bar->spacing();
    // isVisibleTo counts the chip as it will be once the window shows. isVisible would be false
    // for as long as the window is hidden and leave its width out.
    const int start = m_attach->sizeHint().width() + (m_scope->isVisibleTo(this) ? spacing + m_scope->sizeHint().width() : 0);
    const int end = m_provider->sizeHint().width() + spacing + m_send->sizeHint().width();
    // Whole on one row with room between, or on two.
    const bool split = width() < sides + start + 2 * spacing + end;
    // With sides of 28, a start of 150 and an end of 130, the bar splits below 28 + 150 + 16 + 130
    // = 324. The narrowest allowed is 178, where the wider half just fits on its row, or more if
    // the starters need it.
    const int least = std::max({sides + std::max(start, end), m_starters->minimumSizeHint().width(), 120});
    // A new minimum can resize the widget and lead back here. Setting it only when it differs lets
    // that settle.
    if (minimumWidth() != least)
        setMinimumWidth(least);
    if (split == m_barSplit)
        return;
    m_barSplit = split;
    QHBoxLayout *to = split ? m_barEnd : m_bar;
    // Adding a widget to a row takes it out of the one it was in. The provider goes first and Send
    // second, both after the row's stretch, so they keep their order at the right end whichever
    // way they move.
    to->addWidget(m_provider);
    to->addWidget(m_send);
}

namespace {

// An editable field holding what the person typed (an empty one may hold
// the keyboard only because it came first).
bool isBeingTypedIn(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly() && !line->text().isEmpty();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly() && !text->document()->isEmpty();
    // QPlainTextEdit doesn't derive from QTextEdit, so it needs a test of its own. A null widget
    // fails all three casts and counts as not typed in.
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly() && !plain->document()->isEmpty();
    return false;
}

} // namespace

void QuillAIInput::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a window restored from the dock or
    // taskbar, and must not move the keyboard.
    if (!m_takesFocus || m_tookFocus || event->spontaneous())
        return;
    // Set before the queued call, so a second show in the meantime doesn't queue another. It stays
    // set even when the call leaves the focus where it is: the panel tries once.
    m_tookFocus = true;
    // Queued, so the window around it has finished showing; an inactive
    // window hands the keyboard to the field when it becomes active.
    QPointer<QPlainTextEdit> field = m_field;
    QMetaObject::invokeMethod(
        this,
        [field] {
            if (!field || !field->isVisible())
                return;
            // Never from a field the person is typing in: a search as they
            // type can empty the reading pane, which makes a new panel.
            if (const QWidget *typing = field->window()->focusWidget(); typing && typing != field && isBeingTypedIn(typing))
                return;
            field->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void QuillAIInput::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void QuillAIInput::recolour()
{
    const ColorScheme scheme = schemeOf(this);
    const QColor ink = Palette::text.resolve(scheme);
    // The scope chip's style sheet keeps it from hearing the change itself;
    // it looks once every palette around it has changed.
    QTimer::singleShot(0, m_scope, &QuillAIScopeMenu::refresh);
    m_attach->setIcon(QIcon(IconSet::pixmap(QStringLiteral("attachment-02"), QSizeF(16, 16) * scaled(1), ink, devicePixelRatioF())));
    m_provider->setIcon(QIcon(IconSet::pixmap(m_providerIcon, QSizeF(14, 14) * scaled(1), ink, devicePixelRatioF())));
    // The hint reads as a hint, in light and dark.
    QPalette hint = m_field->palette();
    const QColor wanted = Palette::tertiaryText.resolve(scheme);
    const QColor ground = Palette::toolSurface.resolve(scheme);
    // Setting a palette sends change events and repaints the field, so it is done only when one of
    // the three colours really differs.
    if (hint.color(QPalette::PlaceholderText) != wanted || hint.color(QPalette::Text) != ink
        || hint.color(QPalette::Base) != ground) {
        hint.setColor(QPalette::PlaceholderText, wanted);
        hint.setColor(QPalette::Text, ink);
        hint.setColor(QPalette::Base, ground);
        m_field->setPalette(hint);
    }
}

void QuillAIInput::refresh()
{
    if (!m_session)
        return;
    // setPlainText puts the caret at the start and drops the undo history, so it must not run for
    // text the field already holds.
    if (m_field->toPlainText() != m_session->input())
        m_field->setPlainText(m_session->input());
    // takeAt hands over the layout item but not its widget, so both are deleted. It gives null
    // once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QuillAISession::File &f : m_session->pending()) {
        // The chip's callback can run long after this loop, so it keeps a copy of the id and a
        // pointer that turns null with the session, not `f`.
        const QString id = f.id;
        QPointer<QuillAISession> session = m_session;
        m_chipLayout->addWidget(new QuillAIFileChip(f.attachment.filename, [session, id] {
            if (session)
                session->removeFile(id);
        }, m_chips));
    }
    // A hidden row takes no space in the layout, so without files the field moves up to the top of
    // the box.
    m_chips->setVisible(!m_session->pending().isEmpty());
    // The button's icon and words follow the same question sendOrStop asks on a click, so what it
    // shows is what it does.
    const bool running = m_session->isRunning();
    m_send->setIcon(QIcon(IconSet::pixmap(running ? QStringLiteral("cancel-01") : QStringLiteral("arrow-up-02"),
                                          QSizeF(16, 16) * scaled(1), Qt::white, devicePixelRatioF())));
    m_send->setToolTip(running ? localized("Stop") : localized("Ask (\u21a9)"));
    m_send->setAccessibleName(running ? localized("Stop") : localized("Ask"));
    // The radius is half of the button's fixed size of 30, which makes it a circle. Change the two
    // together.
    m_send->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 15px; background: %1; }").arg(accentTint().name()));
    // The first character typed hides the starters, and clearing the field brings them back unless
    // an answer is running.
    m_starters->setVisible(m_starterCount > 0 && m_session->input().isEmpty() && !running);
}

bool QuillAIInput::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only listened to and goes on to the chip. These two kinds are sent for the
    // chip's own showing and hiding even while the window is hidden.
    if (watched == m_scope && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        fitBar();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter both send, and the key is swallowed so that no line break
        // is written, even without a session. With Shift it goes on to the field and starts a new
        // line. Stopping an answer is left to the button.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            if (m_session)
                m_session->send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuillAIInput::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(m_box->geometry()), 18, 18);
    // m_box draws no ground of its own; this shape behind it is what one sees. The colour must
    // match the field's Base colour set in recolour, or the field would stand out as a rectangle.
    p.fillPath(path, Palette::toolSurface.resolve(this));
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.drawPath(path);
}

void QuillAIInput::useStarter(const Starter &starter)
{
    if (!m_session)
        return;
    // send takes no text, so the title becomes the input first. A starter that doesn't ask only
    // fills the field for the person to finish: "Find mail from…" becomes "Find mail from " with
    // the space ready for a name.
    if (starter.asks) {
        m_session->setInput(starter.title);
        m_session->send();
    } else {
        QString text = starter.title;
        m_session->setInput(text.replace(QStringLiteral("\u2026"), QStringLiteral(" ")));
    }
}

void QuillAIInput::sendOrStop()
{
    if (!m_session)
        return;
    if (m_session->isRunning())
        m_session->stop();
    else
        m_session->send();
}

void QuillAIInput::attachFiles(const QStringList &paths)
{
    // Reading a file can outlast the panel and the session, so each task holds this guarded
    // pointer and looks at it again after the wait.
    QPointer<QuillAISession> session = m_session;
    for (const QString &path : paths)
        TaskHandle::spawn([session, path](CancellationToken) -> QCoro::Task<void> {
            auto reading = QuillAIFiles::readChosenFile(path);
            const std::optional<OutgoingAttachment> file = co_await reading;
            // A file that gave nothing is left out while the others still go in. Each path has its
            // own task and nothing here waits for the one before, so the files need not arrive in
            // the order they were chosen.
            if (file && session)
                session->attach(*file);
        });
}

} // namespace qb
