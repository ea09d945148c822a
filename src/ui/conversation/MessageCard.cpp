/*
 * Shows one message as a card: a header row that toggles it and, when expanded, its recipients,
 * notices, actions and body. build() makes all the content anew, while patchHeader() swaps only
 * the header and details, so a live web page survives changes such as a star. An HTML body sits in
 * a slot whose page comes and goes with holdPage(); placePage() keeps the slot's height and, when
 * it can, a picture of the page while none is held. Requests such as a reply leave through the
 * hooks, and a hook that is not set is reported through notAvailable.
 */
#include "ui/conversation/MessageCard.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/ListState.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/MailHTML.h"
#include "mail/text/MessageDarkModes.h"
#include "mail/text/MessageFacts.h"
#include "mail/text/MessageTextSize.h"
#include "mail/text/MessageTranslation.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/conversation/ConversationMarks.h"
#include "ui/conversation/FitRow.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MenuTitles.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/reading/DetailNotices.h"
#include "mail/text/RemoteContentChoices.h"
#include "ui/kit/ElidedName.h"
#include "ui/reading/LoginCodePills.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/reading/PriorityRow.h"
#include "ui/reading/RecipientLine.h"
#include "ui/kit/SenderBadge.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/web/MessagePages.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/kit/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace qb {

namespace {

// The outline of a card or its header within a group: the corners are rounded only at the ends
// where the group opens or closes. A square end uses a radius of 0, which shrinks its curves to
// the corner point. For a 400 by 50 card that opens a group, the path starts at (12, 0), runs to
// (388, 0) and curves down to (400, 12).
QPainterPath groupShape(const QRectF &r, bool roundTop, bool roundBottom, qreal radius = 12)
{
    QPainterPath path;
    const qreal t = roundTop ? radius : 0, b = roundBottom ? radius : 0;
    path.moveTo(r.left() + t, r.top());
    path.lineTo(r.right() - t, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + t);
    path.lineTo(r.right(), r.bottom() - b);
    path.quadTo(r.right(), r.bottom(), r.right() - b, r.bottom());
    path.lineTo(r.left() + b, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - b);
    path.lineTo(r.left(), r.top() + t);
    path.quadTo(r.left(), r.top(), r.left() + t, r.top());
    path.closeSubpath();
    return path;
}

// The text colour as resolved for this widget, thinned to the given opacity, so the tints follow
// the widget's appearance.
QColor inkAt(const QWidget *w, double alpha)
{
    QColor c = Palette::text.resolve(w);
    c.setAlphaF(alpha);
    return c;
}

} // namespace

MessageCard::MessageCard(const ConversationMail &mail, MailMessage message, Flags flags, std::function<void()> toggle,
                         ConversationHooks hooks, SharedViewMakers makers, bool holdsPage, QWidget *parent)
    : QWidget(parent)
    , m_mail(mail)
    , m_message(std::move(message))
    , m_flags(flags)
    , m_toggle(std::move(toggle))
    , m_hooks(std::move(hooks))
    , m_makers(std::move(makers))
    , m_reading(requiredReading(m_makers.get()))
    , m_layout(new QVBoxLayout(this))
    , m_holdsPage(holdsPage)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // This and m_translation must be set before build(): the body asks whether remote content is
    // allowed, and both the notices and a plain text body use the translation. The translation
    // belongs to the card, not to its content, so it lives on through rebuilds.
    m_allowsRemote = m_reading.remoteContent->allows(m_message.id());
    m_translation = new MessageTranslation(m_makers ? m_makers->translation : TranslationServices{}, this);
    m_shownLook = m_reading.darkModes->effectiveMode(m_message.id());
    build();
    // The user's look for this message: the page takes it in its web view
    // and the button its new title.
    connect(m_reading.darkModes, &MessageDarkModes::chosenChanged, this, [this] {
        // The handler does not learn here which message was changed, so the card compares its own
        // mode with the one it last showed and stops when they agree.
        const MailHTML::DarkMode now = m_reading.darkModes->effectiveMode(m_message.id());
        if (now == m_shownLook)
            return;
        // Noted even when the card is collapsed and has nothing to redraw, since a later build()
        // asks for the mode afresh.
        m_shownLook = now;
        if (!m_flags.isExpanded || !m_content)
            return;
        // The live page takes new options in place, which spares it a reload through build().
        if (m_page)
            m_page->update(ownPageOptions());
        dropSnapshot();   // a picture of the former look
        patchHeader();
    });
    // Facts worked out in the background bring trackers and a list's way out.
    connect(m_reading.facts, &MessageFactsStore::arrived, this, [this] {
        // A collapsed card shows no notices; makeDetails() asks for the facts itself once the card
        // is expanded.
        if (!m_flags.isExpanded || !m_details || !m_content)
            return;
        PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
        int trackers = 0;
        // Without preferences trackers count as blocked, the same default that makeDetails() and
        // pageOptions() use. The three have to agree, or the count compared here would differ from
        // the one drawn.
        if (!prefs || prefs->blocksTrackers())
            if (const auto facts = m_reading.facts->facts(m_message.id(), m_message->isBodyLoaded, m_message->html))
                trackers = int(facts->trackers.size());
        // m_shownNotices is the pair makeDetails() last drew. Going from (0, false) to (3, false)
        // draws the details again, while a second arrival with (3, false) changes nothing and
        // leaves the header alone.
        if (std::pair(trackers, unsubscribeOption(m_message, *m_reading.facts).has_value()) != m_shownNotices)
            patchHeader();
    });
}

// Takes a newer state of the message and answers with the least work: nothing when all is equal,
// patchHeader() when the body can stay, build() otherwise. The pin is compared on its own because
// it is looked up through isPinned() and a change of it need not show in the message.
void MessageCard::set(const MailMessage &message, Flags flags)
{
    const bool pinned = isPinned(m_mail, message);
    if (message == m_message && flags == m_flags && pinned == m_pinned)
        return;
    // Read, starred, labels: the header and details are drawn again and the
    // body with its page stays. Another body or another state is built anew.
    const bool sameBody = message.id() == m_message.id() && flags == m_flags
                          && message->isBodyLoaded == m_message->isBodyLoaded && message->html == m_message->html
                          && message->body == m_message->body && message->attachments == m_message->attachments
                          && message->from->email == m_message->from->email;
    // Both comparisons have to be done before this point, as the former message and flags are lost
    // here. The sender's address counts as part of the body because the leave to load images can
    // depend on it.
    m_message = message;
    m_flags = flags;
    if (sameBody && m_content && m_header) {
        patchHeader();
        return;
    }
    build();
}

// Makes the header and details again and puts them where the old ones stood in the content's
// column. The body widget is not touched, so its page, slot and picture stay. It relies on build()
// having given m_content a QVBoxLayout.
void MessageCard::patchHeader()
{
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    const auto swap = [column](QWidget *&slot, QWidget *made) {
        if (!slot)
            return;
        // The old widget is hidden at once so that it does not overlap the new one, but deleted
        // later: this may run while a click on one of its own buttons is still being handled.
        column->replaceWidget(slot, made);
        slot->hide();
        slot->deleteLater();
        slot = made;
    };
    swap(m_header, makeHeader());
    // Details exist only in an expanded card.
    if (m_details)
        swap(m_details, makeDetails());
    update();
}

// The card's own flag is enough by itself; it was read from the choices at the start and is set by
// the Load Images button. The rest is asked anew on each call, so a sender allowed in the meantime
// counts at the next build or page update.
bool MessageCard::allowsRemoteContent() const
{
    return m_allowsRemote || allowsRemoteContent(m_mail, m_reading, m_message);
}

// Leave given for this message or for its sender's address is enough. Without preferences no
// sender is known to be allowed, so only the choice for the message can say yes.
bool MessageCard::allowsRemoteContent(const ConversationMail &mail, const ReadingServices &reading, const MailMessage &message)
{
    if (reading.remoteContent->allows(message.id()))
        return true;
    PreferencesStore *prefs = mail.preferences();
    return prefs && prefs->loadsImages(message->from->email);
}

// The page options that follow from the message, the settings and the appearance of a nearby
// widget. ownPageOptions() adds what needs a card: the painted callback, the translation and the
// keeping hook.
MeasuredMessagePage::Options MessageCard::pageOptions(const ConversationMail &mail, const ReadingServices &reading,
                                                      const MailMessage &message, bool allowsRemote, const QWidget *near)
{
    PreferencesStore *prefs = mail.preferences();
    MeasuredMessagePage::Options o;
    o.html = message->html.value_or(QString());
    // Missing preferences mean that trackers are blocked.
    o.blocksTrackers = prefs ? prefs->blocksTrackers() : true;
    o.allowsRemoteContent = allowsRemote;
    o.darkens = schemeOf(near) == ColorScheme::dark;
    o.darkMode = reading.darkModes->effectiveMode(message.id());
    o.messageID = message.id();
    // The reader's text size for messages and the application's text size multiply: 1.2 and 1.25
    // give a page scale of 1.5.
    o.textScale = (prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0) * AppTextSize::current().scale();
    return o;
}

// Drops the former content and makes it anew from m_message and m_flags. A live page goes with it
// and has to load again, which is why set() prefers patchHeader() when the body is the same.
void MessageCard::build()
{
    ++m_builds;
    if (m_content) {
        // Deleted later because the Load Images button, which lives inside this content, calls
        // build() from its own click.
        m_content->hide();
        m_content->deleteLater();
    }
    // The old page and slot still exist until the deferred delete runs, so the pointers are
    // cleared by hand. Otherwise placePage() would find the old page, take it for the present one
    // and leave the new slot empty.
    m_page = nullptr;
    m_pageSlot = nullptr;
    m_snapshot = nullptr;   // went with the former body
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = makeHeader();
    column->addWidget(m_header);
    m_details = nullptr;
    // Collapsed, the card is its header alone: no details, no body and no page slot, so holdPage()
    // then changes only its flag.
    if (m_flags.isExpanded) {
        m_details = makeDetails();
        column->addWidget(m_details);
        column->addWidget(makeBody());
    }
    m_layout->addWidget(m_content);
    if (isVisible())
        m_content->show();   // now, not in a later turn of its own
    update();
}

// Makes the row that stays visible in both states: badge, name, then the address or a snippet, the
// marks, the time and the chevron. It is returned without a parent and gets one from the column it
// is put into. It also notes in m_pinned the pin as drawn.
QWidget *MessageCard::makeHeader()
{
    const double s = AppTextSize::current().scale();
    auto *header = new QWidget;
    header->setMouseTracking(true);
    // Hovering, clicking and the context menu are handled in the card's eventFilter(), which
    // compares the watched widget with m_header. The caller therefore has to store the result
    // there.
    header->installEventFilter(this);
    header->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    header->setMinimumHeight(50);
    SenderBadge::Look look;
    look.scheme = schemeOf(this);
    if (m_makers)
        look.pictures = m_makers->contactPicture;
    row->addWidget(new SenderBadgeView(m_message->from, 24, look));
    const MailAddress &from = m_message->from;
    // The name gives way (with an ellipsis) to the time in a narrow pane.
    auto *name = new ElidedName(RecipientLine::displayName(from));
    // The name comes from the message, so it is shown as plain text: one that holds tags appears
    // as written instead of being formatted.
    name->setTextFormat(Qt::PlainText);
    {
        QFont f = name->font();
        // The size follows the application's text size: 13 at a scale of 1.2 gives 15.6.
        setKitPointSize(f, 13 * s);
        f.setWeight(m_flags.isExpanded ? QFont::DemiBold : QFont::Medium);
        name->setFont(f);
        name->setStyleSheet(QStringLiteral("color:%1").arg(Palette::text.resolve(this).name()));
    }
    name->setToolTip(plainToolTip(from.email));
    // Expanded, the name reads whole: the address pill gives way first, the
    // marks follow the pill, and the row's room beyond them stays empty.
    PriorityRow *nameRow = nullptr;
    // Puts a mark after the address pill in an expanded card and after the snippet in a collapsed
    // one. It looks at nameRow at each call, so it may be used only after the branch below has
    // chosen the row.
    const auto addMark = [&](QWidget *mark) {
        if (nameRow)
            nameRow->addWidget(mark);
        else
            row->addWidget(mark);
    };
    if (m_flags.isExpanded) {
        nameRow = new PriorityRow(10);
        nameRow->addWidget(name);
        auto *pill = new AddressPill(m_mail.storeSignals, m_mail.notices, m_mail.search, from, header);
        pill->setObjectName(QStringLiteral("addressPill"));
        nameRow->addWidget(pill);
        row->addLayout(nameRow, 1);
    } else {
        row->addWidget(name);
        auto *snippet = plainKitLabel(m_message->displaySnippet(), 13 * s, QFont::Normal, Palette::secondaryText, this);
        snippet->setMinimumWidth(10);
        // With its size hint ignored and a stretch of 1, the snippet takes the room the other
        // parts leave and can shrink to 10 pixels. A long snippet thus does not ask for a wider
        // card.
        snippet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(snippet, 1);
    }
    // Cut to whole pixels: at a scale of 1.2 the marks are 14 pixels, not 14.4.
    const int mark = int(12 * s);
    if (m_message->isFlagged) {
        auto *star = new QLabel;
        star->setPixmap(IconSet::pixmap(HugeIcon::star, QSizeF(mark, mark), QColor(0xF5, 0x9E, 0x0B), devicePixelRatioF()));
        addMark(star);
    }
    // Kept as drawn, so that set() can notice a pin that changed while the message stayed equal.
    m_pinned = isPinned(m_mail, m_message);
    if (m_pinned) {
        auto *pin = new QLabel;
        pin->setPixmap(IconSet::pixmap(HugeIcon::pin, QSizeF(mark, mark), Palette::secondaryText.resolve(this),
                                       devicePixelRatioF()));
        pin->setToolTip(tr("Pinned"));
        addMark(pin);
    }
    // Without a store, or when the folder is not found, the message is not treated as a draft.
    const auto folder = m_mail ? m_mail.directory->folder(m_message->folderID) : std::nullopt;
    const bool isDraft = folder && folder->role == MailFolder::Role::drafts;
    if (isDraft)
        addMark(new DraftMark(11));
    if (!m_flags.isExpanded)
        row->addSpacing(8);
    if (m_flags.isExpanded && isDraft) {
        auto *edit = new PillButton(tr("Continue Editing"), header, false, ControlSize::small);
        edit->setObjectName(QStringLiteral("continueEditing"));
        connect(edit, &QPushButton::clicked, this, [this] {
            // The id is read when the button is clicked, so it is that of the message the card
            // holds then. With neither hook set the click does nothing.
            const QString id = m_message.id();
            if (m_hooks.continueEditing)
                m_hooks.continueEditing(id);
            else if (m_hooks.notAvailable)
                m_hooks.notAvailable(tr("Continue Editing"));
        });
        row->addWidget(edit);
    }
    // The newest message's code is in the conversation's heading instead.
    if (m_flags.isExpanded && m_flags.showsLoginCode && m_mail)
        row->addWidget(
            new LoginCodePillSlot(m_mail.storeSignals, m_mail.newMail, m_mail.notices, m_message, 11, false, header));
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // A short format such as "HH:mm:ss" becomes "HH:mm"; one without that part stays as it is.
    format.remove(QStringLiteral(":ss"));
    // The date is turned to local time first, so the card shows the reader's hour and not the
    // sender's.
    row->addWidget(plainKitLabel(locale.toString(m_message->date.toDateTime().toLocalTime().time(), format), 12 * s,
                                 QFont::Normal, Palette::tertiaryText, this));
    auto *chevron = new QToolButton;
    chevron->setAutoRaise(true);
    chevron->setFixedSize(22, 26);
    const int side = int(13 * s);
    chevron->setIcon(IconSet::pixmap(m_flags.isExpanded ? HugeIcon::chevronUp : HugeIcon::chevronDown,
                                     QSizeF(side, side), Palette::secondaryText.resolve(this), devicePixelRatioF()));
    chevron->setToolTip(m_flags.isExpanded ? tr("Collapse") : tr("Expand"));
    chevron->setAccessibleName(chevron->toolTip());
    chevron->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent}"));
    // The button accepts its own mouse events, so they do not reach the header's release handling
    // and one click toggles the card once.
    connect(chevron, &QToolButton::clicked, this, [this] {
        if (m_toggle)
            m_toggle();
    });
    row->addWidget(chevron);
    return header;
}

// Makes the part between the header and the body of an expanded card. It writes m_shownNotices as
// it goes, the state that the handler of arriving facts compares with, so each call sets a new
// baseline.
QWidget *MessageCard::makeDetails()
{
    const double s = AppTextSize::current().scale();
    auto *box = new QWidget;
    auto *outer = new QVBoxLayout(box);
    // The left inset lines the recipients up with the sender's name: the header's margin of 14,
    // then 34 for the badge of 24 and the spacing of 10 after it.
    outer->setContentsMargins(14 + 34, 0, 14, 10);
    // The recipients, and beside them (or under them when the card is
    // narrow) the notices and the actions.
    auto *recipients = new QWidget;
    auto *lines = new QVBoxLayout(recipients);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    //: The label before the addresses a message went to.
    if (!m_message->to.isEmpty())
        lines->addWidget(new RecipientLine(m_mail.storeSignals, m_mail.notices, tr("To"), m_message->to, recipients));
    if (!m_message->cc.isEmpty())
        lines->addWidget(new RecipientLine(m_mail.storeSignals, m_mail.notices, tr("Cc"), m_message->cc, recipients));
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The trackers kept out and the way to leave the list, beside the actions.
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    // Stays empty while blocking is switched off and while no facts are there yet. In the second
    // case the constructor's handler draws the details again once they arrive.
    QList<TrackerShield::Blocked> trackers;
    if (!prefs || prefs->blocksTrackers())
        if (const auto facts = m_reading.facts->facts(m_message.id(), m_message->isBodyLoaded, m_message->html))
            trackers = facts->trackers;
    // Noted from the same values the notices get below, so that the comparison on arrival speaks
    // of what is really on the card.
    m_shownNotices = {int(trackers.size()), unsubscribeOption(m_message, *m_reading.facts).has_value()};
    auto *notices = new MessageNotices(m_mail.storeSignals, m_mail.unsubscribes, m_mail.directory, m_message, trackers,
                                       unsubscribeOption(m_message, *m_reading.facts), m_translation);
    notices->setObjectName(QStringLiteral("cardNotices"));
    // Not shown before it has a parent, which would make it a window.
    if (notices->isEmpty())
        notices->hide();
    // A failed translation brings its note into a row that had nothing to say.
    connect(m_translation, &MessageTranslation::phaseChanged, notices,
            [notices] { notices->setVisible(!notices->isEmpty()); });
    row->addWidget(notices, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    // The action row: reply, reply all, forward and the star.
    const auto button = [&](HugeIcon icon, const QString &title, std::function<void()> action) {
        auto *b = new QToolButton;
        b->setAutoRaise(true);
        b->setFixedSize(26, 26);
        // The icon grows with the text size while the button stays 26 pixels square: at a scale of
        // 1.5 the icon is 21 pixels.
        const int side = int(14 * s);
        b->setIcon(IconSet::pixmap(icon, QSizeF(side, side), Palette::secondaryText.resolve(this), devicePixelRatioF()));
        b->setIconSize(QSize(side, side));
        b->setToolTip(plainToolTip(title));
        b->setAccessibleName(title);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent}"));
        connect(b, &QToolButton::clicked, this, std::move(action));
        row->addWidget(b, 0, Qt::AlignVCenter);
    };
    // The tips name the shortcut where the user's scheme binds one.
    const auto suffix = [prefs](ShortcutAction action) {
        if (prefs)
            if (const auto sequence = menuKeySequence(action, *prefs))
                return QStringLiteral(" (%1)").arg(sequence->toString(QKeySequence::NativeText));
        // Without preferences or a bound key the tip is the bare title.
        return QString();
    };
    button(HugeIcon::reply, tr("Reply") + suffix(ShortcutAction::reply),
           [this] { compose(Draft::Kind::reply, tr("Reply")); });
    button(HugeIcon::replyAll, tr("Reply All") + suffix(ShortcutAction::replyAll),
           [this] { compose(Draft::Kind::replyAll, tr("Reply All")); });
    button(HugeIcon::forward, tr("Forward") + suffix(ShortcutAction::forward),
           [this] { compose(Draft::Kind::forward, tr("Forward")); });
    // The title and the action are fixed for the star as it is now. A changed star comes in
    // through set(), which makes this button again with the opposite wording and action.
    const MarkToggle star = starToggle(m_mail, m_message);
    button(HugeIcon::star, star.title, star.toggle);
    const QString id = m_message.id();
    // In dark appearance an HTML message can be shown on its light ground.
    if (MessageLookButton::isShown(schemeOf(this) == ColorScheme::dark, m_message->html.has_value())) {
        const MailHTML::DarkMode current = m_reading.darkModes->effectiveMode(id);
        auto *look = new QToolButton;
        look->setObjectName(QStringLiteral("lookButton"));
        look->setAutoRaise(true);
        look->setFixedSize(26, 26);
        const int side = int(14 * s);
        look->setIcon(IconSet::pixmap(MessageLookButton::iconName(current), QSizeF(side, side),
                                      Palette::secondaryText.resolve(this), devicePixelRatioF()));
        look->setIconSize(QSize(side, side));
        look->setToolTip(plainToolTip(MessageLookButton::title(current)));
        look->setAccessibleName(MessageLookButton::title(current));
        look->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent}"));
        // The click goes to the stored choice alone. The page, the picture and this button follow
        // through the constructor's chosenChanged handler. The id is copied, so the button keeps
        // to the message it was made for.
        connect(look, &QToolButton::clicked, this, [modes = m_reading.darkModes, id] { MessageLookButton::press(*modes, id); });
        row->addWidget(look, 0, Qt::AlignVCenter);
    }
    FitRow::Look fit;
    fit.besideSpacing = 12;
    fit.belowSpacing = 8;
    fit.beside = Qt::AlignVCenter;
    // No firstWidth is set, so the recipients' size hint plus 12 and the strip's size hint decide
    // when the actions move below.
    outer->addWidget(new FitRow(recipients, strip, fit));
    return box;
}

// Passes the request to the application with the id of the message. Without a compose hook,
// notAvailable receives the title, and with neither of them nothing happens. The action row and
// the context menu both come through here.
void MessageCard::compose(Draft::Kind kind, const QString &title)
{
    if (m_hooks.compose)
        m_hooks.compose(kind, m_message.id());
    else if (m_hooks.notAvailable)
        m_hooks.notAvailable(title);
}

// Stacks the body from top to bottom: the waiting notice, the attachments and the invitation where
// they apply, and then one of four endings: a spinner while loading, the web page, the plain text,
// or a note that there is no text. HTML wins over plain text whenever it is present.
QWidget *MessageCard::makeBody()
{
    const double s = AppTextSize::current().scale();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 6, 14, 14);
    column->setSpacing(12);
    // Only the user's own messages wait for replies; the notice follows the
    // store's follow-ups and hides itself while there is none.
    if (m_mail && m_makers && m_makers->waitingNotice && m_mail.drafting->isOwnMessage(m_message.id()))
        if (QWidget *waiting = m_makers->waitingNotice(m_message.id())) {
            waiting->setObjectName(QStringLiteral("waitingNotice"));
            column->addWidget(waiting);
        }
    if (!m_message->attachments.isEmpty())
        column->addWidget(new AttachmentStrip(m_mail, m_message, false, Qt::AlignLeft, m_hooks.keep,
                                              AttachmentOpening::hooksOf(m_makers.get())));
    if (CardInvitation::applies(m_message))
        if (QWidget *invitation = CardInvitation::make(m_mail, m_message, m_makers.get()))
            column->addWidget(invitation);
    // When the body arrives, isBodyLoaded differs and set() builds the card anew, which takes the
    // spinner away. Attachments and an invitation above it can already show in the meantime.
    if (!m_message->isBodyLoaded) {
        auto *spinner = new Spinner;
        spinner->setMinimumHeight(60);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        return box;
    }
    if (m_message->html) {
        // The notice needs both conditions: remote content is not allowed, and the HTML would
        // really load some. A message without remote parts gets no button.
        if (!allowsRemoteContent() && MailHTML::loadsRemoteContent(*m_message->html)) {
            auto *notice = new QHBoxLayout;
            notice->addWidget(plainKitLabel(tr("Remote images are hidden."), 12 * s, QFont::Normal, Palette::secondaryText, this));
            auto *load = new PillButton(tr("Load Images"), box, false, ControlSize::small);
            connect(load, &QPushButton::clicked, this, [this] {
                // Set before build(), which reads it through allowsRemoteContent(). It also makes
                // the button work for this card when there are no preferences to remember the
                // sender in.
                m_allowsRemote = true;
                if (m_mail && m_mail.preferences())
                    m_mail.preferences()->addImageSender(m_message->from->email);
                // Makes the page again with remote content allowed and leaves the notice out.
                build();
            });
            notice->addWidget(load);
            notice->addStretch(1);
            column->addLayout(notice);
        }
        // The slot holds the page's place in the column. It stays while pages come and go, carries
        // the height in between and is the parent of the picture, so it must exist before
        // placePage() is called.
        m_pageSlot = new QWidget(box);
        auto *slotLayout = new QVBoxLayout(m_pageSlot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_pageSlot);
        placePage();
        return box;
    }
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    const double textScale = prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0;
    // Text made only of spaces and line breaks counts as none and leads to the offer to load
    // again.
    if (!m_message->body.trimmed().isEmpty()) {
        // The translation reads and replaces this text; its result shows
        // here until the user asks for the original.
        m_translation->connectText(m_message->body);
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("plainBody"));
        auto *inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, 0, 0, 0);
        const double size = 15 * textScale;
        // The function below is copied into the connection, so the view it last made is kept in
        // shared storage that all copies see. The inner QPointer turns null if the view is deleted
        // in some other way, such as with its holder.
        auto shown = std::make_shared<QPointer<QWidget>>();
        const auto show = [this, inside, size, shown] {
            if (*shown) {
                (*shown)->hide();
                (*shown)->deleteLater();
            }
            // The translated text if there is one, else the original. Returning to the original
            // therefore takes no separate path.
            auto *view = new PlainTextBodyView(m_translation->plainText().value_or(m_message->body), size);
            view->keeps = keepingOf(m_hooks.keep, m_message.id());
            *shown = view;
            inside->addWidget(view);
        };
        show();
        // The holder is the connection's context because the translation outlives a body: once a
        // rebuild deletes the holder, the connection ends and no later change reaches the layout
        // that went with it.
        connect(m_translation, &MessageTranslation::plainTextChanged, holder, show);
        column->addWidget(holder);
        return box;
    }
    // A loaded message with no text, and a way to fetch it again.
    auto *empty = new QHBoxLayout;
    empty->setSpacing(12);
    empty->addWidget(plainKitLabel(tr("This message has no text."), 15 * s, QFont::Normal, Palette::secondaryText, this));
    auto *again = new PillButton(tr("Load Again"), box, false, ControlSize::small);
    const ConversationMail mail = m_mail;
    const QString id = m_message.id();
    // The task gets the mail handle and the id as arguments by value, and the coroutine keeps its
    // own copies of those. It does not use the card, which may be rebuilt or gone before the
    // loading ends. Captures would live in the temporary lambda instead and could be lost at the
    // first suspension.
    connect(again, &QPushButton::clicked, this, [mail, id] {
        if (mail)
            startTask([](ConversationMail mail, QString id) -> QCoro::Task<void> {
                if (!mail)
                        co_return;
                    const QStringList ids{id};
                    co_await mail.bodies->loadBodies(ids, true);
            }(mail, id));
    });
    empty->addWidget(again);
    empty->addStretch(1);
    column->addLayout(empty);
    return box;
}

// Brings the slot in line with m_holdsPage: it either makes a live page or trades the present one
// for a fixed height and, if possible, a picture. makeBody() calls it for a new slot and
// holdPage() after a change. Without a slot or HTML there is nothing to place.
void MessageCard::placePage()
{
    if (!m_pageSlot || !m_message->html)
        return;
    if (!m_holdsPage) {
        // The card keeps its height and a picture of its painted page; the
        // web view goes back to the pool.
        const int height = m_page ? m_page->pageHeight()
                                  : MessagePages::cachedHeight(m_message.id()).value_or(MeasuredMessagePage::kStartHeight);
        // A page painted a moment ago may not have its last frame yet.
        QPixmap picture;
        // The picture is taken only from a page that has painted, has a size and reported its
        // painting at least kSnapshotSettleMs ago. isValid() is asked first because the elapsed
        // time of a timer that was not started means nothing.
        if (m_page && m_page->host() && m_page->host()->isPainted() && m_page->width() > 0 && m_page->height() > 0
            && m_paintedAt.isValid() && m_paintedAt.elapsed() >= kSnapshotSettleMs)
            picture = m_page->grab();
        // The time belongs to the page that goes now; the next page has to report its own painting
        // before a picture of it may be taken.
        m_paintedAt.invalidate();
        // The page has to be deleted after its height and picture were taken. Deleting is harmless
        // when there was none, as for a new card that starts without a page.
        delete m_page.data();
        // Holds the place with the page's own height, else the one cached for this message, else
        // kStartHeight. Without it the slot would collapse and the rows below would jump.
        m_pageSlot->setFixedHeight(height);
        // When no new picture could be taken, one still lying over the slot stays, for example if
        // the page was let go before it had painted.
        if (!picture.isNull())
            showSnapshot(picture);
        return;
    }
    if (m_page)
        return;
    // Undoes setFixedHeight(), which sets both limits; otherwise the new page would be pressed
    // into the height of the old one.
    m_pageSlot->setMinimumHeight(0);
    m_pageSlot->setMaximumHeight(QWIDGETSIZE_MAX);
    m_page = new MeasuredMessagePage(ownPageOptions(), m_pageSlot);
    m_pageSlot->layout()->addWidget(m_page);
    // The picture stays over the new page until that has painted.
    if (m_snapshot)
        m_snapshot->raise();
}

// Lays the picture over the slot without adding it to the layout, so it can cover the live page
// later without taking room of its own. A former picture is removed first, so there is one at
// most.
void MessageCard::showSnapshot(const QPixmap &picture)
{
    dropSnapshot();
    auto *shot = new QLabel(m_pageSlot);
    shot->setTextFormat(Qt::PlainText);
    shot->setObjectName(QStringLiteral("pageSnapshot"));
    // Clicks go through the picture to what lies below it, so the returning page can be used while
    // it is still covered.
    shot->setAttribute(Qt::WA_TransparentForMouseEvents);
    shot->setPixmap(picture);
    // The size is counted in layout pixels: a picture of 1600 by 800 at a device pixel ratio of 2
    // covers 800 by 400.
    shot->setGeometry(QRect(QPoint(0, 0), picture.deviceIndependentSize().toSize()));
    shot->show();
    m_snapshot = shot;
}

// May be called with no picture there, since deleting null does nothing.
void MessageCard::dropSnapshot()
{
    delete m_snapshot.data();
}

// Runs each time the page reports that it has painted. It restarts the time placePage() waits on
// before taking a picture, and begins the removal of the one lying over the page.
void MessageCard::pagePainted()
{
    m_paintedAt.start();
    if (!m_snapshot)
        return;
    // A frame for the live page to reach the screen, then the picture goes.
    QPointer<QWidget> shot = m_snapshot;
    // Things may have changed when the timer fires. The picture goes only if it is still the same
    // one and a live page lies under it; if the page was let go in the meantime, the picture is
    // all there is to see.
    QTimer::singleShot(kSnapshotOverlapMs, this, [this, shot] {
        if (shot && shot == m_snapshot && m_page)
            dropSnapshot();
    });
}

// A change of height alone keeps the picture, so a card that grows or shrinks at the same width
// still shows it.
void MessageCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A picture taken at another width would show the page wrongly.
    if (event->oldSize().width() != event->size().width())
        dropSnapshot();
}

// The options for this card's own page, used when the page is made and again when its look
// changes, so both carry the same callbacks.
MeasuredMessagePage::Options MessageCard::ownPageOptions() const
{
    MeasuredMessagePage::Options o = pageOptions(m_mail, m_reading, m_message, allowsRemoteContent(), this);
    const ConversationMail mail = m_mail;
    // The callback may come when the card is already gone, so it holds a guarded pointer and tests
    // it. The cast is needed because this method is const while pagePainted() changes the card.
    QPointer<MessageCard> self(const_cast<MessageCard *>(this));
    o.painted = [mail, self] {
        if (mail)
            mail.list->logOpenTime(QStringLiteral("html painted"));
        if (self)
            self->pagePainted();
    };
    o.translation = m_translation;
    o.keeps = keepingOf(m_hooks.keep, m_message.id());
    return o;
}

// Tells the card whether it may keep a live web page. While it is collapsed, still loading or
// without HTML only the flag changes, and placePage() heeds it once a slot is made.
void MessageCard::holdPage(bool holds)
{
    if (holds == m_holdsPage)
        return;
    m_holdsPage = holds;
    placePage();
}

bool MessageCard::eventFilter(QObject *watched, QEvent *event)
{
    // After patchHeader() this is the new header, so events still coming from the replaced one are
    // passed on without effect.
    if (watched == m_header) {
        switch (event->type()) {
        // The hover tint is drawn by the card in paintEvent(), so the flag alone would show
        // nothing without update().
        case QEvent::Enter: m_hovered = true; update(); break;
        case QEvent::Leave: m_hovered = false; update(); break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_toggle) {
                m_toggle();
                // The event ends here because the toggle may already have replaced the header it
                // was meant for.
                return true;
            }
            break;
        case QEvent::ContextMenu: {
            QMenu *menu = makeMenu();
            // popup() returns at once, so the menu has to delete itself on closing; as a child of
            // the card it would otherwise stay until the card goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Makes a new menu on each call, so the star and pin entries fit the present state. The caller
// sees to its end: the context menu deletes itself on closing, and menuTitles() and runMenuItem()
// delete theirs.
QMenu *MessageCard::makeMenu()
{
    auto *menu = new QMenu(this);
    const QString id = m_message.id();
    menu->addAction(tr("Reply"), this, [this] { compose(Draft::Kind::reply, tr("Reply")); });
    menu->addAction(tr("Reply All"), this, [this] { compose(Draft::Kind::replyAll, tr("Reply All")); });
    menu->addAction(tr("Forward"), this, [this] { compose(Draft::Kind::forward, tr("Forward")); });
    // Calls the hook with the id of the message held at that moment, or names the entry to
    // notAvailable when the hook is not set. The entries are thus offered whether or not the
    // application provides the hook behind them.
    const auto hook = [this](const std::function<void(const QString &)> &f, const QString &title) {
        const QString id = m_message.id();
        if (f)
            f(id);
        else if (m_hooks.notAvailable)
            m_hooks.notAvailable(title);
    };
    // An own message can be sent again and a received one forwarded as it came. A message that is
    // neither, or a card without a store, gets no such entry.
    if (m_mail && m_mail.drafting->isOwnMessage(id))
        menu->addAction(tr("Send Again"), this, [this, hook] { hook(m_hooks.sendAgain, tr("Send Again")); });
    else if (m_mail && m_mail.drafting->isReceivedMessage(id))
        menu->addAction(tr("Forward as Original"), this,
                        [this, hook] { hook(m_hooks.forwardAsOriginal, tr("Forward as Original")); });
    menu->addAction(tr("Add to Reminders"), this, [this, hook] { hook(m_hooks.addReminder, tr("Add to Reminders")); });
    menu->addAction(tr("Add to Calendar…"), this, [this, hook] { hook(m_hooks.addToCalendar, tr("Add to Calendar…")); });
    menu->addAction(tr("Copy Link to Message"), this,
                    [this, hook] { hook(m_hooks.copyLink, tr("Copy Link to Message")); });
    menu->addAction(tr("Print This Message…"), this, [this, hook] { hook(m_hooks.print, tr("Print This Message…")); });
    menu->addSeparator();
    for (const MarkToggle &t : {starToggle(m_mail, m_message), pinToggle(m_mail, m_message)})
        menu->addAction(t.title, this, t.toggle);
    menu->addSeparator();
    const ConversationMail mail = m_mail;
    // As with Load Again, the task works on its own copies of the handle and the id, since the
    // card may disappear before the deletion is done.
    menu->addAction(tr("Delete This Message"), this, [mail, id] {
        if (mail)
            startTask([](ConversationMail mail, QString id) -> QCoro::Task<void> {
                if (!mail)
                        co_return;
                    const QStringList ids{id};
                    co_await mail.actions->perform(MessageAction::delete_, ids);
            }(mail, id));
    });
    return menu;
}

QStringList MessageCard::menuTitles()
{
    const std::unique_ptr<QMenu> menu(makeMenu());
    // The namespace has to be named, because inside the class menuTitles means this method, which
    // takes no menu.
    return qb::menuTitles(*menu);
}

// Triggers the first entry whose text equals the title and tells whether there was one. The text
// compared is the translated one shown in the menu, and separators are passed over.
bool MessageCard::runMenuItem(const QString &title)
{
    QMenu *menu = makeMenu();
    bool ran = false;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->text() == title) {
            a->trigger();
            ran = true;
            break;
        }
    // trigger() runs the entry's handler before it returns, so the menu is no longer needed here.
    delete menu;
    return ran;
}

// Paints the card's ground beneath its child widgets: a faint tint in the group's shape, a second
// one over a hovered header, and a line at the top.
void MessageCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = QRectF(rect());
    p.setBrush(inkAt(this, 0.04));
    p.drawPath(groupShape(r, m_flags.opensGroup, m_flags.closesGroup));
    // The tint is laid over the one already there, so two layers of 0.04 cover about 0.078 in all.
    if (m_hovered && m_header) {
        p.setBrush(inkAt(this, 0.04));
        // The header ends at the card's lower edge only when collapsed; expanded, its bottom
        // corners stay square because the details follow.
        p.drawPath(groupShape(QRectF(m_header->geometry()), m_flags.opensGroup,
                              m_flags.closesGroup && !m_flags.isExpanded));
    }
    // One pixel parts the card from the one above; the first of a group has none above it and
    // keeps its rounded top clear.
    if (!m_flags.opensGroup) {
        p.setBrush(inkAt(this, 0.07));
        p.drawRect(QRectF(0, 0, r.width(), 1));
    }
}

} // namespace qb

namespace qb {
// Null while no live page is held, even if a picture of one is showing.
MeasuredMessagePage *MessageCard::page() const { return m_page; }
// True for an expanded HTML message whose slot stands without a live page; false when collapsed,
// still loading or plain text, where a page would have no place.
bool MessageCard::wantsPage() const { return m_pageSlot && !m_page; }
} // namespace qb
