/*
 * Builds the small widgets of the main window's columns. A room stretches one content widget over
 * itself and, with the card look, keeps an edge widget on top that hides the square corners. The
 * detail pane listens to the shell and to the store's selection, lets detailContent pick what to
 * show, and swaps between views it makes once and keeps. Content that goes out of sight is hidden,
 * not deleted.
 */
#include "ui/window/FramePieces.h"

#include "mail/store/StoreSignals.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Shortcuts.h"
#include "ui/window/FrameLook.h"
#include "ui/window/FrameTasks.h"
#include "ui/window/FrameShell.h"
#include "ui/window/SchemeShortcuts.h"

#include <QLabel>
#include <QRegion>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qb {

// ---- pane room ----

namespace {

// Over the content: rounds the card's corners off against the window's
// ground and draws the frame line, whatever the content painted.
class CardEdge : public QWidget {
public:
    explicit CardEdge(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Only the outline and the corners are drawn: masked to them, the edge
    // stays out of the repaints of whatever changes inside the card (a caret
    // blinking, a spinner turning).
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QRect r = rect();
        // The corner squares hold the whole arc and one pixel to spare: radius 13 gives ceil(13) +
        // 1 = 14.
        const int corner = int(std::ceil(FrameLook::cardRadius)) + 1;
        QRegion edge(r);
        edge -= QRegion(r.adjusted(2, 2, -2, -2));
        // QRect::right() is left + width - 1, hence the + 1: in a room 100 wide, the right squares
        // start at 99 - 14 + 1 = 86 and cover 86 to 99.
        for (const QPoint &at : {r.topLeft(), QPoint(r.right() - corner + 1, r.top()),
                                 QPoint(r.left(), r.bottom() - corner + 1),
                                 QPoint(r.right() - corner + 1, r.bottom() - corner + 1)})
            edge += QRegion(QRect(at, QSize(corner, corner)));
        setMask(edge);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath outside;
        outside.addRect(r);
        outside = outside.subtracted(roundedPath(r, FrameLook::cardRadius));
        p.fillPath(outside, ChoiceColors::sidebarColor());
        // Half a pixel in, a line of width 1 covers whole pixels instead of straddling two; the
        // radius shrinks by the same half so that the arc stays concentric with the corner fill.
        p.strokePath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), FrameLook::cardRadius - 0.5),
                     QPen(ChoiceColors::frameColor().resolve(this), 1));
    }
};

} // namespace

PaneRoom::PaneRoom(bool card, QWidget *parent) : QWidget(parent), m_card(card)
{
    // Only a card has an edge and follows the palette choices; otherwise m_edge stays null, so its
    // later uses check it first.
    if (m_card) {
        m_edge = new CardEdge(this);
        followPaletteChoices(this);
    }
}

// Null empties the room. The former content stays a child of the room, so it can be put back
// later.
void PaneRoom::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->hide();
    m_content = content;
    if (m_content) {
        // A change of parent hides the widget and puts it on top of its siblings, hence the show()
        // and the raising of the edge below.
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->show();
    }
    if (m_edge)
        m_edge->raise();
}

void PaneRoom::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    if (m_edge) {
        m_edge->setGeometry(rect());
        m_edge->raise();
    }
}

void PaneRoom::paintEvent(QPaintEvent *)
{
    if (!m_card)
        return;
    QPainter p(this);
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

// ---- detail pane ----

DetailContent detailContent(bool composingInline, bool opensSelectedDraft, Screen screen)
{
    if (composingInline)
        return DetailContent::composer;
    // A draft about to open leaves mail's detail blank rather than showing it as a message first.
    // The flag counts only in mail: with it set, contacts still gives DetailContent::screen.
    if (screen == Screen::calendar || (screen == Screen::mail && opensSelectedDraft))
        return DetailContent::nothing;
    return DetailContent::screen;
}

DetailPane::DetailPane(FrameContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    connect(m_context.shell, &FrameShell::screenChanged, this, &DetailPane::refresh);
    connect(m_context.shell, &FrameShell::composingChanged, this, &DetailPane::refresh);
    // opensSelectedDraft() is about the selected message, so a new selection can change the answer
    // without a change of screen.
    followStore(*m_context.storeSignals, this, {StoreSignals::Property::selection}, [this] { refresh(); });
    refresh();
}

QWidget *DetailPane::current() const
{
    return m_current;
}

// Makes a view at its first use and returns the kept one after that. The QPointer turns null if
// the view is deleted elsewhere, and the next request then makes a new one. Without a factory, or
// when the factory leaves the slot empty, the result is null.
QWidget *DetailPane::view(FrameViews::Slot slot, Screen screen)
{
    // One number per slot and screen: detail (2) with contacts (1) gives 2 * 16 + 1 = 33. Keys
    // stay distinct as long as Screen has at most 16 values.
    const int key = int(slot) * 16 + int(screen);
    QPointer<QWidget> &v = m_views[key];
    if (!v && m_context.views)
        v = m_context.views->make(slot, screen, m_context, this);
    return v;
}

void DetailPane::refresh()
{
    const Screen screen = m_context.shell->screen();
    m_shown = detailContent(m_context.shell->isComposingInline(), m_context.shell->opensSelectedDraft(), screen);
    QWidget *next = nullptr;
    // Asked for under a fixed screen, so one composer view serves all screens and survives a
    // change of screen.
    if (m_shown == DetailContent::composer)
        next = view(FrameViews::Slot::composer, Screen::mail);
    else if (m_shown == DetailContent::screen)
        next = view(FrameViews::Slot::detail, screen);
    if (next == m_current)
        return;
    if (m_current)
        m_current->hide();
    m_current = next;
    if (m_current) {
        m_current->setGeometry(rect());
        m_current->show();
    }
}

void DetailPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_current)
        m_current->setGeometry(rect());
}

// ---- sidebar toggle ----

SidebarToggle::SidebarToggle(FrameContext &context, bool isHidden, bool onCard, QWidget *parent)
    : QAbstractButton(parent), m_context(context), m_isHidden(isHidden), m_onCard(onCard)
{
    setFocusPolicy(Qt::NoFocus);
    followTextScale(this);
    followPaletteChoices(this);
    // The tip names the shortcut, so a change of either setting has to rebuild it.
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts"))
            refresh();
    });
    refresh();
}

void SidebarToggle::setSidebarHidden(bool hidden)
{
    m_isHidden = hidden;
    refresh();
}

QString SidebarToggle::tipText() const
{
    QString tip = m_isHidden ? tr("Show Sidebar") : tr("Hide Sidebar");
    if (const auto shortcut = schemeShortcut(ShortcutAction::toggleSidebar, *m_context.preferences))
        tip += QStringLiteral(" (") + shortcutText(*shortcut) + QLatin1Char(')');
    return tip;
}

// On a card the grey follows this widget's own scheme; elsewhere it follows the frame, which may
// be light in a dark window.
QColor SidebarToggle::tint() const
{
    if (m_onCard) {
        const int grey = schemeOf(this) == ColorScheme::dark ? 140 : 138;
        return QColor(grey, grey, grey);
    }
    return FrameLook::frameDim();
}

void SidebarToggle::refresh()
{
    quickTip(this, tipText());
    setAccessibleName(m_isHidden ? tr("Show Sidebar") : tr("Hide Sidebar"));
    update();
}

void SidebarToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = scaled(17);
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    IconSet::paint(p, box, rawValue(HugeIcon::sidebar), tint());
}

// ---- no accounts ----

NoAccountsView::NoAccountsView(std::function<void()> addAccount, QWidget *parent) : QWidget(parent)
{
    followTextScale(this);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    // An empty widget that only reserves room in the column; paintEvent draws the icon at its
    // geometry.
    m_symbol = new QWidget(this);
    m_symbol->setFixedSize(int(scaled(44)), int(scaled(44)));
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    auto *title = new QLabel(tr("Add Your First Account"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(20, QFont::Bold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new QLabel(tr("Gmail, iCloud or any IMAP account. Your password stays in this computer's keychain."), this);
    text->setTextFormat(Qt::PlainText);
    text->setFont(kitFont(13));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A layout ignores the wrapped height of an aligned item: give it one.
    text->setFixedWidth(360);
    text->setMinimumHeight(text->heightForWidth(360));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    text->setPalette(pal);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    m_button = new PillButton(tr("Add Account…"), this, true, ControlSize::large);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, [addAccount = std::move(addAccount)] {
        if (addAccount)
            addAccount();
    });
}

void NoAccountsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconSet::paint(p, QRectF(m_symbol->geometry()), rawValue(HugeIcon::addAccount), Palette::secondaryText.resolve(this));
}

// ---- folder prompt ----

QString FolderPrompt::id() const
{
    // Folder f7 gives "rename|f7". A new folder at the top of account a1 gives "create|a1|", with
    // the last bar kept, and one under f7 gives "create|a1|f7".
    if (kind == Kind::rename)
        return QStringLiteral("rename|") + (folder ? folder->id() : QString());
    return QStringLiteral("create|") + accountID + QLatin1Char('|') + (folder ? folder->id() : QString());
}

// ---- placeholder ----

PlaceholderPane::PlaceholderPane(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    followTextScale(this);
    setAccessibleName(title);
}

void PlaceholderPane::setOnFrame(bool onFrame)
{
    m_onFrame = onFrame;
    update();
}

void PlaceholderPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kitFont(13, QFont::Medium));
    p.setPen(m_onFrame ? FrameLook::frameDim() : Palette::tertiaryText.resolve(this));
    p.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace qb
