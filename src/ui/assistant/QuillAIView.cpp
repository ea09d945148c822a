// The assistant's panel: the welcome, or the transcript with its rows, and
// the input. A row is made once per item and updated in place, so streamed
// text touches its own row only.

#include "ui/assistant/QuillAIViews.h"

#include "ai/AISummaries.h"
#include "mail/model/Localized.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/BodyLoader.h"
#include "ui/kit/AIText.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/OnScreen.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace qb {

namespace {

// Builds a wrapping label in the kit's font. The format is fixed to plain text because QLabel
// otherwise guesses: a failure message that contains something like <b> would be read as markup
// instead of shown as written.
QLabel *textLabel(const QString &text, qreal size, const DynamicColor &colour, QWidget *parent,
                  QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    setInk(l, colour);
    l->setWordWrap(true);
    return l;
}

// The user's request: a bubble on the right.
class Bubble : public QLabel {
public:
    Bubble(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(kitFont(14));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setContentsMargins(16, 11, 16, 11);
        setInk(this, Palette::text);
        // A wrapped label asks for little width; a short request keeps one line.
        setMinimumWidth(std::min(QFontMetrics(font()).horizontalAdvance(text) + 34, 460));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, Palette::bubble.resolve(this));
        // The painter must be closed here, because QLabel::paintEvent opens its own on the same
        // widget to draw the text over the filled shape.
        p.end();
        QLabel::paintEvent(event);
    }
};

// Paints only the tinted rounded background of a failure row. The message and the button are child
// widgets that makeRow adds, so they draw themselves on top.
class FailureBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, withOpacity(Palette::danger(), 0.06));
    }
};

} // namespace

// The list is built on the first call and kept, so the localized texts stay those of that moment.
// refreshFlags takes first() from it, so it must not become empty.
const QStringList &QuillAIView::placeholders()
{
    static const QStringList texts{localized("Ask me anything\u2026"), localized("Summarize my day"),
                                   localized("What did I send last week?"), localized("Write an email to\u2026"),
                                   localized("Archive yesterday's newsletters"), localized("Turn on Smart Inbox")};
    return texts;
}

const QList<QuillAIInput::Starter> &QuillAIView::starters()
{
    static const QList<QuillAIInput::Starter> list{{localized("Summarize my day"), true},
                                                   {localized("What did I send last week?"), true},
                                                   {localized("Write an email to\u2026"), false},
                                                   {localized("How do I turn off notifications for one account?"), true}};
    return list;
}

// Builds both pages, the welcome and the transcript, and a single input that moves between them.
// The session may be null: the view then stays on the welcome page, and code that reaches for the
// session tests it first.
QuillAIView::QuillAIView(QuillAISession *session, AssistantMail mail, QuillAIViewHooks hooks, QWidget *parent)
    : QWidget(parent), m_session(session), m_mail(mail), m_hooks(std::move(hooks))
{
    setAcceptDrops(true);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    m_welcome = new QWidget(this);
    auto *welcome = new QVBoxLayout(m_welcome);
    welcome->setContentsMargins(40, 0, 40, 60);
    welcome->setSpacing(10);
    welcome->addStretch(1);
    auto *mark = new QLabel(m_welcome);
    mark->setTextFormat(Qt::PlainText);
    mark->setPixmap(IconSet::pixmap(QStringLiteral("ai-mail"), QSizeF(30, 30), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    mark->setAlignment(Qt::AlignCenter);
    mark->setContentsMargins(0, 0, 0, 8);
    welcome->addWidget(mark);
    auto *title = textLabel(localized("Ask me anything."), 22, Palette::text, m_welcome, QFont::Medium);
    title->setAlignment(Qt::AlignCenter);
    welcome->addWidget(title);
    auto *line = textLabel(localized("Your mail, the people in it and Quillbox: I find, sum up, write and file. Nothing is sent "
                                     "without you."),
                           13, Palette::secondaryText, m_welcome);
    line->setAlignment(Qt::AlignCenter);
    welcome->addWidget(line);
    welcome->addSpacing(18);
    // Left empty here. refreshFlags puts the one input into this layout or into m_inputHome, so
    // typed text and attachments stay in the same widget when the page changes.
    m_welcomeInputHome = new QHBoxLayout;
    welcome->addLayout(m_welcomeInputHome);
    welcome->addStretch(1);
    top->addWidget(m_welcome);

    m_conversation = new QWidget(this);
    auto *conversation = new QVBoxLayout(m_conversation);
    conversation->setContentsMargins(0, 0, 0, 0);
    conversation->setSpacing(0);
    m_scroll = new QScrollArea(m_conversation);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    // The column stops growing at 760 and the spare width goes to both sides: on a page 1000 wide,
    // 120 is left on each.
    column->setMaximumWidth(760);
    centre->addWidget(column);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(44, 24, 44, 12);
    m_column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("QuillAI"), 17, Palette::text, column, QFont::Medium));
    header->addStretch(1);
    auto *newChat = new PillButton(localized("New Chat"), column, false, ControlSize::small);
    connect(newChat, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->clear();
    });
    header->addWidget(newChat);
    header->setContentsMargins(0, 0, 0, 6);
    // The header has to stay the first entry of m_column, with the dots and the stretch after it.
    // insertRow counts on that when it places item i at layout position i + 1.
    m_column->addLayout(header);
    m_thinking = new ThinkingDots(column);
    m_column->addWidget(m_thinking, 0, Qt::AlignLeft);
    m_column->addStretch(1);
    m_scroll->setWidget(page);
    conversation->addWidget(m_scroll, 1);
    m_inputHome = new QHBoxLayout;
    m_inputHome->setContentsMargins(24, 12, 24, 16);
    conversation->addLayout(m_inputHome);
    top->addWidget(m_conversation);

    // Parented to the view itself and in no layout yet. The first refreshFlags sees that neither
    // home holds it and places it.
    m_input = new QuillAIInput(session, mail, m_hooks, placeholders(), starters(), this);
    m_input->setMaximumWidth(640);

    if (m_session) {
        connect(m_session, &QuillAISession::itemsReset, this, &QuillAIView::rebuild);
        connect(m_session, &QuillAISession::itemInserted, this, &QuillAIView::insertRow);
        connect(m_session, &QuillAISession::itemChanged, this, &QuillAIView::updateRow);
        connect(m_session, &QuillAISession::itemRemoved, this, &QuillAIView::removeRow);
        connect(m_session, &QuillAISession::runningChanged, this, &QuillAIView::refreshFlags);
    }
    // Comes last because it reaches m_thinking, m_input and both homes through insertRow and
    // refreshFlags. It also shows the items a session already holds when the view is made.
    rebuild();
}

bool QuillAIView::showsWelcome() const
{
    return !m_session || m_session->items().isEmpty();
}

// Decides from the last item alone whether the dots show during a run. A request keeps them on, an
// answer keeps them until its first visible text, and an activity hides them while it runs and
// brings them back when it is done. A failure ends them.
bool QuillAIView::showsThinking() const
{
    if (!m_session || !m_session->isRunning())
        return false;
    const auto &items = m_session->items();
    if (items.isEmpty())
        return true;
    const auto &last = items.last();
    switch (last.kind) {
    case QuillAISession::Kind::request: return true;
    case QuillAISession::Kind::answer: return last.answer.shown.isEmpty();
    case QuillAISession::Kind::activity: return !last.activity.isRunning;
    case QuillAISession::Kind::email: return true;
    case QuillAISession::Kind::deletion: return true;
    case QuillAISession::Kind::event: return true;
    case QuillAISession::Kind::failure: return false;
    }
    return false;
}

// Throws away the rows and makes them again from the session's list. The header and the dots stay,
// and deleting a row widget also takes it out of the layout.
void QuillAIView::rebuild()
{
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_order.clear();
    // insertRow calls refreshFlags while later items have no row yet; the lookup in m_rows gives
    // null for those and they are passed over until their turn.
    if (m_session)
        for (qsizetype i = 0; i < m_session->items().size(); ++i)
            insertRow(i);
    // With no session or no items, insertRow never ran, so this is the call that switches to the
    // welcome page.
    refreshFlags();
}

// Makes the empty widget for an item; fillRow puts in what can change. The text of a request or a
// failure and the file chips are set here once, so a later itemChanged doesn't alter them.
QWidget *QuillAIView::makeRow(const QuillAISession::Item &item)
{
    ++m_rowsMade;
    // The dots sit directly in the column, so their parent is the widget that rows need as theirs.
    QWidget *column = m_thinking->parentWidget();
    switch (item.kind) {
    case QuillAISession::Kind::request: {
        auto *row = new QWidget(column);
        auto *v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        // A request can consist of files alone; it then gets chips and no empty bubble.
        if (!item.text.isEmpty()) {
            auto *h = new QHBoxLayout;
            // The fixed 60 keeps a gap at the left even for a long request, and the stretch pushes
            // a short one to the right edge.
            h->addSpacing(60);
            h->addStretch(1);
            h->addWidget(new Bubble(item.text, row));
            v->addLayout(h);
        }
        if (!item.files.isEmpty()) {
            auto *chips = new QWidget(row);
            auto *flow = new FlowLayout(6, 6, chips);
            // These chips are a record of what was sent, so they get an empty remove function.
            for (const QString &name : item.files)
                flow->addWidget(new QuillAIFileChip(name, {}, chips));
            v->addWidget(chips, 0, Qt::AlignRight);
        }
        return row;
    }
    case QuillAISession::Kind::answer: {
        auto *row = new QWidget(column);
        auto *v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto *text = new QuillAIText(14, row);
        text->setContentsMargins(4, 0, 4, 0);
        v->addWidget(text);
        auto *copy = new QuillAICopyButton(row);
        v->addWidget(copy, 0, Qt::AlignLeft);
        return row;
    }
    case QuillAISession::Kind::activity: return new QuillAIActivityRow(m_mail, m_hooks, column);
    // The cards get the item's id and the session instead of the item, since fillRow calls refresh
    // on them without handing the item over.
    case QuillAISession::Kind::email: return new QuillAIEmailCard(m_session, m_mail, item.id, m_hooks, column);
    case QuillAISession::Kind::deletion: return new QuillAIDeletionCard(m_session, m_mail, item.id, column);
    case QuillAISession::Kind::event: return new QuillAIEventCard(m_session, item.id, column);
    case QuillAISession::Kind::failure: {
        auto *box = new FailureBox(column);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(14, 14, 14, 14);
        v->setSpacing(10);
        const QColor danger = Palette::danger();
        v->addWidget(textLabel(item.text, 13, DynamicColor{danger.rgba(), danger.rgba()}, box));
        auto *retry = new PillButton(localized("Try Again"), box, false, ControlSize::small);
        // fillRow finds the button by this name to show or hide it, so both places must use the
        // same string.
        retry->setObjectName(QStringLiteral("tryAgain"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_session)
                m_session->retry();
        });
        v->addWidget(retry, 0, Qt::AlignLeft);
        return box;
    }
    }
    // Reached only for a kind outside the cases above. An empty widget keeps the result non-null
    // for insertRow, which puts it in the layout.
    return new QWidget(column);
}

// Brings a row up to date with its item and its place in the list; running it again with the same
// state is harmless. It needs a session, and a row that makeRow made for the same kind, because
// the casts below are unchecked.
void QuillAIView::fillRow(QWidget *row, const QuillAISession::Item &item)
{
    const auto &items = m_session->items();
    const bool isLast = !items.isEmpty() && items.last().id == item.id;
    switch (item.kind) {
    case QuillAISession::Kind::answer: {
        auto *text = row->findChild<QuillAIText *>();
        auto *copy = row->findChild<QuillAICopyButton *>();
        text->setAnswer(item.answer.shown);
        // An answer without text yet hides its whole row, spacing included; showsThinking shows
        // the dots in its place.
        row->setVisible(!item.answer.shown.isEmpty());
        copy->setCopyText(item.answer.shown);
        // Only the answer still being written lacks the button. Earlier answers keep theirs during
        // a run, and runningChanged brings this one back through refreshFlags.
        copy->setVisible(!(m_session->isRunning() && isLast));
        break;
    }
    case QuillAISession::Kind::activity: {
        // Looks backwards for the newest activity that changed something. With activity A (a
        // change), activity B (none) and then an answer, the result is A: A's row gets true and
        // B's gets false. With no change at all, latest stays empty and equals no id.
        std::optional<QUuid> latest;
        for (qsizetype i = items.size() - 1; i >= 0 && !latest; --i)
            if (items[i].kind == QuillAISession::Kind::activity && items[i].activity.change)
                latest = items[i].id;
        static_cast<QuillAIActivityRow *>(row)->setActivity(item.activity, latest == item.id);
        break;
    }
    case QuillAISession::Kind::email: {
        // Finds the last email in the list, which need not be the last item: a card followed by an
        // answer still counts as the newest.
        std::optional<QUuid> newest;
        for (qsizetype i = items.size() - 1; i >= 0 && !newest; --i)
            if (items[i].kind == QuillAISession::Kind::email)
                newest = items[i].id;
        static_cast<QuillAIEmailCard *>(row)->refresh(newest == item.id);
        break;
    }
    case QuillAISession::Kind::deletion: static_cast<QuillAIDeletionCard *>(row)->refresh(); break;
    case QuillAISession::Kind::event: static_cast<QuillAIEventCard *>(row)->refresh(); break;
    case QuillAISession::Kind::failure:
        // Try Again is offered only on a failure that ends the list while nothing runs; a new item
        // or a new run hides it.
        if (auto *retry = row->findChild<QPushButton *>(QStringLiteral("tryAgain")))
            retry->setVisible(isLast && !m_session->isRunning());
        break;
    case QuillAISession::Kind::request: break;
    }
}

// Adds the row for an item the session already holds at this index. The row goes into m_rows and
// m_order before refreshFlags, which looks rows up by id, and m_order must keep the session's
// order for removeRow.
void QuillAIView::insertRow(qsizetype index)
{
    const auto &item = m_session->items()[index];
    QWidget *row = makeRow(item);
    m_rows.insert(item.id, row);
    m_order.insert(index, item.id);
    // After the header, in the session's order, before the thinking dots.
    m_column->insertWidget(int(index) + 1, row);
    fillRow(row, item);
    // A new item also changes the others: the first one replaces the welcome page, a second email
    // takes over as the newest card, and an older failure loses its button.
    refreshFlags();
    scrollToBottom();
}

// Fills the row of the changed item and no other, which keeps a streamed answer cheap. Inserting,
// removing and starting or stopping a run go through refreshFlags instead, which fills the others
// too.
void QuillAIView::updateRow(qsizetype index)
{
    const auto &item = m_session->items()[index];
    if (QWidget *row = m_rows.value(item.id))
        fillRow(row, item);
    // The dots depend on the last item only, so a change further up can't affect them. Scrolling
    // follows a growing answer, not a card being edited.
    if (index == m_session->items().size() - 1) {
        m_thinking->setVisible(showsThinking());
        if (item.kind == QuillAISession::Kind::answer)
            scrollToBottom();
    }
}

// Takes the id from m_order, since the session's list may no longer hold the item. An index
// outside the list is ignored, and an id without a row gives null, which delete accepts.
void QuillAIView::removeRow(qsizetype index)
{
    if (index < 0 || index >= m_order.size())
        return;
    const QUuid id = m_order.takeAt(index);
    delete m_rows.take(id);
    refreshFlags();
}

// Sets everything that depends on the session as a whole: which page shows, where the input sits,
// the starters, the dots and the flags of the rows. It may run at any time after the constructor
// has made the widgets.
void QuillAIView::refreshFlags()
{
    const bool welcome = showsWelcome();
    m_welcome->setVisible(welcome);
    m_conversation->setVisible(!welcome);
    QBoxLayout *home = welcome ? m_welcomeInputHome : m_inputHome;
    // addWidget gives the input a new parent, which hides it for a moment and costs it the
    // keyboard focus. The test limits that to a real change of page, so a refresh during a run
    // doesn't interrupt typing.
    if (m_input->parentWidget() != (welcome ? m_welcome : m_conversation) || home->indexOf(m_input) < 0) {
        home->addWidget(m_input);
        m_input->setMaximumWidth(welcome ? 640 : QWIDGETSIZE_MAX);
    }
    // The starters show only on the welcome page, with nothing in the session's input and no run
    // going on; without a session they stay hidden.
    m_input->starterGrid()->setVisible(welcome && m_session && m_session->input().isEmpty() && !m_session->isRunning());
    m_input->field()->setPlaceholderText(placeholders().first());
    m_thinking->setVisible(showsThinking());
    // There are no rows without a session, and fillRow uses it without a test.
    if (!m_session)
        return;
    // Flags that depend on the neighbours: the copy buttons, the newest
    // card, the newest change and the last failure's Try Again.
    for (const auto &item : m_session->items())
        if (item.kind != QuillAISession::Kind::request)
            if (QWidget *row = m_rows.value(item.id))
                fillRow(row, item);
}

// Waits for the event loop, because the layout hasn't yet grown for the new row or text and the
// scroll bar's maximum is still the old one. The pointer is tested again when the timer fires.
void QuillAIView::scrollToBottom()
{
    QPointer<QScrollArea> scroll = m_scroll;
    QTimer::singleShot(0, this, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

void QuillAIView::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the enter event was accepted. Any URL is enough here; dropEvent
    // picks out the local files.
    if (event->mimeData()->hasUrls()) {
        m_dropping = true;
        update();
        event->acceptProposedAction();
    }
}

void QuillAIView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropping = false;
    update();
}

void QuillAIView::dropEvent(QDropEvent *event)
{
    // A drop isn't followed by a leave event, so the frame has to be cleared here as well.
    m_dropping = false;
    update();
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    m_input->attachFiles(paths);
    event->acceptProposedAction();
}

void QuillAIView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::surface.resolve(this));
    if (m_dropping) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ChoiceColors::accentColor(), 2));
        // The pen is 2 wide and centred on the outline, so an inset of 9 draws the frame from 8 to
        // 10 inside the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 16, 16);
    }
}

// ---- summary button ----

SummaryButton::SummaryButton(AssistantMail mail, AISummaries *summaries, QWidget *parent)
    : QToolButton(parent), m_mail(mail), m_summaries(summaries)
{
    setText(localized("Summarize with AI"));
    // The bar's own tip, as every other button of the bar has.
    quickTip(this, localized("Summarize with AI"));
    setAutoRaise(true);
    setIcon(QIcon(IconSet::pixmap(QStringLiteral("ai-scan-text"), QSizeF(16, 16) * scaled(1), Palette::text.resolve(this),
                                  devicePixelRatioF())));
    // A popup window closes by itself when the user clicks outside it. As a child of the button it
    // is deleted with it.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFixedWidth(320);
    m_popover->setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(ChoiceColors::cardColor().resolve(this).name()));
    auto *v = new QVBoxLayout(m_popover);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *mark = new QLabel(m_popover);
    mark->setTextFormat(Qt::PlainText);
    mark->setPixmap(IconSet::pixmap(QStringLiteral("ai-scan-text"), QSizeF(13, 13) * scaled(1), Palette::secondaryText.resolve(this),
                                    devicePixelRatioF()));
    head->addWidget(mark);
    head->addWidget(textLabel(localized("Summary"), 12, Palette::secondaryText, m_popover, QFont::Medium));
    head->addStretch(1);
    v->addLayout(head);
    m_dots = new ThinkingDots(m_popover);
    v->addWidget(m_dots);
    m_body = textLabel({}, 13, Palette::text, m_popover);
    v->addWidget(m_body);
    m_retry = new PillButton(localized("Try Again"), m_popover, false, ControlSize::small);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_summaries)
            m_summaries->retry(messages());
        refreshPopover();
    });
    v->addWidget(m_retry, 0, Qt::AlignLeft);
    // A click toggles the popover. Opening goes through showPopover, which also starts the loading
    // and the summary.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_popover->isVisible())
            m_popover->hide();
        else
            showPopover();
    });
    // Text that arrives while the popover is open reaches it through this signal; refreshPopover
    // then reads the state again.
    if (m_summaries)
        connect(m_summaries, &AISummaries::changed, this, &SummaryButton::refreshPopover);
}

// Copies the messages for m_ids out of the store, oldest first. Ids the store doesn't know are
// left out, so the list can be shorter than m_ids or empty.
QList<MailMessage> SummaryButton::messages() const
{
    QList<MailMessage> out;
    if (!m_mail)
        return out;
    for (const QString &id : m_ids)
        if (const MailMessage *m = m_mail.stored->find(id))
            out.append(*m);
    // Stable, so messages of the same moment keep the order of m_ids: dates 10:05, 09:00 and 10:05
    // become 09:00, then the two of 10:05 as they stood.
    std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) { return a->date < b->date; });
    return out;
}

void SummaryButton::showPopover()
{
    // Filled before it is shown, so that adjustSize has set the height placedBelow works with and
    // an earlier summary is there at once.
    refreshPopover();
    // Kept on the button's screen: at the right edge of a maximised window
    // it opens leftwards, so its text (an error, say) can be read.
    m_popover->show();
    m_popover->move(placedBelow(this, m_popover->frameSize(), 0));
    // The task goes on after this function returns and may outlive the button, so it gets a
    // guarded pointer and its own copies of the mail and the ids.
    QPointer<SummaryButton> self(this);
    const AssistantMail mail = m_mail;
    const QStringList ids = m_ids;
    TaskHandle::spawn([self, mail, ids](CancellationToken) -> QCoro::Task<void> {
        if (!mail)
            co_return;
        co_await mail.bodies->loadBodies(ids, false);
        // While the bodies loaded, the button may have been deleted or the popover closed; no
        // summary is started then. messages() is read only after this point, so it takes the store
        // as it is after the load.
        if (!self || !self->m_summaries || !self->m_popover->isVisible())
            co_return;
        self->m_summaries->summarize(self->messages());
        self->refreshPopover();
    });
}

// Shows one of three states: dots while there is no summary or no text yet, the text so far, or
// the error with Try Again. An error wins over text that had already arrived.
void SummaryButton::refreshPopover()
{
    // Without the summaries object this is empty too, which counts as still waiting and shows the
    // dots.
    const auto summary = m_summaries ? m_summaries->summary(m_ids) : std::nullopt;
    const bool failed = summary && summary->error;
    m_dots->setVisible(!summary || (!failed && summary->shown.isEmpty()));
    m_body->setVisible(summary && (failed || !summary->shown.isEmpty()));
    m_body->setText(failed ? *summary->error : summary ? summary->shown : QString());
    m_body->setStyleSheet(QStringLiteral("color: %1").arg(failed ? Palette::danger().name() : Palette::text.resolve(this).name()));
    m_retry->setVisible(failed);
    // The width is fixed at 320, so longer text wraps and only the height has to follow.
    m_popover->adjustSize();
}

} // namespace qb
