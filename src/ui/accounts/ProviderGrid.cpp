/*
 * Builds the page that offers mail providers as a grid of hand-painted cards and passes the picked
 * one to a callback. The grid makes its cards in the order of MailProvider::allCases(), and a
 * click on a card calls `choose` with that card's provider. A card paints itself from its
 * provider, its text and its pressed, hover and focus state. The browserMicrosoft flag decides at
 * construction whether the Microsoft note is built and which footnote text is used.
 */
#include "ui/accounts/ProviderGrid.h"

#include "ui/accounts/FormParts.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qb {

namespace {

// The brand's own colour for the letter of its badge.
QColor brandColour(MailProvider provider)
{
    // `other` leaves the switch for the neutral grey below. paintEvent draws an icon for `other`
    // without asking for a colour, so the grey is a fallback for a value with no case here.
    switch (provider) {
    case MailProvider::gmail: return QColor(0xEA, 0x43, 0x35);
    case MailProvider::outlook: return QColor(0x00, 0x78, 0xD4);
    case MailProvider::icloud: return QColor(0x36, 0x93, 0xF3);
    case MailProvider::yahoo: return QColor(0x60, 0x01, 0xD2);
    case MailProvider::aol: return QColor(0x31, 0x45, 0x9B);
    case MailProvider::fastmail: return QColor(0x00, 0x67, 0xB9);
    case MailProvider::zoho: return QColor(0xE4, 0x25, 0x27);
    case MailProvider::hostedMail: return QColor(0x0F, 0x76, 0x6E);
    case MailProvider::other: break;
    }
    return QColor(0x6B, 0x72, 0x80);
}

} // namespace

ProviderCard::ProviderCard(MailProvider provider, QWidget *parent) : QAbstractButton(parent), m_provider(provider)
{
    // paintEvent reads this text back to draw the title, so the painted and the accessible name
    // agree.
    setText(provider.title());
    setAccessibleName(provider.title());
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(88);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(kitFont(13, QFont::Medium));
}

QSize ProviderCard::sizeHint() const { return QSize(120, 88); }

void ProviderCard::enterEvent(QEnterEvent *event)
{
    // The flag is what paintEvent reads for the hover ground; without update() the card would keep
    // its old look until something else repainted it.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProviderCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ProviderCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a unit of inset keeps the whole 1-unit border inside the widget: a card 120 wide is
    // outlined from 0.5 to 119.5.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ground = ChoiceColors::cardColor().resolve(this);
    // Pressed is tested before hover, since a card held down by the mouse is hovered as well.
    if (isDown())
        ground = Palette::selectedFill.resolve(this);
    else if (m_hovered)
        ground = Palette::hoverFill.resolve(this);
    p.setBrush(ground);
    // The border colour is the sole sign of keyboard focus, as this painting replaces the style's
    // own focus frame.
    p.setPen(QPen(hasFocus() ? ChoiceColors::accentColor() : Palette::border.resolve(this), 1));
    p.drawRoundedRect(card, 12, 12);

    const QFontMetricsF fm(font());
    const qreal total = 32 + 8 + fm.height();
    const qreal top = (height() - total) / 2;
    const QRectF badge(width() / 2.0 - 16, top, 32, 32);
    if (m_provider == MailProvider::other) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::pillFill.resolve(this));
        p.drawEllipse(badge);
        // The icon follows the text scale while the badge stays 32 wide; at scale 1 that leaves 7
        // on either side of the icon.
        const qreal side = 18 * AppTextSize::current().scale();
        IconSet::paint(p, QRectF(badge.center().x() - side / 2, badge.center().y() - side / 2, side, side),
                       IconSet::named("mail-01"), Palette::secondaryText.resolve(this));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(badge);
        p.setPen(QPen(Palette::border.resolve(this), 1));
        p.setBrush(Qt::NoBrush);
        // The hairline is a second ellipse, inset by half its width so that it stays within the
        // white disc.
        p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont letter = kitFont(16, QFont::Bold, false);
        p.setFont(letter);
        p.setPen(brandColour(m_provider));
        p.drawText(badge, Qt::AlignCenter, m_provider.title().left(1).toUpper());
    }
    // The badge letter changed the painter's font; the title needs the widget's own, the one `fm`
    // measured.
    p.setFont(font());
    p.setPen(Palette::text.resolve(this));
    p.drawText(QRectF(4, badge.bottom() + 8, width() - 8, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(text(), Qt::ElideRight, width() - 8));
}

ProviderGrid::ProviderGrid(bool browserMicrosoft, std::function<void(MailProvider)> choose, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int i = 0;
    for (const MailProvider provider : MailProvider::allCases()) {
        auto *card = new ProviderCard(provider, this);
        card->setObjectName(QStringLiteral("provider-") + provider.rawValue());
        // Row and column come from the running index: card 4 lands in row 1, column 1, counting
        // from 0.
        grid->addWidget(card, i / 3, i % 3);
        m_cards.append(card);
        // The lambda holds its own copies of the callback and the provider, so both outlive this
        // constructor. An empty callback makes a click do nothing.
        connect(card, &QAbstractButton::clicked, this, [choose, provider] {
            if (choose)
                choose(provider);
        });
        ++i;
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    if (!browserMicrosoft) {
        auto *box = new QWidget(this);
        auto *lines = new QVBoxLayout;
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        auto *head = new QLabel(tr("Outlook.com, Hotmail, Live and Microsoft 365"), box);
        head->setTextFormat(Qt::PlainText);
        head->setFont(kitFont(12, QFont::Medium));
        QPalette pal = head->palette();
        pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(parent ? parent : this));
        head->setPalette(pal);
        lines->addWidget(head);
        lines->addWidget(footnote(tr("This build can't sign in to Microsoft through the browser: Microsoft only allows "
                                     "its own sign-in, and this build was made without its client id."),
                                  box, 11));
        // NoteRow takes a single widget, so the two lines are gathered in a holder; setLayout
        // moves them from `box` to it.
        auto *holder = new QWidget(box);
        holder->setLayout(lines);
        auto *note = new NoteRow(NoteRow::Kind::info, holder, box, 16);
        auto *wrap = new QVBoxLayout(box);
        wrap->setContentsMargins(12, 12, 12, 12);
        wrap->addWidget(note);
        box->setObjectName(QStringLiteral("outlookNote"));
        // A plain QWidget doesn't paint its palette's Window colour unless this is on.
        box->setAutoFillBackground(true);
        QPalette ground = box->palette();
        ground.setColor(QPalette::Window, Palette::pillFill.resolve(parent ? parent : this));
        box->setPalette(ground);
        column->addWidget(box);
    }
    const QString text =
        browserMicrosoft
            ? tr("Outlook signs in with Microsoft, on Microsoft's own page. The others sign in with an app password "
                 "made in your account's security settings, not the password you sign in with; the next page shows "
                 "where to make one. Passwords and sign-ins stay in your keychain.")
            : tr("These providers sign in with an app password made in your account's security settings, not the "
                 "password you sign in with. The next page shows where to make one. Passwords stay in your keychain.");
    QLabel *foot = footnote(text, this, 11);
    foot->setObjectName(QStringLiteral("gridFootnote"));
    column->addWidget(foot);
    // Takes up spare height, so the cards and notes stay at the top.
    column->addStretch(1);
}

} // namespace qb
