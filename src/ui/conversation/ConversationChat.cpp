/*
 * Shows a conversation as chat bubbles. ConversationChat turns messages into day and bubble rows
 * through ChatLayout and gives LazyColumn one item per row, whose closure calls makeRow when the
 * widget is wanted. makeRow looks the message up in m_byID, so that map must be filled before the
 * items are set. A ChatBubble takes its text from the cache or loads it in a coroutine, painting a
 * placeholder meanwhile; showText then fills the label and fit sizes it and decides on the "Show
 * more" button.
 */
#include "ui/conversation/ConversationChat.h"
#include "platform/base/StartTask.h"
#include "ui/reading/WrappedLabel.h"

#include "settings/PreferencesStore.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/MessageTextSize.h"
#include "platform/base/Clocks.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/conversation/ConversationMarks.h"
#include "ui/conversation/LazyColumn.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MenuTitles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/SenderBadge.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace qb {

namespace {

// The side with the tail gets the wider margin. Both come off the column width, which leaves 540 -
// 19 - 13 = 508 for the text.
constexpr int kTailSide = 19, kOtherSide = 13, kColumnWidth = 540;

// Local time in the locale's short format without seconds: "HH:mm:ss" becomes "HH:mm", and a
// format that has no ":ss" stays as it is.
QString timeOfDay(Date date)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return locale.toString(date.toDateTime().toLocalTime().time(), format);
}

// The user's message text scale, or 1.0 when there are no preferences to read it from.
double textScaleOf(const ConversationMail &mail)
{
    PreferencesStore *prefs = mail.preferences();
    return prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0;
}

} // namespace

// ---------------------------------------------------------------------------

ChatBubble::ChatBubble(const ConversationMail &mail, MailMessage message, bool isMine, bool hasTail,
                       std::function<void(const QString &)> showInThread, ConversationHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_mail(mail)
    , m_message(std::move(message))
    , m_isMine(isMine)
    , m_hasTail(hasTail)
    , m_showInThread(std::move(showInThread))
    , m_hooks(std::move(hooks))
{
    // The rounded corners and the space beside the tail are not painted, so the widget must not
    // claim to cover its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto *column = new QVBoxLayout(this);
    // The tail is on the right in own bubbles and on the left in others, so the wide margin
    // changes sides with it.
    column->setContentsMargins(m_isMine ? kOtherSide : kTailSide, 8, m_isMine ? kTailSide : kOtherSide, 8);
    column->setSpacing(5);
    // Cached text is shown at once, with no placeholder and no timer. m_loadingKey stays unset on
    // this path; only loadText sets it.
    m_text = ChatLayout::cachedBubbleText(m_message);
    if (m_text) {
        showText();
    } else {
        // The placeholder: three bars under a sweeping light, one element to
        // a screen reader.
        setFixedSize(220 + 28, 3 * 9 + 2 * 8 + 24);
        setAccessibleName(tr("Loading message"));
        m_shimmer = new QTimer(this);
        // About 30 repaints a second. The timer only asks for repaints; paintEvent works out the
        // light's position from the clock.
        m_shimmer->setInterval(33);
        connect(m_shimmer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_shimmer->start();
        loadText();
    }
}

void ChatBubble::setMessage(const MailMessage &message)
{
    if (message == m_message)
        return;
    m_message = message;
    // A change that leaves the text key alone keeps the text already shown. Without text loadText
    // is called in either case, and it ignores a key it has already asked for.
    if (!m_text || ChatLayout::bubbleTextKey(message) != m_loadingKey)
        loadText();
}

// Asks for the bubble's text in the background. m_loadingKey holds the latest key asked for, which
// prevents a second request for the same text and lets a late answer be recognised.
void ChatBubble::loadText()
{
    const auto key = ChatLayout::bubbleTextKey(m_message);
    if (!key || key == m_loadingKey)
        return;
    m_loadingKey = key;
    QPointer<ChatBubble> self(this);
    // Message and key go in as parameters, so the coroutine owns copies that stay valid if
    // setMessage changes the members or the bubble is deleted while it waits.
    startTask([](QPointer<ChatBubble> self, MailMessage message, QString key) -> QCoro::Task<void> {
        const std::optional<QString> text = co_await ChatLayout::bubbleText(message);
        // A result for a key the bubble moved on from is dropped.
        if (!self || self->m_loadingKey != key || !text)
            co_return;
        self->m_text = text;
        self->showText();
    }(self, m_message, *key));
}

// Switches from placeholder to text, and runs again whenever newer text arrives. The label and the
// button are therefore made once and reused, while fonts, colours and content are set on each run.
// Needs m_text to be set.
void ChatBubble::showText()
{
    setAccessibleName(QString());
    if (m_shimmer) {
        m_shimmer->stop();
        m_shimmer->deleteLater();
        m_shimmer = nullptr;
    }
    // Undoes the placeholder's fixed size of 248 by 67, which would otherwise hold the bubble at
    // that size whatever its text.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const double s = AppTextSize::current().scale();
    const bool dark = schemeOf(this) == ColorScheme::dark;
    const QColor ink = m_isMine ? Palette::lightText.resolve(this) : Palette::text.resolve(this);
    if (!m_label) {
        m_label = new WrappedLabel(QString(), this);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // QLabel must not open links itself: linkActivated is emitted instead, and
        // ChatLayout::openLink decides what happens.
        m_label->setOpenExternalLinks(false);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        connect(m_label, &QLabel::linkActivated, this, [this](const QString &link) {
            ChatLayout::openLink(QUrl(link), window());
        });
        layout()->addWidget(m_label);
    }
    QFont f = m_label->font();
    if (m_text->isEmpty()) {
        // An empty message with attachments shows its chips alone.
        if (!m_message->attachments.isEmpty()) {
            hide();
            return;
        }
        setKitPointSize(f, 14 * s);
        f.setItalic(true);
        m_label->setFont(f);
        m_label->setTextFormat(Qt::PlainText);
        QColor faint = m_isMine ? ink : Palette::secondaryText.resolve(this);
        if (m_isMine)
            faint.setAlphaF(0.8);
        // HexArgb keeps the alpha in the colour's name; the plain name() would drop it and the
        // faded ink would come out solid.
        m_label->setStyleSheet(QStringLiteral("color:%1").arg(faint.name(QColor::HexArgb)));
        m_label->setWrappedText(tr("This message has no text."));
        fit();
        return;
    }
    // Message text follows both the app's scale and the user's message scale: with 1.0 and 1.5 the
    // size is 21 points. The notice for a message without text follows the app's scale alone.
    setKitPointSize(f, 14 * s * textScaleOf(m_mail));
    // The label may still be italic from the notice for a message without text.
    f.setItalic(false);
    m_label->setFont(f);
    // Links: the bubble's ink and underlined in own bubbles, the accent colour elsewhere.
    const QColor linkColour = m_isMine ? ink : palette().color(QPalette::Highlight);
    const QString linkStyle = m_isMine ? QStringLiteral("color:%1;text-decoration:underline").arg(linkColour.name())
                                       : QStringLiteral("color:%1;text-decoration:none").arg(linkColour.name());
    QString html = ChatLayout::linkedText(*m_text).toHtml();
    // The style is written into each anchor, since the label's own colour does not reach links in
    // rich text. The replacement relies on toHtml writing anchors exactly as "<a href=".
    html.replace(QStringLiteral("<a href="), QStringLiteral("<a style=\"%1\" href=").arg(linkStyle));
    m_label->setTextFormat(Qt::RichText);
    m_label->setStyleSheet(QStringLiteral("color:%1").arg(ink.name()));
    m_label->setWrappedText(QStringLiteral("<div style=\"line-height:120%\">%1</div>").arg(html));
    Q_UNUSED(dark);
    if (!m_more) {
        m_more = new QPushButton(this);
        m_more->setFlat(true);
        m_more->setCursor(Qt::PointingHandCursor);
        QFont mf = m_more->font();
        setKitPointSize(mf, 12 * s);
        mf.setWeight(QFont::Medium);
        m_more->setFont(mf);
        QColor c = m_isMine ? ink : Palette::secondaryText.resolve(this);
        if (m_isMine)
            c.setAlphaF(0.85);
        m_more->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;text-align:left;padding:0}")
                                  .arg(c.name(QColor::HexArgb)));
        connect(m_more, &QPushButton::clicked, this, [this] { setShowsAll(!m_showsAll); });
        layout()->addWidget(m_more);
    }
    fit();
}

// Whether text is hidden at the present width. Before the label has a width, the widest text
// width, 540 - 32 = 508, is used. The extra pixel matches the tolerance in fit.
bool ChatBubble::isCut() const
{
    if (!m_label || m_showsAll)
        return false;
    const int whole = m_label->heightForWidth(m_label->width() > 0 ? m_label->width() : kColumnWidth - 32);
    return whole > m_label->maximumHeight() + 1;
}

void ChatBubble::setShowsAll(bool on)
{
    m_showsAll = on;
    fit();
}

// Sets the label's width and height limits from its text and font, then the button. It must run
// after the label's font and content are set and after m_showsAll changes, because each of them
// changes the measured height.
void ChatBubble::fit()
{
    if (!m_label)
        return;
    const QFontMetrics metrics(m_label->font());
    // The widest the text needs, up to the column; the bubble hugs it.
    const int room = kColumnWidth - kTailSide - kOtherSide;
    const QRect natural = metrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, m_text.value_or(QString()));
    // Four pixels of slack keep rounding from wrapping a line that just fits. A natural width of
    // 300 gives 304, one of 508 stays at 508, and a very short text gets at least 24.
    const int width = std::min(room, std::max(natural.width() + 4, 24));
    m_label->setFixedWidth(width);
    // With a line spacing of 17 the limit is 12 * 17 + 4 = 208. A text 90 high keeps its 90; one
    // 400 high is held at 208 and counts as cut.
    const int limit = kLineLimit * metrics.lineSpacing() + 4;
    const int whole = m_label->heightForWidth(width);
    m_label->setMaximumHeight(m_showsAll ? QWIDGETSIZE_MAX : limit);
    m_label->setMinimumHeight(std::min(whole, m_showsAll ? whole : limit));
    const bool cut = !m_showsAll && whole > limit + 1;
    // The button does not exist yet when a notice is fitted before any real text was shown. Once
    // the text is expanded it stays visible, so that it can be folded again.
    if (m_more) {
        m_more->setVisible(cut || m_showsAll);
        m_more->setText(m_showsAll ? tr("Show less") : tr("Show more"));
    }
    updateGeometry();
    update();
}

void ChatBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

// Paints the placeholder while there is no text, else only the bubble's shape; the text is drawn
// by the child label on top.
void ChatBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = schemeOf(this) == ColorScheme::dark;
    const QColor accent = ChatBubbleShape::mineFill();
    if (!m_text) {
        const QRectF box = rect();
        QColor ground = m_isMine ? accent : Palette::pillFill.resolve(this);
        if (m_isMine)
            ground.setAlphaF(0.16);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(box, 16, 16);
        QColor bar = m_isMine ? accent : QColor::fromRgb(dark ? qRgb(52, 52, 52) : qRgb(233, 233, 233));
        if (m_isMine)
            bar.setAlphaF(0.22);
        p.setBrush(bar);
        const int widths[] = {220, 170, 96};
        // The bars start at 12, 29 and 46 and are 9 high, so the last ends at 55 and leaves 12
        // below in the placeholder's 67. Their widths are capped so that 14 stays free on both
        // sides.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(14, 12 + i * 17, std::min<qreal>(widths[i], box.width() - 28), 9), 4, 4);
        // The sweeping light, once every 1.4 s.
        const double t = double(QDateTime::currentMSecsSinceEpoch() % 1400) / 1400.0;
        // Runs from -1.2 to 1.0 box widths and the light is 0.8 wide, so it starts left of the box
        // (-1.2 to -0.4) and ends right of it (1.0 to 1.8). The jump back at the end of a round is
        // never seen. The phase comes from the clock, so several placeholders sweep in step.
        const double at = t * 2.2 - 1.2;
        QLinearGradient light(QPointF(box.width() * at, 0), QPointF(box.width() * (at + 0.8), 0));
        QColor card = ChoiceColors::cardColor().resolve(this);
        card.setAlphaF(0.55);
        QColor clear = card;
        clear.setAlphaF(0);
        light.setColorAt(0, clear);
        light.setColorAt(0.5, card);
        light.setColorAt(1, clear);
        p.setBrush(light);
        p.drawRoundedRect(box, 16, 16);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_isMine ? accent : ChatBubbleShape::otherFill(dark));
    p.drawPath(ChatBubbleShape{m_isMine, m_hasTail}.path(QRectF(rect())));
}

void ChatBubble::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (m_showInThread)
        m_showInThread(m_message.id());
}

// Builds the menu for the bubble's present state. The bubble is its parent, but that frees it only
// with the bubble, so each caller arranges an earlier deletion.
QMenu *ChatBubble::makeMenu()
{
    auto *menu = new QMenu(this);
    const QString id = m_message.id();
    // The actions hold copies of the callback and the identifier, so an open menu keeps acting on
    // the message it was opened for, even if setMessage replaces it.
    auto showInThread = m_showInThread;
    menu->addAction(tr("Show in Thread"), this, [showInThread, id] {
        if (showInThread)
            showInThread(id);
    });
    menu->addSeparator();
    // Without a compose hook the user is told through notAvailable, under the action's title; with
    // neither hook the action does nothing.
    const auto compose = [this, id](Draft::Kind kind, const QString &title) {
        if (m_hooks.compose)
            m_hooks.compose(kind, id);
        else if (m_hooks.notAvailable)
            m_hooks.notAvailable(title);
    };
    menu->addAction(tr("Reply"), this, [compose] { compose(Draft::Kind::reply, tr("Reply")); });
    menu->addAction(tr("Reply All"), this, [compose] { compose(Draft::Kind::replyAll, tr("Reply All")); });
    menu->addAction(tr("Forward"), this, [compose] { compose(Draft::Kind::forward, tr("Forward")); });
    // An own message can be sent again and a received one forwarded as original. A message that is
    // neither, or a bubble without mail, gets neither item.
    if (m_mail && m_mail.drafting->isOwnMessage(id)) {
        menu->addAction(tr("Send Again"), this, [this, id] {
            if (m_hooks.sendAgain)
                m_hooks.sendAgain(id);
            else if (m_hooks.notAvailable)
                m_hooks.notAvailable(tr("Send Again"));
        });
    } else if (m_mail && m_mail.drafting->isReceivedMessage(id)) {
        menu->addAction(tr("Forward as Original"), this, [this, id] {
            if (m_hooks.forwardAsOriginal)
                m_hooks.forwardAsOriginal(id);
            else if (m_hooks.notAvailable)
                m_hooks.notAvailable(tr("Forward as Original"));
        });
    }
    menu->addSeparator();
    const MarkToggle star = starToggle(m_mail, m_message);
    menu->addAction(star.title, this, star.toggle);
    // Offered only once there is text. What is copied is fixed when the menu is built, so text
    // arriving later does not change it.
    if (m_text && !m_text->isEmpty()) {
        menu->addSeparator();
        const QString plain = ChatLayout::linkedText(*m_text).plainText();
        menu->addAction(tr("Copy Text"), this, [plain] { QApplication::clipboard()->setText(plain); });
    }
    return menu;
}

QStringList ChatBubble::menuTitles()
{
    const std::unique_ptr<QMenu> menu(makeMenu());
    return qb::menuTitles(*menu);
}

void ChatBubble::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu();
    // popup returns at once, so the menu has to outlive this method and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------

ConversationChat::ConversationChat(const ConversationMail &mail, QList<MailMessage> messages,
                                   std::function<void(const QString &)> showInThread, ConversationHooks hooks,
                                   SenderBadge::PictureSource pictures, AttachmentOpening::Hooks opening,
                                   QWidget *parent)
    : QWidget(parent), m_mail(mail), m_showInThread(std::move(showInThread)), m_hooks(std::move(hooks)),
      m_pictures(std::move(pictures)), m_opening(std::move(opening)),
      m_column(new LazyColumn(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_column);
    setMessages(std::move(messages));
}

void ConversationChat::setArea(QScrollArea *area)
{
    m_column->setArea(area);
}

// Null when the column has no widget for that identifier, or when the row holds no bubble, as with
// a day heading.
ChatBubble *ConversationChat::bubble(const QString &messageID) const
{
    QWidget *row = m_column->widget(messageID);
    return row ? row->findChild<ChatBubble *>() : nullptr;
}

void ConversationChat::setMessages(QList<MailMessage> messages)
{
    const QList<MailMessage> before = m_messages;
    m_messages = std::move(messages);
    m_byID.clear();
    // When an identifier occurs twice, the first message is kept.
    for (const MailMessage &m : m_messages)
        if (!m_byID.contains(m.id()))
            m_byID.insert(m.id(), m);
    // Without mail the set is empty, so ChatLayout is given no address as the user's own.
    const QSet<QString> own = m_mail ? m_mail.directory->ownAddresses() : QSet<QString>();
    QList<ChatLayout::Row> rows = ChatLayout::rows(m_messages, own);
    // A changed row (its run or tail) is made anew; a changed message in
    // the same row only updates its bubble.
    QHash<QString, ChatLayout::Row> old;
    // Reads the rows of the previous call, so it has to come before m_rows is replaced below.
    for (const ChatLayout::Row &r : m_rows)
        old.insert(r.id(), r);
    QList<LazyColumn::Item> items;
    for (const ChatLayout::Row &row : rows) {
        LazyColumn::Item item;
        item.id = row.id();
        if (old.contains(item.id) && !(old.value(item.id) == row))
            item.id += QStringLiteral("#") + QString::number(qHash(row));
        // A row that opens a run is taller: its top margin is 16 instead of 6, and for other
        // senders makeRow adds a name line.
        item.estimatedHeight = row.isDay() ? 40 : (row.bubble().opensRun ? 96 : 72);
        // The row is captured by value, but makeRow looks up the message only when it runs, so a
        // row made later shows the message as it is then.
        item.make = [this, row] { return makeRow(row); };
        items.append(item);
    }
    m_rows = rows;
    m_column->setItems(items);
    // Hands bubbles that already exist their current message. Rows without a widget give null here
    // and are passed over, as makeRow will read m_byID itself.
    for (const ChatLayout::Row &row : m_rows)
        if (!row.isDay())
            if (ChatBubble *b = bubble(row.id()); b && m_byID.contains(row.id()))
                b->setMessage(*m_byID.constFind(row.id()));
}

// Builds one row's widget: a day title between two lines, or a bubble with its attachments and
// time below it. Other senders also get a badge and a name where their run opens. Null when the
// row's message is not in m_byID.
QWidget *ConversationChat::makeRow(const ChatLayout::Row &row)
{
    const double s = AppTextSize::current().scale();
    if (row.isDay()) {
        auto *heading = new QWidget;
        auto *line = new QHBoxLayout(heading);
        line->setContentsMargins(0, 22, 0, 2);
        line->setSpacing(12);
        line->addWidget(new Hairline(heading), 1, Qt::AlignVCenter);
        line->addWidget(plainKitLabel(ChatLayout::dayTitle(row.day(), Date::now()), 11 * s, QFont::Medium,
                                      Palette::tertiaryText, this));
        line->addWidget(new Hairline(heading), 1, Qt::AlignVCenter);
        return heading;
    }
    const ChatLayout::Bubble &b = row.bubble();
    const auto found = m_byID.constFind(b.messageID);
    if (found == m_byID.constEnd())
        return nullptr;
    const MailMessage message = *found;
    auto *box = new QWidget;
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, b.opensRun ? 16 : 6, 0, 0);
    line->setSpacing(8);
    if (b.isMine) {
        // At least 64 stays free on the side away from the sender, and the stretch pushes the
        // bubble to its own edge. Rows of other senders do the same on the right, at the end of
        // the line.
        line->addSpacing(64);
        line->addStretch(1);
    } else if (b.opensRun) {
        SenderBadge::Look look;
        look.scheme = schemeOf(this);
        look.pictures = m_pictures;
        auto *badge = new SenderBadgeView(message->from, 28, look);
        badge->setFixedSize(28, 28);
        badge->setToolTip(plainToolTip(message->from->email));
        line->addWidget(badge, 0, Qt::AlignTop);
    } else {
        // A blank as wide as the badge, so that a run's bubbles line up.
        auto *blank = new QWidget;
        blank->setFixedSize(28, 1);
        line->addWidget(blank, 0, Qt::AlignTop);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const Qt::Alignment side = b.isMine ? Qt::AlignRight : Qt::AlignLeft;
    if (!b.isMine && b.opensRun) {
        const MailAddress &from = message->from;
        // Falls back to the address when the sender gave no name, so the label is not blank for
        // want of one.
        auto *name = plainKitLabel(from.name.isEmpty() ? from.email : from.name, 12 * s, QFont::Medium,
                                   Palette::secondaryText, this);
        name->setToolTip(plainToolTip(from.email));
        name->setContentsMargins(4, 0, 4, 0);
        column->addWidget(name, 0, side);
    }
    // Only the bubble that closes a run gets the tail. Badge and name go by opensRun instead, so a
    // run of one message has them all.
    column->addWidget(new ChatBubble(m_mail, message, b.isMine, b.closesRun, m_showInThread, m_hooks), 0, side);
    if (!message->attachments.isEmpty())
        column->addWidget(new AttachmentStrip(m_mail, message, true, side, m_hooks.keep, m_opening), 0, side);
    // The time stands under the attachments, on the same side as the bubble.
    auto *time = plainKitLabel(timeOfDay(message->date), 11 * s, QFont::Normal, Palette::tertiaryText, this);
    time->setContentsMargins(4, 0, 4, 0);
    column->addWidget(time, 0, side);
    line->addLayout(column, 0);
    if (!b.isMine) {
        line->addStretch(1);
        line->addSpacing(64);
    }
    return box;
}

} // namespace qb
