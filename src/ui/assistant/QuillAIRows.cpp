// The activity row of a tool call and the drafted-email card.

#include "mail/store/StoredMessages.h"
#include "ui/kit/FormChoice.h"
#include "ui/assistant/QuillAIViews.h"

#include "ui/compose/recipients/RecipientField.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Async.h"
#include "platform/base/Text.h"
#include "ui/kit/FlowLayout.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/UndoStack.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/PlainText.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <cmath>

namespace qb {

namespace {

// Draws a chat item of an assistant session as a widget: a tool call's row, a drafted email, a
// proposed event or a deletion to confirm. The cards keep only the session and an item id, look
// the item up again on each refresh, and send clicks and edits back to the session. The email and
// deletion cards tear down and rebuild their widgets when the state they last drew no longer
// matches, while the row and the event card update theirs in place. Sending an email runs from a
// check through a question to the send queue, with a watcher that outlives the card.
QLabel *label(const QString &text, qreal size, DynamicColor colour, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel(text, parent);
    // QLabel's default format guesses at rich text, so markup in a subject or in the model's words
    // would be rendered. Plain text shows it as the characters it is.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    // The colour is resolved once, against the parent, and written into the style sheet as a fixed
    // value. A label that should follow a later palette change has to be built again.
    l->setStyleSheet(QStringLiteral("color: %1").arg(colour.resolve(parent).name()));
    return l;
}

// A row's words on one line where it has room, wrapped where it hasn't: a
// plain wrapping label asks for a narrow column even in a wide row.
class OneLineFirstLabel : public QLabel {
public:
    explicit OneLineFirstLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // Wrapping stays on although the size hint asks for one line: it is what lets the text run
        // on to more lines when the layout gives less width than that.
        setWordWrap(true);
    }
    // Asks for the width of the whole text on one line, its margins and one spare pixel, and then
    // for the height the text needs at that width. The base class's hint would pick a narrower,
    // wrapped shape.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 1;
        return {width, heightForWidth(width)};
    }
};

// A found message's row: "sender — subject" on one line, cut with an
// ellipsis to the room it has, so a long subject never widens the chat.
class ElidedButton : public QPushButton {
public:
    ElidedButton(const QString &text, QWidget *parent) : QPushButton(parent), m_full(text)
    {
        setObjectName(QStringLiteral("foundRow"));
        // Screen readers get the whole text, since resizeEvent may replace the visible one with a
        // cut version.
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QPushButton::setText(text);
    }
    QString fullText() const { return m_full; }
    // From the whole text, never the cut one shown: a cut text would ask for less room each time.
    QSize sizeHint() const override
    {
        return {std::min(wholeWidth(), 560), QPushButton::sizeHint().height()};
    }
    // The floor of 80 pixels is what lets the layout shrink a long row. A text shorter than that
    // keeps its own width as the minimum, so it isn't cut without need.
    QSize minimumSizeHint() const override { return {std::min(wholeWidth(), 80), QPushButton::minimumSizeHint().height()}; }

protected:
    // Cuts again from m_full at each new width, so a row that grows gets its words back. At a
    // width of 260 the text has 260 - 18 = 242 pixels; below 18 the room stays at 0 and doesn't go
    // negative.
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        const int room = std::max(0, width() - padding);
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, room);
        // Setting a button's text asks for a new layout, so it is done only when the visible words
        // really change. Otherwise each resize would set off another round of layout.
        if (shown != text())
            QPushButton::setText(shown);
    }

private:
    // The style sheet's padding on both sides (8 px each) and a pixel to spare.
    static constexpr int padding = 18;
    // Measures in fractions and rounds up, so that the width asked for holds the whole text: 241.3
    // pixels become 242, plus 18 makes 260, and resizeEvent then finds 242 pixels of room and cuts
    // nothing.
    int wholeWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + padding; }
    QString m_full;
};

// The size is given unscaled and multiplied by scaled(1) here, so callers must not scale it
// themselves. The widget is asked for nothing but its device pixel ratio, which keeps the icon
// sharp on a dense screen.
QPixmap icon(const QString &name, qreal size, const QColor &tint, const QWidget *w)
{
    return IconSet::pixmap(name, QSizeF(size, size) * scaled(1), tint, w->devicePixelRatioF());
}

} // namespace

// ---- activity row ----

QuillAIActivityRow::QuillAIActivityRow(AssistantMail mail, QuillAIViewHooks hooks, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_hooks(std::move(hooks))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    // A fixed column, whether it holds an icon, a spinner or nothing, so the title doesn't shift
    // when a running call ends.
    m_icon->setFixedWidth(14);
    // The model's words can be long (an event's title): they wrap, never widening the chat.
    const auto wrapping = [this](DynamicColor colour) {
        auto *l = new OneLineFirstLabel(this);
        l->setFont(kitFont(12));
        l->setStyleSheet(QStringLiteral("color: %1").arg(colour.resolve(this).name()));
        return l;
    };
    m_title = wrapping(Palette::secondaryText);
    m_note = wrapping(Palette::tertiaryText);
    m_undo = new QPushButton(localized("Undo"), this);
    m_undo->setFlat(true);
    m_undo->setCursor(Qt::PointingHandCursor);
    m_undo->setFont(kitFont(12, QFont::Medium));
    m_undo->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }").arg(accentTint().name()));
    connect(m_undo, &QPushButton::clicked, this, &QuillAIActivityRow::undoChange);
    head->addWidget(m_icon, 0, Qt::AlignTop);
    head->addWidget(m_title, 0, Qt::AlignTop);
    head->addWidget(m_note, 0, Qt::AlignTop);
    head->addWidget(m_undo, 0, Qt::AlignTop);
    head->addStretch(1);
    column->addLayout(head);
    m_found = new QVBoxLayout;
    // 22 is the icon column's 14 plus the head row's spacing of 8, so the found messages start
    // below the title. Change the three together.
    m_found->setContentsMargins(22, 0, 0, 0);
    m_found->setSpacing(2);
    column->addLayout(m_found);
    // Whether the Undo button may show depends on what is on top of the undo stack, which changes
    // without a new activity. Rebuilding at each change keeps the button in step with it.
    if (m_mail)
        connect(m_mail.undo, &UndoStack::changed, this, &QuillAIActivityRow::rebuild);
}

// Takes the activity to show and whether it is the latest change. An identical repeat returns
// early, which spares the found rows a rebuild. The test for an empty title lets the first call
// through even if the activity equals the default one, as nothing has been drawn by then.
void QuillAIActivityRow::setActivity(const QuillAISession::Activity &activity, bool isLatestChange)
{
    if (activity == m_activity && isLatestChange == m_latest && !m_title->text().isEmpty())
        return;
    m_activity = activity;
    m_latest = isLatestChange;
    rebuild();
}

// True only while the stack's top entry carries the name this activity recorded. If the user does
// something else afterwards, the top name differs and the button goes, because undo() would take
// back that later action instead. It also takes the latest change, one not yet undone through this
// row, and a mail connection.
bool QuillAIActivityRow::offersUndo() const
{
    return m_latest && !m_undone && m_activity.undo && m_mail && m_mail.undo->canUndo()
           && m_mail.undo->undoActionName() == *m_activity.undo;
}

// The flag is set after undo(), so a rebuild that the stack's signal starts in between still shows
// the old title. The rebuild at the end is what puts "Undone:" in front of it and hides the
// button.
void QuillAIActivityRow::undoChange()
{
    if (!m_mail)
        return;
    m_mail.undo->undo();
    m_undone = true;
    rebuild();
}

QString QuillAIActivityRow::titleText() const
{
    return m_title->text();
}

// Brings the whole row in line with m_activity, m_latest and m_undone. The head's labels are
// reused and get new texts, while the found rows are deleted and made again. It runs from
// setActivity, from undoChange and from the undo stack's signal, so it must stand being called
// repeatedly with nothing changed.
void QuillAIActivityRow::rebuild()
{
    const QColor muted = Palette::tertiaryText.resolve(this);
    if (m_activity.isRunning) {
        m_icon->setPixmap({});
        // A spinner that is already there is kept, so a rebuild in the middle of a call doesn't
        // start its animation over.
        if (!m_icon->findChild<Spinner *>()) {
            auto *spin = new Spinner(m_icon, ControlSize::mini, muted);
            spin->move(0, 0);
            spin->show();
        }
    } else {
        for (Spinner *s : m_icon->findChildren<Spinner *>())
            s->deleteLater();
        // An error is looked at first: a change that failed gets the information icon and not the
        // tick. What is neither an error nor a change gets the search icon.
        const QString name = m_activity.isError ? QStringLiteral("information-circle")
                             : m_activity.change ? QStringLiteral("tick-02")
                                                 : QStringLiteral("search-01");
        m_icon->setPixmap(icon(name, 12, muted, this));
    }
    m_title->setText(m_undone ? localized("Undone: %@", "Undone: %@", "A change QuillAI made, taken back; the placeholder is what it was.",
                                          {m_activity.title})
                              : m_activity.title);
    // A short title keeps its line; a long note wraps beside it.
    m_title->setMinimumWidth(std::min(m_title->fontMetrics().horizontalAdvance(m_title->text()) + 1, 120));
    m_note->setText(m_activity.note.value_or(QString()));
    m_note->setVisible(m_activity.note.has_value());
    m_undo->setVisible(offersUndo());
    // takeAt hands the layout item to the caller, and deleting that item doesn't delete the widget
    // it holds. Both have to go, or the old rows would stay on as children of this widget.
    while (QLayoutItem *item = m_found->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(5, m_activity.found.size()); ++i) {
        // The activity holds ids, and a message may have left the store since they were found.
        // Such an id gives no row, so fewer than five rows can appear.
        const MailMessage *m = m_mail ? m_mail.stored->find(m_activity.found[i]) : nullptr;
        if (!m)
            continue;
        // A sender without a name is shown by the address, so the row doesn't begin with the dash.
        const QString sender = (*m)->from->name.isEmpty() ? (*m)->from->email : (*m)->from->name;
        auto *button = new ElidedButton(sender + QStringLiteral("  \u2014  ")
                                            + ((*m)->subject.isEmpty() ? localized("(no subject)") : (*m)->subject),
                                        this);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(localized("Open the message"));
        button->setFont(kitFont(12));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 8px; padding: 3px 8px;"
                                             " background: %1; color: %2; }")
                                  .arg(withOpacity(Palette::pillFill.resolve(this), 0.6).name(QColor::HexArgb),
                                       Palette::secondaryText.resolve(this).name()));
        // The click comes later, when the store may have changed, so the handler keeps the id by
        // value and not the message pointer.
        const QString id = m->id();
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (m_hooks.openMessage)
                m_hooks.openMessage(id);
        });
        m_found->addWidget(button, 0, Qt::AlignLeft);
    }
    // Counts ids and not rows: with 7 found, the first 5 are tried above and this says "and 2
    // more", even if one of the 5 is no longer stored.
    if (m_activity.found.size() >= 6) {
        auto *more = label(localized("and %@ more", "and %@ more", "More messages QuillAI found; the placeholder is how many.",
                                     {QString::number(m_activity.found.size() - 5)}),
                           11, Palette::tertiaryText, this);
        more->setContentsMargins(8, 0, 0, 0);
        m_found->addWidget(more);
    }
}

// ---- drafted-email card ----

QuillAIEmailCard::QuillAIEmailCard(QuillAISession *session, AssistantMail mail, QUuid item, QuillAIViewHooks hooks, QWidget *parent)
    : QFrame(parent), m_session(session), m_mail(mail), m_item(item), m_hooks(std::move(hooks))
{
    // The card starts out empty. Its contents come from refresh, which has to be called before
    // there is anything to see.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 12);
    m_layout->setSpacing(6);
}

// Finds the item by its id at each call, as its place in the session's list can change. It returns
// null when there is no session, no such item, or one of another kind. The pointer leads into the
// session's own list, so use it at once and don't hold it across a call that may change the items.
const QuillAISession::Email *QuillAIEmailCard::email() const
{
    if (!m_session)
        return nullptr;
    const auto at = m_session->indexOf(m_item);
    if (!at || m_session->items()[*at].kind != QuillAISession::Kind::email)
        return nullptr;
    return &m_session->items()[*at].email;
}

// Splits a body into the written words, what follows them, and the quote, using two offsets. Take
// a 16-character body, "Hi", then "\n-- \nBob", then "\n> old", with "Hi" as ownText and "\n> old"
// as the quote's text. quoteAt is 16 - 6 = 10 and ownEnd is 2, so the words are the first 2
// characters, the signature comes from the next 8, and the quote is the rest.
QuillAIEmailCard::BodyParts QuillAIEmailCard::bodyParts(const QString &body, const QString &ownText,
                                                       const std::optional<DraftQuote> &quote)
{
    // Only what the app put below the written words folds: a line in those
    // words that looks like a signature or a quote is still theirs. A body
    // changed in the composer no longer begins with them, and is all shown
    // down to the quote.
    const qsizetype quoteAt = quote && !quote->text.isEmpty() && body.endsWith(quote->text) ? body.size() - quote->text.size()
                                                                                             : body.size();
    // The own words must end at or before the quote. Without that test the two could overlap, and
    // the signature's length, quoteAt - ownEnd, would turn negative. If the words aren't found at
    // the start, everything down to quoteAt counts as words and the signature is empty.
    const qsizetype ownEnd = !ownText.isEmpty() && body.startsWith(ownText) && ownText.size() <= quoteAt ? ownText.size()
                                                                                                        : quoteAt;
    BodyParts parts;
    // Three or more line breaks in a row become two, which leaves one empty line: "a\n\n\n\nb"
    // turns into "a\n\nb". This touches the preview's words and not the draft's body.
    static const QRegularExpression runs(QStringLiteral("\n{3,}"));
    parts.words = trimmedBlank(body.left(ownEnd)).replace(runs, QStringLiteral("\n\n"));
    parts.signature = trimmedBlank(body.mid(ownEnd, quoteAt - ownEnd));
    // Without a matching quote quoteAt is the body's length, so this is empty. Unlike the other
    // two parts it isn't trimmed.
    parts.quoted = body.mid(quoteAt);
    return parts;
}

// Keeps the first previewLines lines and counts what is left. If the limit were 2, "a\nb\nc\nd"
// would stop with end at 4; the rest, "c\nd", has one line break, so moreLines is 2 and the text
// is "a\nb". Lines here are those of the text, not those made by wrapping on the card.
QuillAIEmailCard::Preview QuillAIEmailCard::preview(const QString &words)
{
    Preview p;
    qsizetype end = 0;
    qsizetype lines = 0;
    while (end < words.size() && lines < previewLines) {
        const qsizetype next = words.indexOf(QLatin1Char('\n'), end);
        ++lines;
        // A line without a break after it is the last one, so end jumps to the size and the loop
        // stops. Otherwise end moves past the break, to the start of the next line.
        end = next < 0 ? words.size() : next + 1;
    }
    if (end < words.size())
        p.moreLines = words.mid(end).count(QLatin1Char('\n')) + 1;
    p.text = words.left(end);
    // The loop steps past the break of the last kept line. Left in, it would show as an empty line
    // below the preview.
    if (p.text.endsWith(QLatin1Char('\n')))
        p.text.chop(1);
    // The second limit is for a few very long lines. It is applied to the lines already kept, so
    // moreCharacters leaves out the characters of the lines counted in moreLines. Both counts can
    // be set at once.
    if (p.text.size() > previewCharacters) {
        p.moreCharacters = p.text.size() - previewCharacters;
        p.text = p.text.left(previewCharacters) + QChar(0x2026);
    }
    return p;
}

// Counts the lines that hold something, leaving out blank ones and the "-- " separator: "--
// \nBob\nSales" gives 2. An empty answer means there is no signature to mention, and callers then
// add no line for it.
QString QuillAIEmailCard::signatureLine(const QString &signature)
{
    qsizetype n = 0;
    for (const QString &line : signature.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && line != QLatin1String("-- "))
            ++n;
    if (n == 0)
        return {};
    return n == 1 ? localized("With your signature (1 line).")
                  : localized("With your signature (%@ lines).", "With your signature (%@ lines).",
                              "Below a drafted email's words; the placeholder is how many lines the signature has.",
                              {QString::number(n)});
}

namespace {

// "3 more lines" below the first lines of the words, or the characters left out of a long one.
QString moreText(const QuillAIEmailCard::Preview &p)
{
    // Lines come before characters: when both were cut, only the number of lines is named. An
    // empty answer means that nothing was left out, and callers test for that.
    if (p.moreLines > 0)
        return p.moreLines == 1 ? localized("1 more line")
                                : localized("%@ more lines", "%@ more lines",
                                            "Lines of a drafted email not shown yet; the placeholder is how many.",
                                            {QString::number(p.moreLines)});
    if (p.moreCharacters > 0)
        return localized("%@ more characters", "%@ more characters",
                         "Characters of a drafted email not shown yet; the placeholder is how many.",
                         {QString::number(p.moreCharacters)});
    return {};
}

// Recipients on one line, each as it is drawn: a name's direction marks
// never run on into the next one.
QString shownList(const QStringList &entries)
{
    QStringList out;
    for (const QString &entry : entries)
        out.append(text::shownInLine(entry));
    return out.join(QStringLiteral(", "));
}

} // namespace

// Returns the first thing that stops the mail, in a fixed order: account, recipients, form of an
// address, empty message. No value also comes back when the card has no email to look at, so a
// caller must still check email() itself, as startSend does.
std::optional<QString> QuillAIEmailCard::sendProblem() const
{
    const auto *e = email();
    if (!e)
        return std::nullopt;
    // An id alone isn't enough: the account it names must still be in the directory, since it can
    // be removed while the draft waits on the card.
    if (e->draft.accountID.isEmpty() || !m_mail || !m_mail.directory->account(e->draft.accountID))
        return localized("Choose an account to send from.");
    if (e->draft.to.isEmpty() && e->draft.cc.isEmpty() && e->draft.bcc.isEmpty())
        return localized("Add at least one recipient.");
    static const QRegularExpression address(QStringLiteral("[^\\s<>@]+@[^\\s<>@]+\\.[^\\s<>@]+"));
    for (const QString &to : e->draft.to + e->draft.cc)
        if (!address.match(to).hasMatch())
            return localized("\u201c%@\u201d is not an email address.", "\u201c%@\u201d is not an email address.",
                             "A recipient of a drafted email; the placeholder is what was written.", {to});
    // A body of nothing but blank space counts as empty, yet files alone are enough to send.
    if (trimmedBlank(e->draft.body).isEmpty() && e->draft.attachments.isEmpty())
        return localized("The message is empty.");
    return std::nullopt;
}

// A snapshot of state the card is built from, which refresh compares with the last one to decide
// on a redraw. State that starts to affect the widgets belongs in here too, or its change may not
// show.
QuillAIEmailCard::Drawn QuillAIEmailCard::drawn(const QuillAISession::Email &e) const
{
    // The values are matched to Drawn's members by position, so a new member has to go into the
    // same place in both.
    Drawn d{e.stage, e.draft, m_isLast, m_showsMore, m_showsWhole, m_saving, m_problem, m_mail ? m_mail.directory->accounts().size() : 0, e.quote};
    // To and Cc are compared with the fields' own tokens in refresh. Left in the snapshot, each
    // recipient the user adds would count as a change, and the redraw would take away the field
    // being typed in.
    d.draft.to.clear();
    d.draft.cc.clear();
    return d;
}

// Gathers the recipients who weren't on the message being answered; a mail that answers none has
// no outsiders. The user's own addresses go into the comparison as well, or an empty set when
// there is no mail connection.
QStringList QuillAIEmailCard::outsiders() const
{
    const auto *e = email();
    if (!e || !e->answered)
        return {};
    return DraftQuote::outsiders(e->draft.to + e->draft.cc + e->draft.bcc, *e->answered,
                                 m_mail ? m_mail.directory->ownAddresses() : QSet<QString>());
}

// Either keeps the widgets, when the snapshot and the recipient fields agree with the session, or
// drops them and builds the card anew from top to bottom. The buttons that unfold parts of the
// card only flip a flag and call this again, relying on the snapshot to notice the flag.
void QuillAIEmailCard::refresh(bool isLast)
{
    m_isLast = isLast;
    const auto *e = email();
    const QString away = DraftQuote::outsidersText(outsiders());
    // A change the recipient fields made themselves keeps them, with the
    // focus and the text being typed.
    if (e && m_drawn && *m_drawn == drawn(*e) && m_toField && m_toField->tokens() == e->draft.to
        && (!m_ccField || m_ccField->tokens() == e->draft.cc)) {
        // The kept path is the one taken after the recipients were edited, and those decide who is
        // an outsider. The warning is therefore updated in place, without touching the fields.
        if (m_outsiders) {
            m_outsiders->setText(away);
            m_outsiders->setVisible(!away.isEmpty());
        }
        return;
    }
    // Forgotten before the teardown: if there is no email to draw, the next call can't mistake the
    // emptied card for one that is up to date.
    m_drawn.reset();
    // Later deletion: the redraw may come from a signal of one of these widgets.
    auto drop = [](QWidget *w) {
        if (!w)
            return;
        // The deletion waits for the event loop. Until then the old widget would still be painted
        // over the new ones, so it is hidden at once.
        w->hide();
        w->deleteLater();
    };
    // The card's layout holds widgets and rows, and a row holds widgets and stretches, so two
    // levels are enough. A row nested inside a row would need a deeper walk, or its widgets would
    // stay behind on the card.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                drop(inner->widget());
                delete inner;
            }
        }
        drop(item->widget());
        delete item;
    }
    // These two lead to widgets that are about to be deleted. m_ccField stays null if no Cc row is
    // drawn, and refresh relies on that to skip its comparison.
    m_toField = nullptr;
    m_ccField = nullptr;
    if (!e)
        return;
    m_drawn = drawn(*e);
    using Stage = QuillAISession::Email::Stage;
    const bool ready = e->stage == Stage::ready;
    const auto account = m_mail ? m_mail.directory->account(e->draft.accountID) : std::nullopt;
    // Adds a read-only row of a name and a value that can be selected. The names share a fixed
    // width of 44 with the editable rows, which keeps the values in one column.
    auto line = [&](const QString &name, const QString &value) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *l = label(name, 12, Palette::tertiaryText, this);
        l->setFixedWidth(44);
        auto *v = label(value, 12, Palette::secondaryText, this);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setWordWrap(true);
        row->addWidget(l, 0, Qt::AlignTop);
        row->addWidget(v, 1);
        m_layout->addLayout(row);
    };
    // From
    if (ready && m_mail && (m_mail.directory->accounts().size() > 1 || !account)) {
        // A choice is offered only if there is something to choose: more than one account, or a
        // draft whose account isn't known. With a single known account the row below is plain
        // text.
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *l = label(localized("From"), 12, Palette::tertiaryText, this);
        l->setFixedWidth(44);
        auto *menu = new FormChoice(this);
        menu->setFont(kitFont(12));
        // This entry carries an empty id as its data, by which the handler below tells it from a
        // real account and leaves the session alone.
        if (!account)
            menu->addItem(localized("Choose an account"), QString());
        for (const MailAccount &a : m_mail.directory->accounts())
            menu->addItem(a.displayName() + QStringLiteral(" <") + a.address + QLatin1Char('>'), a.id);
        // findData gives -1 when the draft's account isn't in the list. Raised to 0, that selects
        // the first entry, which in this case is "Choose an account".
        menu->setCurrentIndex(std::max(0, menu->findData(e->draft.accountID)));
        // activated comes only from the user's own choice. The setCurrentIndex above doesn't set
        // it off, so building the menu changes nothing in the session.
        connect(menu, &QComboBox::activated, this, [this, menu](int index) {
            const QString id = menu->itemData(index).toString();
            // The problem shown may have been about the account, so the user's choice clears it.
            m_problem.reset();
            if (!id.isEmpty() && m_session)
                m_session->changeAccount(m_item, id);
        });
        row->addWidget(l);
        row->addWidget(menu);
        row->addStretch(1);
        m_layout->addLayout(row);
    } else if (account) {
        line(localized("From"), account->address);
    }
    // Recipients
    if (ready) {
        // Builds one recipient row for both To and Cc. With toggle set the row is To: its field
        // goes into m_toField and it gets the arrow that unfolds Cc and Subject. Otherwise the
        // field goes into m_ccField. What the field reports is passed on through apply.
        auto field = [&](const QString &name, const QStringList &value, bool toggle, auto apply) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *l = label(name, 12, Palette::tertiaryText, this);
            l->setFixedWidth(44);
            // With no suggestions hook, the field gets a function that returns an empty list, and
            // so has something it can call.
            auto suggestions = m_hooks.suggestions ? m_hooks.suggestions
                                                   : RecipientField::Suggestions([](const QString &) { return QStringList(); });
            auto *edit = new RecipientField(suggestions, toggle && value.isEmpty(), ChoiceColors::cardColor(), this);
            // Filled before tokensChanged is connected, so that drawing the draft's recipients
            // isn't reported to the session as an edit.
            edit->setTokens(value);
            connect(edit, &RecipientField::tokensChanged, this, [apply](const QStringList &tokens) { apply(tokens); });
            (toggle ? m_toField : m_ccField) = edit;
            l->setContentsMargins(0, 4, 0, 0);
            row->setAlignment(Qt::AlignTop);
            row->addWidget(l, 0, Qt::AlignTop);
            row->addWidget(edit, 1);
            if (toggle) {
                auto *more = new QToolButton(this);
                more->setAutoRaise(true);
                QPixmap arrow = icon(QStringLiteral("arrow-down-01"), 10, Palette::tertiaryText.resolve(this), this);
                // One icon serves both states: it points down while the rows are folded and is
                // turned half round while they show.
                if (m_showsMore)
                    arrow = arrow.transformed(QTransform().rotate(180));
                more->setIcon(QIcon(arrow));
                more->setFixedSize(24, 24);
                more->setToolTip(m_showsMore ? localized("Hide Cc and Subject") : localized("Cc and Subject"));
                connect(more, &QToolButton::clicked, this, [this] {
                    // The flag is part of the snapshot, so the refresh that follows finds a
                    // difference and redraws the card with or without the extra rows.
                    m_showsMore = !m_showsMore;
                    refresh(m_isLast);
                });
                row->addWidget(more);
            }
            m_layout->addLayout(row);
        };
        field(localized("To"), e->draft.to, true, [this](const QStringList &list) {
            m_problem.reset();
            if (m_session)
                m_session->setTo(m_item, list);
        });
        // A Cc the mail already has is never folded away.
        if (m_showsMore || !e->draft.cc.isEmpty())
            field(localized("Cc"), e->draft.cc, false, [this](const QStringList &list) {
                if (m_session)
                    m_session->setCc(m_item, list);
            });
        // Bcc has no field on the card, but the user should see who gets a hidden copy, so it is
        // listed as text whenever there is one.
        if (!e->draft.bcc.isEmpty())
            line(localized("Bcc"), shownList(e->draft.bcc));
        if (m_showsMore) {
            auto *row = new QHBoxLayout;
            auto *l = label(localized("Subject"), 12, Palette::tertiaryText, this);
            l->setFixedWidth(44);
            auto *subject = new QLineEdit(e->draft.subject, this);
            subject->setPlaceholderText(localized("Subject"));
            subject->setFrame(false);
            subject->setFont(kitFont(13));
            // Reported when the user leaves the line or presses Return, not at each key. The
            // subject is part of the snapshot, so a report for each letter could redraw the card
            // and drop the line being typed in.
            connect(subject, &QLineEdit::editingFinished, this, [this, subject] {
                if (m_session)
                    m_session->setSubject(m_item, subject->text());
            });
            row->addWidget(l);
            row->addWidget(subject, 1);
            m_layout->addLayout(row);
        }
    } else {
        if (!e->draft.to.isEmpty())
            line(localized("To"), shownList(e->draft.to));
        if (!e->draft.cc.isEmpty())
            line(localized("Cc"), shownList(e->draft.cc));
        if (!e->draft.bcc.isEmpty())
            line(localized("Bcc"), shownList(e->draft.bcc));
    }
    // The subject is shown once: as a heading, or as the input line above when the card is ready
    // and unfolded. In the other stages it is the heading whatever m_showsMore says.
    if (!e->draft.subject.isEmpty() && (!ready || !m_showsMore)) {
        auto *heading = label(text::shownInLine(e->draft.subject), 15, Palette::text, this, QFont::DemiBold);
        heading->setWordWrap(true);
        heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
        heading->setContentsMargins(0, 2, 0, 0);
        m_layout->addWidget(heading);
    }
    // Every word written for the mail is the card's to show: its first
    // lines, and the rest on the card at a click, with what the app put
    // below them (the signature, the quote) named and shown there too.
    const BodyParts parts = bodyParts(e->draft.body, e->text, e->quote);
    // Worked out even if the whole message is showing, because the button further down needs to
    // know whether there is anything to fold.
    const Preview first = preview(parts.words);
    const QString signature = signatureLine(parts.signature);
    if (m_showsWhole) {
        QString whole = e->draft.body;
        // Limits the text handed to one label. If the limit were 1000, a body of 1200 characters
        // would show its first 1000 and then a line telling of 200 more characters. moreText gets
        // a Preview made by hand with no lines left, so it names the characters.
        if (whole.size() > shownBodyLimit)
            whole = whole.left(shownBodyLimit) + QStringLiteral("\n") + moreText(Preview{{}, 0, whole.size() - shownBodyLimit});
        auto *body = label(whole, 13, Palette::text, this);
        body->setObjectName(QStringLiteral("wholeBody"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *scroll = new QScrollArea(this);
        scroll->setWidget(body);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // A long message scrolls within 320 pixels, so unfolding it doesn't push the card's
        // buttons far down the chat.
        scroll->setMaximumHeight(320);
        m_layout->addWidget(scroll);
    } else {
        auto *body = label(first.text, 14, Palette::text, this);
        body->setObjectName(QStringLiteral("body"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setContentsMargins(0, 2, 0, 0);
        m_layout->addWidget(body);
        if (const QString more = moreText(first); !more.isEmpty()) {
            auto *l = label(more, 12, Palette::tertiaryText, this);
            l->setObjectName(QStringLiteral("moreLines"));
            m_layout->addWidget(l);
        }
        if (!signature.isEmpty()) {
            auto *l = label(signature, 12, Palette::secondaryText, this);
            l->setObjectName(QStringLiteral("signatureLine"));
            m_layout->addWidget(l);
        }
    }
    // Offered when the folded view leaves something out: lines, characters, the signature's own
    // words or the quote. The test doesn't look at m_showsWhole, so the button is still there to
    // fold the message again.
    if (first.moreLines > 0 || first.moreCharacters > 0 || !signature.isEmpty() || !parts.quoted.isEmpty()) {
        auto *whole = new QPushButton(m_showsWhole ? localized("Hide message") : localized("Show whole message"), this);
        whole->setObjectName(QStringLiteral("showWhole"));
        whole->setFlat(true);
        whole->setFont(kitFont(12));
        whole->setCursor(Qt::PointingHandCursor);
        whole->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                                 .arg(accentTint().name()));
        connect(whole, &QPushButton::clicked, this, [this] {
            m_showsWhole = !m_showsWhole;
            refresh(m_isLast);
        });
        m_layout->addWidget(whole, 0, Qt::AlignLeft);
    }
    // What goes below those words: the quote of the message it answers (or
    // the message it forwards), with any login code in it, and the people
    // it reaches who weren't on that message.
    const QColor caution = Palette::warning();
    // The quote is described here even when the message is unfolded, since the summary and the
    // warning tell what the text alone may not make plain.
    if (e->quote) {
        auto *quote = label(e->quote->summary() + QLatin1Char('.'), 12, Palette::secondaryText, this);
        quote->setObjectName(QStringLiteral("quoteLine"));
        quote->setWordWrap(true);
        m_layout->addWidget(quote);
        if (const QString warning = e->quote->warning(); !warning.isEmpty()) {
            // The caution colour is already a fixed one, so it is given twice to make the
            // DynamicColor that label() takes.
            auto *w = label(warning, 12, DynamicColor{caution.rgba(), caution.rgba()}, this, QFont::Medium);
            w->setObjectName(QStringLiteral("quoteWarning"));
            w->setWordWrap(true);
            m_layout->addWidget(w);
        }
    }
    // Made even if there is nothing to warn of, and then hidden. The path at the top that keeps
    // the widgets can fill and show this label later, when an added recipient turns out to be an
    // outsider.
    m_outsiders = label(away, 12, DynamicColor{caution.rgba(), caution.rgba()}, this, QFont::Medium);
    m_outsiders->setObjectName(QStringLiteral("outsiders"));
    m_outsiders->setWordWrap(true);
    m_outsiders->setVisible(!away.isEmpty());
    m_layout->addWidget(m_outsiders);
    if (!e->draft.attachments.isEmpty()) {
        auto *chips = new QWidget(this);
        auto *flow = new FlowLayout(6, 6, chips);
        // A file from this computer is named with its folder, so the user sees which one goes.
        for (const OutgoingAttachment &a : e->draft.attachments)
            flow->addWidget(new QuillAIFileChip(QuillAIFileChip::placed(a.filename, e->fileFolders.value(a.id)), {}, chips));
        m_layout->addWidget(chips);
    }
    // What this card itself ran into, in its check or while saving, comes before the problem
    // recorded in the session. One of them is shown, not both.
    const std::optional<QString> problem = m_problem ? m_problem : e->problem;
    if (problem) {
        auto *p = new QLabel(*problem, this);
        p->setTextFormat(Qt::PlainText);
        p->setFont(kitFont(12));
        p->setWordWrap(true);
        p->setStyleSheet(QStringLiteral("color: %1").arg(Palette::danger().name()));
        m_layout->addWidget(p);
    }
    // Actions by stage
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->setContentsMargins(0, 10, 0, 0);
    // The closing row for a stage that leaves nothing to press: an icon, a few words, and a
    // stretch that keeps them to the left.
    auto status = [&](const QString &iconName, const QColor &tint, const QString &text, QFont::Weight weight) {
        auto *i = new QLabel(this);
        i->setTextFormat(Qt::PlainText);
        i->setPixmap(icon(iconName, 13, tint, this));
        actions->addWidget(i);
        actions->addWidget(label(text, 12, Palette::secondaryText, this, weight));
        actions->addStretch(1);
    };
    // Only the ready stage has buttons. Once the mail is being sent, open in the composer or done
    // with, the card just reports, so the same draft can't be sent from here a second time.
    switch (e->stage) {
    case Stage::ready: {
        actions->addStretch(1);
        auto *saveButton = new PillButton(m_saving ? localized("Saving\u2026") : localized("Save Draft"), this, false,
                                          ControlSize::extraLarge);
        // Off while a save runs, so a second click can't start another one. A draft without an
        // account can't be saved from the card either.
        saveButton->setEnabled(!m_saving && !e->draft.accountID.isEmpty());
        connect(saveButton, &QPushButton::clicked, this, &QuillAIEmailCard::save);
        auto *editButton = new PillButton(localized("Edit"), this, false, ControlSize::extraLarge);
        connect(editButton, &QPushButton::clicked, this, &QuillAIEmailCard::edit);
        auto *sendButton = new PillButton(m_isLast ? localized("Send") + QStringLiteral("  Ctrl \u21a9") : localized("Send"), this,
                                          true, ControlSize::extraLarge);
        // Looks only at whether an account id is set. Whether that account still exists is checked
        // by sendProblem after the click, which can then say what is wrong.
        sendButton->setEnabled(!e->draft.accountID.isEmpty());
        // Only the last card gets the shortcut. With the same keys on two buttons in one window,
        // Qt calls the shortcut ambiguous and clicks neither.
        if (m_isLast)
            sendButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
        connect(sendButton, &QPushButton::clicked, this, &QuillAIEmailCard::startSend);
        actions->addWidget(saveButton);
        actions->addWidget(editButton);
        actions->addWidget(sendButton);
        break;
    }
    case Stage::sending:
        actions->addWidget(new Spinner(this, ControlSize::small));
        actions->addWidget(label(localized("Sending\u2026"), 12, Palette::secondaryText, this));
        actions->addStretch(1);
        break;
    case Stage::sent: status(QStringLiteral("tick-02"), Palette::success(), localized("Sent"), QFont::Medium); break;
    case Stage::editing:
        status(QStringLiteral("edit-02"), Palette::tertiaryText.resolve(this), localized("In the composer"), QFont::Normal);
        break;
    case Stage::saved:
        status(QStringLiteral("mail-edit-01"), Palette::tertiaryText.resolve(this), localized("Saved in Drafts"), QFont::Normal);
        break;
    case Stage::discarded:
        status(QStringLiteral("delete-02"), Palette::tertiaryText.resolve(this), localized("Discarded in the composer"),
               QFont::Normal);
        break;
    }
    m_layout->addLayout(actions);
}

void QuillAIEmailCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, Palette::pillFill.resolve(this));
}

// The Send button's path: check the draft, ask the user, and go on to sendConfirmed only after a
// yes. A problem is kept in m_problem and not shown in a box; as that is part of the snapshot, the
// refresh draws it on the card.
void QuillAIEmailCard::startSend()
{
    m_problem = sendProblem();
    if (m_problem) {
        refresh(m_isLast);
        return;
    }
    const auto *e = email();
    if (!e)
        return;
    const auto account = m_mail ? m_mail.directory->account(e->draft.accountID) : std::nullopt;
    QMessageBox ask(QMessageBox::Question, localized("Send Email"), QString(), QMessageBox::Cancel, this);
    // Addresses and the subject are the model's and the mail's text: shown as the characters they are.
    ask.setTextFormat(Qt::PlainText);
    // The question is built from the session's draft and not from the widgets, and it names the
    // outsiders as they stand at this moment.
    ask.setText(sendQuestion(e->draft, account ? account->address : QString(), e->quote, outsiders(), e->text));
    ask.setObjectName(QStringLiteral("sendQuestion"));
    QPushButton *send = ask.addButton(localized("Send"), QMessageBox::AcceptRole);
    ask.setDefaultButton(send);
    plainMessageBox(&ask);
    ask.exec();
    // Closing the box or pressing Escape counts as Cancel, so only the Send button lets the mail
    // go.
    if (ask.clickedButton() == send)
        sendConfirmed();
}

// Puts together the text of the question line by line: recipients, the rows that have something in
// them, the first words of the message, and what goes along below them. It uses bodyParts and
// preview just as the card does, so both show the same words and the same counts.
QString QuillAIEmailCard::sendQuestion(const Draft &draft, const QString &fromAddress, const std::optional<DraftQuote> &quote,
                                       const QStringList &outsiders, const QString &ownText)
{
    QStringList lines{localized("Send this email to %@?", "Send this email to %@?",
                                "The question before a drafted email goes; the placeholder is its recipients.",
                                {shownList(draft.to)})};
    lines.append(QString());
    if (!draft.cc.isEmpty())
        lines.append(localized("Cc: %@", "Cc: %@", "Copies of the drafted email; the placeholder is the addresses.",
                               {shownList(draft.cc)}));
    if (!draft.bcc.isEmpty())
        lines.append(localized("Bcc: %@", "Bcc: %@", "Blind copies of the drafted email; the placeholder is the addresses.",
                               {shownList(draft.bcc)}));
    if (!fromAddress.isEmpty())
        lines.append(localized("From: %@", "From: %@", "The account the drafted email goes from.", {fromAddress}));
    // The subject row is there even when the draft has none, so that the user notices a missing
    // subject before sending.
    lines.append(localized("Subject: %@", "Subject: %@", "The drafted email's subject.",
                           {draft.subject.isEmpty() ? localized("(no subject)") : text::shownInLine(draft.subject)}));
    if (!draft.attachments.isEmpty()) {
        QStringList names;
        for (const OutgoingAttachment &a : draft.attachments)
            names.append(text::shownInLine(a.filename));
        lines.append(localized("Files: %@", "Files: %@", "The files the drafted email carries.", {names.join(QStringLiteral(", "))}));
    }
    // The words that go, as the card shows them folded, and what the app put below them.
    const BodyParts parts = bodyParts(draft.body, ownText, quote);
    const Preview first = preview(parts.words);
    lines.append(QString());
    lines.append(first.text);
    // Gives, for example, "(3 more lines, shown on the card)": the box stays short and tells where
    // the rest can be read.
    if (const QString more = moreText(first); !more.isEmpty())
        lines.append(QStringLiteral("(") + more + localized(", shown on the card") + QStringLiteral(")"));
    if (const QString signature = signatureLine(parts.signature); !signature.isEmpty())
        lines.append(signature);
    // The question says what goes beyond the assistant's words.
    if (quote) {
        lines.append(QString());
        lines.append(quote->summary() + QLatin1Char('.'));
        if (const QString warning = quote->warning(); !warning.isEmpty())
            lines.append(warning);
    }
    if (!outsiders.isEmpty()) {
        // The empty line sets off the notes from the message. With a quote it was already added
        // above, and the outsiders then follow the quote's lines directly.
        if (!quote)
            lines.append(QString());
        lines.append(DraftQuote::outsidersText(outsiders));
    }
    return lines.join(QLatin1Char('\n'));
}

// Hands the draft to the send queue and follows it from there. The stage moves to sending before
// the queue is called, because the refusal handler passes a failure on only to an item in that
// stage, and a refusal can come while queue() is still running.
void QuillAIEmailCard::sendConfirmed()
{
    const auto *e = email();
    if (!e || !m_session || !m_mail)
        return;
    // A copy, because e leads into the session's list and the next line changes the session. From
    // here on the draft is not read through e.
    const Draft draft = e->draft;
    m_session->setSending(m_item, true);
    // The handlers can run after this card is gone, so they hold the session weakly and the item
    // by id, and don't capture the card.
    QPointer<QuillAISession> session = m_session;
    const QUuid item = m_item;
    // This send's own outcome, never the store's notice of the moment: with
    // two cards sending, that notice may be the other card's.
    auto refused = std::make_shared<bool>(false);
    const QUuid ticket = m_mail.sendQueue->queue(
        draft, false, std::nullopt,
        [session, item] {
            if (session)
                session->setSending(item, false);
        },
        [] { return false; },
        [session, item, refused](const QString &reason) {
            *refused = true;
            // The refusal is noted before this lookup, so the watcher ends even if the item can't
            // be found. Returning true tells the queue that the session has taken the failure,
            // with the item marked failed and the reason on it.
            const auto at = session ? session->indexOf(item) : std::nullopt;
            if (!at || session->items()[*at].email.stage != QuillAISession::Email::Stage::sending)
                return false;   // nobody holds the draft: the store gives it back
            session->emailFailed(item, reason);
            return true;
        });
    // Started after queue() has returned, since the ticket isn't known earlier. A refusal that
    // came during the call is already in the shared flag.
    watchSend(ticket, refused);
}

// Works out that a mail has gone by watching where its ticket is. A usual run is: in pending, then
// in going, then in neither; at the next change of the store the item becomes sent, unless it was
// refused or the scheduler still holds it.
void QuillAIEmailCard::watchSend(QUuid ticket, std::shared_ptr<bool> refused)
{
    // The queue tells a sender that its mail can't go, not that it went (its
    // confirmation comes before the mail has gone): a send that leaves the
    // queue unrefused and is not kept to be tried again has gone.
    auto holds = [ticket](const QList<std::shared_ptr<PendingSend>> &sends) {
        return std::any_of(sends.begin(), sends.end(), [&](const auto &s) { return s->id == ticket; });
    };
    // Refused before it was queued (too large): only the refusal comes.
    if (!holds(m_mail.sendQueue->pending()) && !holds(m_mail.sendQueue->going()))
        return;
    QPointer<QuillAISession> session = m_session;
    const AssistantMail mail = m_mail;
    const QUuid item = m_item;
    // The watcher belongs to the store's signals and not to the card, so a send is followed to its
    // end even if the chat is closed or redrawn. It removes itself once the outcome is known.
    auto *watch = new QObject(m_mail.storeSignals);
    auto check = [session, mail, item, ticket, watch, refused, holds] {
        // Three reasons to stop without reporting: the mail connection is gone, the session is
        // gone, or the send was refused and its handler has dealt with the item.
        if (!mail || !session || *refused) {
            watch->deleteLater();
            return;
        }
        // Still waiting or on its way: the watcher stays and looks again at the next change.
        if (holds(mail.sendQueue->pending()) || holds(mail.sendQueue->going()))
            return;
        const auto at = session->indexOf(item);
        // Only an item still in the sending stage is marked as sent. deleteLater takes effect a
        // little later, so a further signal may run this once more, and the stage then keeps it
        // from reporting twice.
        if (at && session->items()[*at].email.stage == QuillAISession::Email::Stage::sending) {
            const auto &waiting = mail.scheduler->sends();
            const bool kept = std::any_of(waiting.begin(), waiting.end(), [&](const ScheduledSend &s) { return s.id == ticket; });
            if (!kept) // a send kept to be tried again has not gone yet
                session->emailSent(item);
        }
        watch->deleteLater();
    };
    // With the watcher as the connection's context, deleting it also cuts the connection. Nothing
    // polls: the check runs when the store says that something changed.
    connect(m_mail.storeSignals, &StoreSignals::changed, watch, check);
}

// ---- event card ----

QuillAIEventCard::QuillAIEventCard(QuillAISession *session, QUuid item, QWidget *parent)
    : QFrame(parent), m_session(session), m_item(item)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(6);
    // The model's words: plain text, whatever they hold.
    m_title = label(QString(), 15, Palette::text, this, QFont::DemiBold);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_when = label(QString(), 12, Palette::text, this);
    m_when->setTextFormat(Qt::PlainText);
    m_when->setWordWrap(true);
    column->addWidget(m_when);
    m_why = label(whyText({}), 12, Palette::secondaryText, this);
    m_why->setTextFormat(Qt::PlainText);
    m_why->setWordWrap(true);
    column->addWidget(m_why);
    m_problem = label(QString(), 12, DynamicColor{Palette::danger().rgba(), Palette::danger().rgba()}, this);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 10, 0, 0);
    actions->addStretch(1);
    auto *open = new PillButton(localized("Open in Calendar\u2026"), this, true, ControlSize::extraLarge);
    // Return never opens it: the user clicks.
    open->setAutoDefault(false);
    m_open = open;
    QPointer<QuillAISession> weak = m_session;
    // Works through the weak pointer and the item's id, so a click after the session has gone does
    // nothing.
    connect(m_open, &QPushButton::clicked, this, [weak, item] {
        if (weak)
            weak->openEvent(item);
    });
    actions->addWidget(m_open);
    column->addLayout(actions);
}

// Builds the sentence from the sources the assistant read. A single source stands alone, two are
// joined by "and", and an empty list gives "your mail or files", which is also the text the card
// starts with.
QString QuillAIEventCard::whyText(const QStringList &readFrom)
{
    // "your mail, your notes and your calendar"
    QString what = readFrom.size() > 1 ? readFrom.mid(0, readFrom.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
                                             + readFrom.last()
                                       : readFrom.value(0, QStringLiteral("your mail or files"));
    return localized("QuillAI proposed this event while reading %@. Nothing is added until you check it and press Add.",
                     "QuillAI proposed this event while reading %@. Nothing is added until you check it and press Add.",
                     "The assistant's event card; the placeholder is what it read (your mail, your calendar).", {what});
}

void QuillAIEventCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, Palette::pillFill.resolve(this));
}

// Copies the proposal's current state into the labels made by the constructor. If the item is gone
// or is of another kind, it returns and the card keeps its last texts.
void QuillAIEventCard::refresh()
{
    const auto at = m_session ? m_session->indexOf(m_item) : std::nullopt;
    if (!at || m_session->items()[*at].kind != QuillAISession::Kind::event)
        return;
    const QuillAISession::EventProposal &e = m_session->items()[*at].event;
    // A title of any length: cut with an ellipsis here, whole in the calendar's editor.
    QString title = e.title.left(titleLimit + 1);
    // The one character taken beyond the limit tells a title that is too long from one that just
    // fits, without copying a huge one. If titleLimit were 5, "abcdef" would become "abcde" with
    // an ellipsis and "abcde" would stay whole.
    if (title.size() > titleLimit) {
        title.truncate(titleLimit);
        // A character outside the basic plane takes two UTF-16 units. If the cut falls between
        // them, the first half is dropped too, or a broken character would show before the
        // ellipsis.
        if (title.back().isHighSurrogate())
            title.chop(1);
        title += QChar(0x2026);
    }
    m_title->setText(title);
    // The tooltip holds more of the title than the card does, but it has a limit as well, so a
    // title of enormous length can't make a tooltip that covers the screen.
    m_title->setToolTip(plainToolTip(e.title.left(2000)));
    m_why->setText(whyText(e.readFrom));
    m_when->setText(e.when);
    m_when->setVisible(!e.when.isEmpty());
    m_problem->setText(e.problem.value_or(QString()));
    m_problem->setVisible(e.problem.has_value());
    // An event that was opened can be opened again, so the button stays and only its words change.
    m_open->setText(e.stage == QuillAISession::EventProposal::Stage::opened ? localized("Open Again\u2026")
                                                                            : localized("Open in Calendar\u2026"));
}

// ---- deletion card ----

QuillAIDeletionCard::QuillAIDeletionCard(QuillAISession *session, AssistantMail mail, QUuid item, QWidget *parent)
    : QFrame(parent), m_session(session), m_mail(mail), m_item(item)
{
    // As with the email card, there is nothing in it until the first refresh.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 12);
    m_layout->setSpacing(6);
}

void QuillAIDeletionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, Palette::pillFill.resolve(this));
}

// Draws the question, the list of messages and the row that fits the stage. The two buttons only
// tell the session what the user chose; the card shows the outcome when it is refreshed with a new
// stage.
void QuillAIDeletionCard::refresh()
{
    const auto at = m_session ? m_session->indexOf(m_item) : std::nullopt;
    if (!at || m_session->items()[*at].kind != QuillAISession::Kind::deletion)
        return;
    // A copy and not a reference, so what is drawn below doesn't depend on the session's list
    // staying as it is.
    const QuillAISession::Deletion d = m_session->items()[*at].deletion;
    using Stage = QuillAISession::Deletion::Stage;
    // The stage alone decides on a redraw. Refreshes in between leave the buttons as they are,
    // which also keeps the focus on them.
    if (m_drawn == d.stage)
        return;
    m_drawn = d.stage;
    // Later deletion: the redraw may come from a click on one of these buttons.
    auto drop = [](QWidget *w) {
        if (!w)
            return;
        w->hide();
        w->deleteLater();
    };
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->layout())
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                drop(inner->widget());
                delete inner;
            }
        drop(item->widget());
        delete item;
    }
    const qsizetype n = d.ids.size();
    auto *title = label(n == 1 ? localized("Move this message to the Trash?")
                               : localized("Move these %@ messages to the Trash?", "Move these %@ messages to the Trash?",
                                           "The question on the assistant's card; the placeholder is how many.",
                                           {QString::number(n)}),
                        15, Palette::text, this, QFont::DemiBold);
    title->setWordWrap(true);
    m_layout->addWidget(title);
    auto *why = label(localized("QuillAI asked for this. Check that these are the ones you mean."), 12,
                      Palette::secondaryText, this);
    why->setWordWrap(true);
    m_layout->addWidget(why);
    // Each message as the user knows it: sender, subject and date.
    const QLocale locale;
    // Lists at most the first `listed` messages. The title's count comes from the full number of
    // ids, so it may be larger than the number of rows.
    for (qsizetype i = 0; i < std::min<qsizetype>(n, listed); ++i) {
        // A message may have left the store since the assistant asked. Its row stays, with a note
        // in place of the subject and with sender and date empty, so the rows still add up to the
        // count in the title.
        const MailMessage *m = m_mail ? m_mail.stored->find(d.ids[i]) : nullptr;
        QString sender, subject, when;
        if (m) {
            sender = (*m)->from->name.trimmed().isEmpty() ? (*m)->from->email : (*m)->from->name.trimmed();
            subject = (*m)->subject.trimmed().isEmpty() ? localized("No Subject") : (*m)->subject.trimmed();
            // The date is shown in the user's own time zone and short format, so a mail sent late
            // in the evening elsewhere may carry the next day's date here.
            when = locale.toString((*m)->date.toDateTime().toLocalTime().date(), QLocale::ShortFormat);
        } else {
            subject = localized("A message no longer here");
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *from = label(sender, 12, Palette::text, this, QFont::Medium);
        from->setTextFormat(Qt::PlainText);
        auto *what = label(subject, 12, Palette::secondaryText, this);
        what->setTextFormat(Qt::PlainText);
        // A label normally insists on the width of its text. This small minimum replaces that, so
        // a long subject is cut at the edge and doesn't widen the chat.
        what->setMinimumWidth(40);
        auto *date = label(when, 12, Palette::tertiaryText, this);
        row->addWidget(from);
        row->addWidget(what, 1);
        row->addWidget(date);
        m_layout->addLayout(row);
    }
    // If listed were 5, 7 ids would give five rows and "and 2 more", so the user knows that the
    // question covers more than the rows above.
    if (n > listed)
        m_layout->addWidget(label(localized("and %@ more", "and %@ more",
                                            "Below a list of messages; the placeholder is how many are not listed.",
                                            {QString::number(n - listed)}),
                                  12, Palette::tertiaryText, this));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->setContentsMargins(0, 10, 0, 0);
    auto status = [&](const QString &iconName, const QColor &tint, const QString &text) {
        auto *i = new QLabel(this);
        i->setTextFormat(Qt::PlainText);
        i->setPixmap(icon(iconName, 13, tint, this));
        actions->addWidget(i);
        actions->addWidget(label(text, 12, Palette::secondaryText, this));
        actions->addStretch(1);
    };
    // The old buttons are about to be deleted and new ones come only with the asking stage, so in
    // the other stages both stay null.
    m_move = nullptr;
    m_keep = nullptr;
    switch (d.stage) {
    case Stage::asking: {
        actions->addStretch(1);
        // Nothing here is a default button: Return never moves mail.
        auto *keep = new PillButton(localized("Cancel"), this, false, ControlSize::extraLarge);
        keep->setAutoDefault(false);
        auto *move = new PillButton(localized("Move to Trash"), this, true, ControlSize::extraLarge);
        move->setAutoDefault(false);
        m_keep = keep;
        m_move = move;
        // The handlers capture the session and the id, not the card, which may be redrawn as a
        // result of the very click they handle.
        QPointer<QuillAISession> session = m_session;
        const QUuid item = m_item;
        connect(m_keep, &QPushButton::clicked, this, [session, item] {
            if (session)
                session->keepMessages(item);
        });
        connect(m_move, &QPushButton::clicked, this, [session, item] {
            if (session)
                session->confirmDeletion(item);
        });
        actions->addWidget(m_keep);
        actions->addWidget(m_move);
        break;
    }
    case Stage::moving:
        actions->addWidget(new Spinner(this, ControlSize::small));
        actions->addWidget(label(localized("Moving\u2026"), 12, Palette::secondaryText, this));
        actions->addStretch(1);
        break;
    // The words for the finished move come from the session's description and not from this card.
    case Stage::moved: status(QStringLiteral("delete-02"), Palette::tertiaryText.resolve(this), d.description); break;
    case Stage::kept:
        status(QStringLiteral("tick-02"), Palette::tertiaryText.resolve(this), localized("Left where they are"));
        break;
    }
    m_layout->addLayout(actions);
}

// Saves the draft as it is now, in a task of its own. The card is redrawn twice: at once, with the
// button off and reading "Saving…", and again when the store has answered, with either the problem
// or the stage the session then gives it.
void QuillAIEmailCard::save()
{
    const auto *e = email();
    if (!e || !m_mail)
        return;
    m_saving = true;
    m_problem.reset();
    refresh(m_isLast);
    // The card can be destroyed while the save is under way, so the task holds it weakly and takes
    // its own copies of the mail connection and the draft.
    QPointer<QuillAIEmailCard> self(this);
    const AssistantMail mail = m_mail;
    const Draft draft = e->draft;
    TaskHandle::spawn([self, mail, draft](CancellationToken) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await mail.savedDrafts->saveDraft(draft);
        } catch (const std::exception &error) {
            // A failed save becomes text here. Kept in a local variable, it reaches the card only
            // after the check below that the card still exists.
            failure = describeMailError(error);
        }
        if (!self)
            co_return;
        // Cleared after success and failure alike, and before the refresh; otherwise the Save
        // button would stay off and the user couldn't try again.
        self->m_saving = false;
        if (failure)
            self->m_problem = failure;
        else if (self->m_session)
            self->m_session->emailSaved(self->m_item);
        self->refresh(self->m_isLast);
    });
}

// Hands the draft over to the composer: the session is told first that the item is open there, and
// then the hook gets the draft along with the item's id.
void QuillAIEmailCard::edit()
{
    const auto *e = email();
    if (!e || !m_session)
        return;
    // Copied before the session is told, since e leads into the session's list and must not be
    // read once that call may have changed the item.
    const Draft draft = e->draft;
    m_session->emailOpened(m_item);
    if (m_hooks.compose)
        m_hooks.compose(draft, m_item);
}

} // namespace qb
