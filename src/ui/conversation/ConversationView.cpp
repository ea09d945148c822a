/*
 * Shows one conversation as a scrolling thread of cards or as a chat, with a heading above and a
 * quick reply pinned beneath. The constructors gather the messages and end in setUp(), which
 * connects the signals and calls rebuild() for the first time. Store signals are gathered into one
 * refresh(), which compares the current messages with those shown and updates rows, heading and
 * reply. Rows are made lazily by a column, and holdNearPages() hands web views to open cards near
 * the viewport. The last of m_messages is taken as the newest, so that list has to be oldest
 * first.
 */
#include "ui/conversation/ConversationView.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/model/MailLabels.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ReadState.h"
#include "mail/text/ThreadLayout.h"
#include "ui/conversation/ConversationChat.h"
#include "ui/conversation/FitRow.h"
#include "ui/conversation/LazyColumn.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/text/MessageTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/labels/LabelChips.h"
#include "ui/reading/ChatLayout.h"
#include "ui/reading/ConversationRowSummary.h"
#include "ui/reading/LoginCodePills.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/WrappedLabel.h"
#include "ui/web/MessagePages.h"
#include "ui/kit/PlainText.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// Oldest first, with the id deciding between equal dates, so the same messages come out in the
// same order whatever order they arrived in. Two messages of 10:00 with the ids b and a become a,
// b, and b then counts as the newest.
void sortConversation(QList<MailMessage> &messages)
{
    std::stable_sort(messages.begin(), messages.end(), [](const MailMessage &a, const MailMessage &b) {
        if (a->date != b->date)
            return a->date < b->date;
        return a.id() < b.id();
    });
}

} // namespace

// A conversation the list has not cached starts with no messages here. The id is kept, so a later
// refresh() can still find it and fill the view.
ConversationView::ConversationView(const ConversationMail &mail, QString conversationID, ConversationHooks hooks,
                                   SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_conversationID(std::move(conversationID)), m_hooks(std::move(hooks)),
      m_makers(std::move(makers))
{
    if (m_mail)
        if (const auto conversation = m_mail.lists->cachedConversation(*m_conversationID))
            m_messages = conversation->messages;
    for (const MailMessage &m : std::as_const(m_messages))
        m_ids.append(m.id());
    setUp();
}

ConversationView::ConversationView(const ConversationMail &mail, const Conversation &conversation, ConversationHooks hooks,
                                   SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_conversationID(conversation.id), m_messages(conversation.messages),
      m_hooks(std::move(hooks)), m_makers(std::move(makers))
{
    sortConversation(m_messages);
    for (const MailMessage &m : std::as_const(m_messages))
        m_ids.append(m.id());
    setUp();
}

// Without a conversation id the members are fixed by m_ids: refresh() looks those ids up again and
// never adds others. One the store no longer finds, while others are still there, leaves m_ids too
// and does not come back.
ConversationView::ConversationView(const ConversationMail &mail, QList<MailMessage> messages, ConversationHooks hooks,
                                   SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_messages(std::move(messages)), m_hooks(std::move(hooks)),
      m_makers(std::move(makers))
{
    sortConversation(m_messages);
    for (const MailMessage &m : std::as_const(m_messages))
        m_ids.append(m.id());
    setUp();
}

ConversationView::~ConversationView() = default;

void ConversationView::setUp()
{
    m_reading = requiredReading(m_makers.get());
    m_holdTurn.setSingleShot(true);
    m_holdTurn.setInterval(0);
    connect(&m_holdTurn, &QTimer::timeout, this, &ConversationView::holdNearPages);
    setAutoFillBackground(true);
    setGround(this, ChoiceColors::cardColor());
    // Headings and cards carry the colours they were made in: an appearance
    // change makes them anew where the reader was.
    const auto remake = [this] {
        if (!m_column)
            return;
        const int at = m_area->verticalScrollBar()->value();
        rebuild();
        // rebuild() moves the bar to the start, or queues a jump to the end for a chat, so the old
        // position is put back a turn later, queued after that jump.
        QTimer::singleShot(0, this, [this, at] { m_area->verticalScrollBar()->setValue(at); });
    };
    followScheme(this, remake);
    // So do the message text's size (View ▸ Bigger Text and its kin).
    if (PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr)
        connect(&prefs->defaults(), &UserDefaults::valueChanged, this, [remake](const QString &key) {
            if (key == QLatin1String(MessageTextSize::kDefaultsKey))
                remake();
        });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new QScrollArea;
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    // Keys handed to the conversation scroll its column.
    setFocusProxy(m_area);
    layout->addWidget(m_area);
    m_area->installEventFilter(this);   // the button stays over it as the reply grows
    // The quick reply stays under the scrolling conversation, in its column.
    m_pinned = new QWidget;
    auto *pinnedRow = new QHBoxLayout(m_pinned);
    pinnedRow->setContentsMargins(0, 0, 0, 0);
    m_pinnedFrame = new QWidget;
    m_pinnedColumn = new QVBoxLayout(m_pinnedFrame);
    m_pinnedColumn->setContentsMargins(44, 8, 44, 12);
    m_pinnedColumn->setSpacing(0);
    pinnedRow->addWidget(m_pinnedFrame, 1);
    m_pinned->hide();
    layout->addWidget(m_pinned);
    // The button is a child of the view but in no layout, so that it can float over the messages;
    // placeBackToTop() has to move it whenever the area changes.
    m_backToTop = new QToolButton(this);
    m_backToTop->setToolTip(tr("Back to Top"));
    m_backToTop->setAccessibleName(tr("Back to Top"));
    m_backToTop->setFixedSize(36, 36);
    m_backToTop->setIcon(IconSet::pixmap(QStringLiteral("arrow-up-02"), QSizeF(15, 15), Palette::text.resolve(this),
                                         devicePixelRatioF()));
    m_backToTop->setStyleSheet(QStringLiteral("QToolButton{border:1px solid %1;border-radius:18px;background:%2}")
                                   .arg(Palette::border.resolve(this).name(),
                                        ChoiceColors::cardColor().resolve(this).name()));
    m_backToTop->hide();
    connect(m_backToTop, &QToolButton::clicked, this, [this] { m_area->verticalScrollBar()->setValue(0); });
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar *bar = m_area->verticalScrollBar();
        // Within 4 pixels of the end still counts as being at the end. A thread doesn't stick, so
        // the handler for a changed range leaves it where it is.
        m_sticksToBottom = form() == ThreadStyle::chat && value >= bar->maximum() - 4;
        // The button needs more than one viewport of scrolling and more than 600 pixels: a
        // viewport of 500 shows it past 600, one of 900 past 900.
        m_backToTop->setVisible(value > std::max(m_area->viewport()->height(), 600));
        placeBackToTop();
    });
    // The chat opens at its newest message and stays there as it grows.
    connect(m_area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // Setting the bar to max runs the handler above, where max is within the 4 pixels, so the
        // flag stays set until the reader scrolls up.
        if (m_sticksToBottom)
            m_area->verticalScrollBar()->setValue(max);
    });
    if (m_mail) {
        connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, [this] { scheduleRefresh(); });
        connect(m_mail.storeSignals, &StoreSignals::readingTickChanged, this, [this] { scheduleRefresh(); });
        // A pin is the list's, not the message's: the cards' headers follow it.
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::pins)
                fillThread();
        });
        // Labels are kept apart from the messages: the heading follows them itself.
        connect(m_mail.labels, &MailLabels::assignmentsChanged, this, [this] { replaceHeading(); });
        connect(m_mail.labels, &MailLabels::labelsChanged, this, [this] { replaceHeading(); });
        if (PreferencesStore *prefs = m_mail.preferences())
            connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
                // The settings that change how the rows or their surroundings are laid out. The
                // two about AI and suggested replies belong here because rebuild() leaves room
                // under the messages for suggestions when both are on.
                static const QSet<QString> shaping{QStringLiteral("threadStyle"), QStringLiteral("threadNewestFirst"),
                                                   QStringLiteral("threadsFullWidth"), QStringLiteral("usesAI"),
                                                   QStringLiteral("suggestsReplies")};
                if (shaping.contains(name))
                    rebuild();
            });
    }
    rebuild();
    startNewestPage();
    // The view and the ids go in as arguments, since a coroutine keeps its parameters in its own
    // frame, while a lambda's captures end with the lambda object.
    startTask([](QPointer<ConversationView> self, QStringList ids) -> QCoro::Task<void> {
        if (self)
            co_await self->loadBodies(ids);
    }(this, m_ids));
}

void ConversationView::startNewestPage()
{
    // The newest card's page is what the user waits for: the pool starts
    // laying it out now, while the cards are still being made.
    if (m_chat || m_messages.isEmpty() || !isOpen(m_messages.last().id()))
        return;
    const MailMessage &newest = m_messages.last();
    if (!newest->isBodyLoaded || !newest->html)
        return;
    // The tracker, darkening and remote content choices are all part of the key, so they are taken
    // from MessageCard's own functions instead of being worked out here a second time.
    const MeasuredMessagePage::Options o =
        MessageCard::pageOptions(m_mail, m_reading, newest, MessageCard::allowsRemoteContent(m_mail, m_reading, newest), this);
    const MessagePageKey key = MessagePages::keyFor(o.html, o.messageID, o.blocksTrackers, o.darkens, o.darkMode,
                                                    o.allowsRemoteContent);
    startTask([](QString html, MessagePageKey key) -> QCoro::Task<void> {
        co_await MessagePages::prepareAhead(html, key);
    }(o.html, key));
}

// A single message is shown as a thread whatever the setting says, and so is a conversation whose
// settings can't be reached. The setting itself is not changed by that.
ThreadStyle ConversationView::form() const
{
    if (m_messages.size() < 2)
        return ThreadStyle::thread;
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    return prefs ? prefs->threadStyle() : ThreadStyle::thread;
}

QString ConversationView::titleText() const
{
    return m_title ? m_title->text() : QString();
}

// The newest message is open unless it was folded, the others are closed unless they were
// expanded. With a, b and c untouched, only c is open; when d arrives, c falls under the other
// rule and closes unless m_expanded holds it.
bool ConversationView::isOpen(const QString &id) const
{
    if (!m_messages.isEmpty() && id == m_messages.last().id())
        return !m_folded.contains(id);
    return m_expanded.contains(id);
}

void ConversationView::toggle(const QString &id)
{
    // Each set holds only the departures from the default, so the set to change depends on whether
    // the message is the newest: folding the newest adds it to m_folded, opening an older one adds
    // it to m_expanded.
    QSet<QString> &set = (!m_messages.isEmpty() && id == m_messages.last().id()) ? m_folded : m_expanded;
    if (set.contains(id))
        set.remove(id);
    else
        set.insert(id);
    // Only this card changes: the rows stay, so the column is not laid out anew.
    const auto entry = m_entries.find(id);
    const auto message = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                      [&id](const MailMessage &m) { return m.id() == id; });
    // A chat, a message no longer shown or a row not yet known has no card to change alone, so the
    // whole thread is filled again; in a chat fillThread() does nothing.
    if (!m_column || m_chat || entry == m_entries.end() || message == m_messages.cend()) {
        fillThread();
        return;
    }
    entry->isOpen = isOpen(id);
    m_column->setItem(cardItem(*message, *entry));
    scheduleHoldNearPages();
}

void ConversationView::showInThread(const QString &id)
{
    if (!m_messages.isEmpty() && id == m_messages.last().id())
        m_folded.remove(id);
    else
        m_expanded.insert(id);
    m_shownInThread = id;
    if (m_mail && m_mail.preferences() && m_mail.preferences()->threadStyle() != ThreadStyle::thread)
        m_mail.preferences()->setThreadStyle(ThreadStyle::thread);   // rebuilds through the setting
    else
        rebuild();
    // A moment for the rows above to be made, then the card comes to the top.
    QPointer<ConversationView> self(this);
    // A second call within the 60 ms replaces the wanted id; the first timer then scrolls to the
    // later message and clears it, and the second finds nothing to do.
    QTimer::singleShot(60, this, [self] {
        if (!self || !self->m_shownInThread || !self->m_column)
            return;
        self->m_column->scrollToRow(*self->m_shownInThread);
        self->m_shownInThread.reset();
    });
}

MessageCard *ConversationView::card(const QString &id) const
{
    return (m_column && !m_chat) ? qobject_cast<MessageCard *>(m_column->widget(id)) : nullptr;
}

int ConversationView::heldPages() const
{
    int n = 0;
    if (!m_column)
        return 0;
    for (const QString &id : m_column->ids())
        if (auto *c = qobject_cast<MessageCard *>(m_column->widget(id)))
            n += c->page() ? 1 : 0;
    return n;
}

// Tries the list's cached conversation first, which also brings members that have joined, and
// falls back to looking up the known ids. Ids not found are skipped, so the result can be shorter
// than m_ids or empty.
QList<MailMessage> ConversationView::currentMessages() const
{
    QList<MailMessage> out;
    if (!m_mail)
        return m_messages;
    if (m_conversationID)
        if (const auto conversation = m_mail.lists->cachedConversation(*m_conversationID))
            return conversation->messages;
    for (const QString &id : m_ids)
        if (const MailMessage *m = m_mail.stored->find(id))
            out.append(*m);
    sortConversation(out);
    return out;
}

void ConversationView::scheduleRefresh()
{
    // Several signals in one turn lead to one refresh. The flag is cleared before refresh() runs,
    // so a signal raised during it schedules another instead of being lost.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        refresh();
    });
}

void ConversationView::refresh()
{
    const QList<MailMessage> now = currentMessages();
    // An empty answer keeps the last messages on screen, and an unchanged one avoids making
    // heading and rows again for signals about other mail.
    if (now.isEmpty() || now == m_messages)
        return;
    QStringList ids;
    for (const MailMessage &m : now)
        ids.append(m.id());
    const bool membersChanged = ids != m_ids;
    m_messages = now;
    m_ids = ids;
    if (membersChanged && (m_messages.size() < 2) != (form() == ThreadStyle::thread && m_shownForm == ThreadStyle::chat)) {
        rebuild();
    } else if (m_chat) {
        m_chat->setMessages(m_messages);
    } else {
        fillThread();
    }
    // Labels, the count and the login code follow the messages; a new
    // newest message may be the one to answer.
    replaceHeading();
    placeUnder();
    if (membersChanged)
        startTask([](QPointer<ConversationView> self, QStringList ids) -> QCoro::Task<void> {
            if (self)
                co_await self->loadBodies(ids);
        }(this, ids));
}

// Returns a new heading without placing it. m_title and m_labels point into the new one from here
// on, so the caller has to put it where the old one was and let that go.
QWidget *ConversationView::makeHeading()
{
    const double s = AppTextSize::current().scale();
    auto *heading = new QWidget;
    auto *lines = new QVBoxLayout(heading);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *trailing = new QWidget;
    trailing->setObjectName(QStringLiteral("headingTrailing"));
    auto *row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString subject = m_messages.isEmpty() ? QString() : m_messages.first()->subject;
    m_title = new WrappedLabel(subject.trimmed().isEmpty() ? tr("(No Subject)") : subject);
    m_title->setTextFormat(Qt::PlainText);
    {
        QFont f = m_title->font();
        setKitPointSize(f, 22 * s);
        f.setWeight(QFont::DemiBold);
        m_title->setFont(f);
        m_title->setStyleSheet(QStringLiteral("color:%1").arg(Palette::text.resolve(this).name()));
    }
    m_title->setToolTip(plainToolTip(subject));
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The title beside the count and the switch when it keeps 220 points,
    // else above them.
    FitRow::Look titleLook;
    titleLook.firstWidth = 220;
    lines->addWidget(new FitRow(m_title, trailing, titleLook));
    if (m_mail && !m_messages.isEmpty())
        row->addWidget(new LoginCodePillSlot(m_mail.storeSignals, m_mail.newMail, m_mail.notices, m_messages.last(), 12,
                                             false, heading), 0, Qt::AlignVCenter);
    auto *count = plainKitLabel(QString::number(m_messages.size()), 12 * s, QFont::DemiBold, Palette::secondaryText, this);
    count->setObjectName(QStringLiteral("conversationCount"));
    count->setStyleSheet(count->styleSheet() + QStringLiteral(";background:%1;border-radius:9px;padding:1px 8px")
                                                   .arg(Palette::pillFill.resolve(this).name()));
    quickTip(count, m_messages.size() == 1 ? tr("1 message") : tr("%1 messages").arg(m_messages.size()));
    row->addWidget(count, 0, Qt::AlignVCenter);
    // With fewer than two messages form() gives the thread regardless, so a switch would have no
    // effect.
    if (m_messages.size() >= 2) {
        const ThreadStyle style = form();
        // The switch as one control: its tip says which form is shown.
        auto *styleSwitch = new QWidget;
        styleSwitch->setObjectName(QStringLiteral("threadStyleSwitch"));
        styleSwitch->setAccessibleName(tr("Show as"));
        quickTip(styleSwitch, style == ThreadStyle::chat ? tr("Shown as a chat") : tr("Shown as a thread"));
        auto *segments = new QHBoxLayout(styleSwitch);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(2);
        const auto segment = [&](const char *icon, const QString &title, ThreadStyle value) {
            auto *b = new QToolButton;
            b->setCheckable(true);
            b->setChecked(style == value);
            b->setAutoRaise(true);
            b->setFixedSize(30, 24);
            b->setIcon(IconSet::pixmap(QString::fromLatin1(icon), QSizeF(14 * s, 14 * s), Palette::text.resolve(this),
                                       devicePixelRatioF()));
            b->setToolTip(plainToolTip(title));
            b->setAccessibleName(title);
            b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:6px}QToolButton:checked{background:%1}")
                                 .arg(Palette::selectedFill.resolve(this).name()));
            connect(b, &QToolButton::clicked, this, [this, value] {
                if (m_mail && m_mail.preferences())
                    m_mail.preferences()->setThreadStyle(value);
            });
            segments->addWidget(b);
        };
        segment("message-multiple-02", tr("Thread"), ThreadStyle::thread);
        segment("bubble-chat", tr("Chat"), ThreadStyle::chat);
        row->addWidget(styleSwitch, 0, Qt::AlignVCenter);
    }
    // The user's labels on any of the messages, close under the title.
    m_labels = nullptr;
    if (m_mail) {
        const QList<MailLabel> labels = ConversationRowSummary::conversationLabels(*m_mail.labels, m_messages);
        if (!labels.isEmpty()) {
            m_labels = new LabelChips(11, heading);
            m_labels->setObjectName(QStringLiteral("conversationLabels"));
            m_labels->setLabels(labels);
            lines->addSpacing(10);
            lines->addWidget(m_labels, 0, Qt::AlignLeft);
        }
    }
    return heading;
}

// Replaces everything inside the scroll area, for a change of form, width, text size or colours.
// What the reader opened or folded is kept in m_expanded and m_folded, outside the widgets, so the
// new cards come up as the old ones were.
void ConversationView::rebuild()
{
    const ThreadStyle style = form();
    m_shownForm = style;
    auto *outer = new QWidget;
    outer->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    m_frame = new QWidget;
    auto *stack = new QVBoxLayout(m_frame);
    stack->setContentsMargins(44, 30, 44, 36);
    stack->setSpacing(0);
    m_heading = makeHeading();
    stack->addWidget(m_heading);
    m_chat = nullptr;
    m_column = nullptr;
    if (style == ThreadStyle::chat) {
        stack->addSpacing(4);
        m_chat = new ConversationChat(m_mail, m_messages, [this](const QString &id) { showInThread(id); }, m_hooks,
                                      m_makers ? m_makers->contactPicture : SenderBadge::PictureSource(),
                                      AttachmentOpening::hooksOf(m_makers.get()));
        stack->addWidget(m_chat);
        // The chat's own column is taken as m_column, so the connections below serve both forms,
        // and m_chat is what tells them apart elsewhere.
        m_column = m_chat->column();
    } else {
        m_column = new LazyColumn;
        stack->addWidget(m_column);
    }
    stack->addStretch(1);
    // Room for the reply suggestions that rise from the quick reply below.
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    const bool suggestions = prefs && prefs->usesAI() && prefs->suggestsReplies();
    stack->setContentsMargins(44, 30, 44, 36 + (suggestions ? kSuggestionsRoom : 0));
    m_frame->setMaximumWidth(prefs && prefs->threadsFullWidth() ? QWIDGETSIZE_MAX : kColumnWidth);
    centre->addWidget(m_frame, 1);
    QWidget *old = m_area->takeWidget();
    m_area->setWidget(outer);
    delete old;
    if (m_chat)
        m_chat->setArea(m_area);
    else
        m_column->setArea(m_area);
    connect(m_column, &LazyColumn::viewChanged, this, [this] { holdNearPages(); });
    connect(m_column, &LazyColumn::made, this, [this] { emit rowsMade(); });
    if (!m_chat)
        fillThread();
    placeUnder();
    // The range changes again as rows get their real heights, so a chat sets the flag as well as
    // jumping to the end once; the range handler in setUp() then keeps it there.
    m_sticksToBottom = style == ThreadStyle::chat;
    if (m_sticksToBottom)
        QTimer::singleShot(0, this, [this] { m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum()); });
    else
        m_area->verticalScrollBar()->setValue(0);
}

void ConversationView::placeUnder()
{
    // The reply widget is found by its object name, so the one underConversation makes has to be
    // called underMessage to be recognised next time. It is handed back to the hook, which may
    // return the same widget; that one is left in place with what it holds.
    QWidget *previous = m_pinned->findChild<QWidget *>(QStringLiteral("underMessage"));
    QWidget *under = m_makers && m_makers->underConversation && m_mail
                         ? m_makers->underConversation(m_messages, previous)
                         : nullptr;
    if (previous && previous != under) {
        previous->hide();
        previous->deleteLater();
    }
    if (under && under != previous)
        m_pinnedColumn->addWidget(under);
    m_pinned->setVisible(under != nullptr);
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    m_pinnedFrame->setMaximumWidth(prefs && prefs->threadsFullWidth() ? QWIDGETSIZE_MAX : kColumnWidth);
}

void ConversationView::replaceHeading()
{
    if (!m_heading || !m_frame)
        return;
    QWidget *made = makeHeading();
    m_frame->layout()->replaceWidget(m_heading, made);
    m_heading->hide();
    m_heading->deleteLater();
    m_heading = made;
}

void ConversationView::fillThread()
{
    if (!m_column || m_chat)
        return;
    PreferencesStore *prefs = m_mail ? m_mail.preferences() : nullptr;
    // Newest first is only a reversed copy: m_messages itself keeps its order, since isOpen() and
    // toggle() look for the newest at its end.
    QList<MailMessage> ordered = m_messages;
    if (prefs && prefs->threadNewestFirst())
        std::reverse(ordered.begin(), ordered.end());
    QHash<QString, MailMessage> byID;
    QList<ThreadLayout::Message> shown;
    m_entries.clear();
    for (const MailMessage &m : ordered) {
        // The rows are keyed by message id, so a repeated id gives one row, the first in the order
        // shown.
        if (byID.contains(m.id()))
            continue;
        byID.insert(m.id(), m);
        shown.append({m.id(), m->date});
    }
    const QList<ThreadLayout::Row> rows = ThreadLayout::rows(shown, [this](const QString &id) { return isOpen(id); });
    const double s = AppTextSize::current().scale();
    QList<LazyColumn::Item> items;
    for (const ThreadLayout::Row &row : rows) {
        LazyColumn::Item item;
        item.id = row.id();
        if (row.isDay()) {
            const Date day = row.day();
            // The 34 pixels are the margins below, 24 above and 10 under the text, and the text
            // adds 14 at normal scale: 48 in all, or 55 at a scale of 1.5.
            item.estimatedHeight = int(34 + 14 * s);
            item.make = [this, day, s] {
                auto *heading = plainKitLabel(ChatLayout::dayTitle(day, Date::now()), 11 * s, QFont::DemiBold,
                                              Palette::secondaryText, this);
                heading->setAlignment(Qt::AlignCenter);
                heading->setContentsMargins(0, 24, 0, 10);
                return heading;
            };
        } else {
            const ThreadLayout::Entry entry = row.entry();
            const auto found = byID.constFind(entry.messageID);
            if (found == byID.constEnd())
                continue;
            m_entries.insert(entry.messageID, entry);
            item = cardItem(*found, entry);
        }
        items.append(item);
    }
    m_column->setItems(items);
    scheduleHoldNearPages();
}

LazyColumn::Item ConversationView::cardItem(const MailMessage &message, const ThreadLayout::Entry &entry)
{
    const QString newest = m_messages.isEmpty() ? QString() : m_messages.last().id();
    LazyColumn::Item item;
    item.id = entry.messageID;
    MessageCard::Flags flags{entry.isOpen, entry.messageID != newest, entry.opensGroup, entry.closesGroup};
    // Made cards take the new values (and redraw only when they differ).
    if (auto *made = qobject_cast<MessageCard *>(m_column->widget(item.id)))
        made->set(message, flags);
    // A guess at the height until the card is made. Closed it is 50; open with attachments and a
    // cached page height of 400 it is 50 + 50 + 150 + 400 = 650, and without a cached height
    // kStartHeight stands in.
    int estimate = 50;
    if (entry.isOpen)
        estimate += 50 + (message->attachments.isEmpty() ? 0 : 150)
                  + MessagePages::cachedHeight(entry.messageID).value_or(MeasuredMessagePage::kStartHeight);
    item.estimatedHeight = estimate;
    const QString id = entry.messageID;
    // The card's page waits for holdNearPages, which hands out web views
    // one per turn, the nearest first.
    item.make = [this, message, flags, id]() -> QWidget * {
        return new MessageCard(m_mail, message, flags, [this, id] { toggle(id); }, m_hooks, m_makers, false);
    };
    return item;
}

void ConversationView::scheduleHoldNearPages()
{
    // A zero timer, as the column's turns: the other timers keep their place.
    if (!m_holdTurn.isActive())
        m_holdTurn.start();
}

void ConversationView::holdNearPages()
{
    if (!m_column || m_chat || !m_area)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    const int view = m_area->viewport()->height();
    const int top = bar->value(), bottom = top + view;
    QList<std::pair<int, MessageCard *>> wanted;
    QList<MessageCard *> far;
    for (const auto &[id, rowTop] : m_column->rowTops()) {
        auto *c = qobject_cast<MessageCard *>(m_column->widget(id));
        if (!c || !c->flags().isExpanded)
            continue;
        // A card that has just been opened may not have been resized yet, so the larger of its
        // height and its hint counts.
        const QRect r(0, rowTop, c->width(), std::max(c->height(), c->sizeHint().height()));
        // Distance in pixels from the viewport, 0 when they overlap. With a view of 800 scrolled
        // to 1000 the viewport ends at 1800: a card starting at 2100 is 300 away and near enough
        // for a view (up to 400), one at 2400 is 600 away and stays as it is, one at 2700 is 900
        // away and gives its view back.
        const int distance = r.bottom() < top ? top - r.bottom() : (r.top() > bottom ? r.top() - bottom : 0);
        // Near: its web view; farther: let it go, a picture of the page
        // standing in. The gap between keeps a card at the edge from taking
        // and returning a view on every step.
        if (distance <= view / 2 && (!c->holdsPage() || c->wantsPage()))
            wanted.append({distance, c});
        else if (distance > view && c->holdsPage())
            far.append(c);
    }
    // Views go back first, so the pool can hand them out again; a web view
    // costs milliseconds to take or give, so one turn does a few and the
    // nearest card is served first.
    QElapsedTimer clock;
    clock.start();
    bool left = false;
    for (MessageCard *c : far) {
        if (clock.elapsed() >= LazyColumn::kTurnBudgetMs) {
            left = true;
            break;
        }
        c->holdPage(false);
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    bool tookOne = false;
    for (const auto &[distance, c] : wanted) {
        // The first wanted card is served even if giving views back has used up the time, so each
        // turn with wanted cards makes some progress.
        if (tookOne && clock.elapsed() >= LazyColumn::kTurnBudgetMs) {
            left = true;
            break;
        }
        c->holdPage(true);
        tookOne = true;
    }
    // The next turn measures the cards again instead of going on with these lists, since the
    // reader may have scrolled in between.
    if (left)
        scheduleHoldNearPages();
}

void ConversationView::placeBackToTop()
{
    if (!m_backToTop)
        return;
    // Over the scrolling messages, not the quick reply under them.
    const QRect area = m_area->geometry();
    m_backToTop->move(area.center().x() - m_backToTop->width() / 2, area.bottom() - m_backToTop->height() - 14);
    m_backToTop->raise();
}

bool ConversationView::eventFilter(QObject *watched, QEvent *event)
{
    // The area also shrinks when the quick reply under it grows, and the view itself gets no
    // resize event then. The event is passed on, not consumed.
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeBackToTop();
    return QWidget::eventFilter(watched, event);
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBackToTop();
}

QCoro::Task<void> ConversationView::loadBodies(QStringList ids)
{
    // The view can be deleted during a wait, so self is checked before a member is touched again,
    // and the store's parts are reached through a local copy of m_mail.
    QPointer<ConversationView> self(this);
    const ConversationMail mail = m_mail;
    if (!mail || ids.isEmpty() || ids == m_loadedFor)
        co_return;
    // Recorded before the first wait and before the order is reversed, so that a second call with
    // the same ids, oldest first as m_ids has them, returns at once.
    m_loadedFor = ids;
    // The newest first: they are the ones in view.
    std::reverse(ids.begin(), ids.end());
    for (qsizetype at = 0; at < ids.size(); at += kBodyBatch) {
        if (!self || !mail || self->m_loadedFor.size() != ids.size())
            co_return;
        // mid() stops at the end of the list, so the last batch may be smaller: 45 ids in batches
        // of 20 would go as 20, 20 and 5.
        const QStringList batch = ids.mid(at, kBodyBatch);
        m_askedBatches.append(batch);
        co_await mail.bodies->loadBodies(batch, at == 0);
    }
    // The open time is logged once the last batch is in, and marking as read and fetching list
    // headers come after it, so neither holds up the bodies.
    if (self && mail) {
        mail.list->logOpenTime(QStringLiteral("bodies ready"));
        // Reads taken locally as the conversation opened reach the server.
        co_await mail.reads->markRead(ids);
        if (self && mail)
            co_await mail.older->loadListHeaders(ids);
    }
}

} // namespace qb
