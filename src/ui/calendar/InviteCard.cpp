/*
 * Builds the invitation card's widgets from InviteCardModel and hands presses back to it. The
 * model's changed signal runs rebuild(), which throws the laid-out widgets away and makes them
 * anew from the model's look, summary, actions and problem, so nothing kept in a widget survives a
 * change. rebuild() also stores the widths at which the arrangement flips; resizeEvent() compares
 * the new width with them and queues another rebuild when one is crossed. The model starts loading
 * at the first show, not at construction, so a card that is never shown fetches nothing.
 */
#include "ui/calendar/InviteCard.h"

#include "mail/model/Localized.h"
#include "ui/calendar/CalendarControls.h"
#include "ui/calendar/CalendarListViews.h"
#include "ui/kit/ElidedName.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

constexpr DynamicColor faintText = dynamicGrey(163, 115);
constexpr DynamicColor mutedText = dynamicGrey(140, 138);

// Plain text format keeps markup in an event's title or a reply from being rendered. This one
// takes a dynamic colour through setInk(); coloured() below takes one already resolved.
QLabel *cardText(const QString &t, qreal size, QFont::Weight weight, const DynamicColor &ink, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    setInk(l, ink);
    return l;
}

// For colours known only as a QColor: the label's own palette is copied and just its WindowText
// changed, so the other roles stay as they were. The colour is fixed until the next rebuild.
QLabel *coloured(const QString &t, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The pixmap is made once, in the given tint and for the parent's pixel ratio at that moment;
// rebuild() makes it again.
QLabel *icon(const QString &name, qreal side, const QColor &tint, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(IconSet::pixmap(name, QSizeF(scaled(side), scaled(side)), tint, parent->devicePixelRatioF()));
    return l;
}

// One line that gives way in a narrow card rather than widening it past its pane.
class ElidingLabel : public ElidedName {
public:
    explicit ElidingLabel(const QString &text, QWidget *parent = nullptr) : ElidedName(text, parent, 6) {}
};

// The date badge: the month over the day.
class DateBadge : public QWidget {
public:
    DateBadge(QString month, QString day, bool cancelled, QWidget *parent)
        : QWidget(parent), m_month(std::move(month)), m_day(std::move(day)), m_cancelled(cancelled)
    {
        // rebuild() counts this 46 in its width sums (24 + 46 + 12) and in the 58-point indent of
        // the lines below the text. A change here has to be made there too.
        setFixedSize(46, 48);
    }

protected:
    // Colours are resolved at each paint rather than stored. A cancelled event gets the muted grey
    // for both month and day, so the month loses its red.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        p.fillPath(shape, dynamicGrey(58, 243).resolve(this));
        QFont month = kitFont(10, QFont::DemiBold);
        month.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        p.setFont(month);
        p.setPen(m_cancelled ? mutedText.resolve(this) : Palette::danger());
        // The month's box runs from 6 to 20 and the day's from 19 to 45, both inside the 48-point
        // height; each text is centred in its own box.
        p.drawText(QRectF(0, 6, width(), 14), Qt::AlignCenter, m_month);
        p.setFont(kitFont(19, QFont::DemiBold));
        p.setPen(m_cancelled ? mutedText.resolve(this) : Palette::text.resolve(this));
        p.drawText(QRectF(0, 19, width(), 26), Qt::AlignCenter, m_day);
    }

private:
    QString m_month, m_day;
    bool m_cancelled;
};

// A row's width at its widgets' ideal sizes. Its layout can't tell yet:
// widgets made while the card shows are hidden until it lays them out.
int naturalWidth(const QBoxLayout *row)
{
    int width = 0;
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        if (QWidget *w = item->widget())
            width += w->sizeHint().width();
        else if (auto *inner = qobject_cast<QBoxLayout *>(item->layout()))
            width += naturalWidth(inner);
        else
            continue;
        // Only widgets and nested rows get here. Stretches and spacers took the continue above, so
        // they add neither width nor a gap.
        ++items;
    }
    // Three widgets of 40 with a spacing of 6 give 120 + 2 * 6 = 132. An empty row gives 0, and a
    // negative spacing counts as none.
    return width + std::max(0, items - 1) * std::max(0, row->spacing());
}

// Empties a layout at every depth. The old widgets are hidden at once: until
// they are deleted they would still show where they were laid out.
void clearLayout(QLayout *layout)
{
    // takeAt() hands the item over to the caller, and the rest move up, so index 0 is right until
    // it returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted later, not here: a rebuild can start from a click on one of these very
            // buttons, whose handler is still running.
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is the layout itself, so this deletes it once it is empty.
        // For a widget it frees only the layout's item, not the widget.
        delete item;
    }
}

} // namespace

// The model is a child of the card and goes with it, even while a load or an answer is under way;
// its coroutines watch for that themselves.
InviteCard::InviteCard(InviteCardContext context, CalendarMail mail, MailMessage message, QWidget *parent)
    : QWidget(parent), m_model(new InviteCardModel(std::move(context), mail, std::move(message), this))
{
    setObjectName(QStringLiteral("inviteCard"));
    auto *column = new QVBoxLayout(this);
    // The pane sets the width and the card fits itself to it (see resizeEvent).
    column->setSizeConstraint(QLayout::SetNoConstraint);
    connect(m_model, &InviteCardModel::changed, this, &InviteCard::rebuild);
    // This first build comes before load(), so it shows whatever the invites already hold for the
    // message, or the loading row when they hold nothing.
    rebuild();
}

QSize InviteCard::minimumSizeHint() const
{
    const QSize least = QWidget::minimumSizeHint();
    // A layout minimum of 520 is reported as 300, one of 240 stays 240. Reporting the full 520
    // would keep the pane from ever getting narrow enough for the stacked arrangement.
    return QSize(std::min(least.width(), leastWidth), least.height());
}

// Compares the width with the limits the last rebuild() stored. With m_wideWidth at 564, going
// from 600 to 540 makes the first test true while m_stacked is still false, so a rebuild is
// queued; going on to 500 changes nothing. The split limit counts only while stacked, since the
// wide row has no split. The one-row looks don't depend on the width and are left alone.
void InviteCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Laid out again, after this resize, when it crosses the narrow width.
    if (m_model->look() == InviteCardModel::Look::card
        && ((width() < m_wideWidth) != m_stacked || (m_stacked && (width() < m_splitWidth) != m_split)))
        QMetaObject::invokeMethod(this, &InviteCard::rebuild, Qt::QueuedConnection);
}

void InviteCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A card can be shown many times, as when its pane is hidden and comes back, but loads once.
    // After a failure only Retry loads again.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_model->load();
    }
}

void InviteCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-point inset centres the one-point outline on whole pixels and keeps it from being
    // cut at the edge. Only the full card is filled; the loading, failed and unreadable rows get
    // the outline alone.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (m_model->look() == InviteCardModel::Look::card)
        p.fillPath(shape, ChoiceColors::cardColor().resolve(this));
    p.strokePath(shape, QPen(Palette::border.resolve(this), 1));
}

QStringList InviteCard::buttonTitles() const
{
    // Visibility is asked relative to the card, so this works before the card itself is on screen
    // and leaves out old buttons that clearLayout() hid but that aren't deleted yet. The dots
    // button has no text and is skipped.
    QStringList titles;
    for (auto *b : findChildren<QPushButton *>())
        if (b->isVisibleTo(const_cast<InviteCard *>(this)) && !b->text().isEmpty())
            titles << b->text();
    return titles;
}

// Clicks the first button with that title and stops, as the click may rebuild the card. A title no
// button has does nothing, and neither does a disabled button, since click() ignores those.
void InviteCard::press(const QString &title)
{
    for (auto *b : findChildren<QPushButton *>())
        if (b->text() == title) {
            b->click();
            return;
        }
}

void InviteCard::rebuild()
{
    // The cast holds because the constructor installs a QVBoxLayout and nothing replaces it. The
    // column itself is kept over rebuilds; only its contents go.
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    const auto look = m_model->look();
    if (look != InviteCardModel::Look::card) {
        // The looks without an event share one row of fixed height and return early. The stored
        // widths keep their last values, which does no harm as resizeEvent() reads them only for
        // the full card.
        column->setContentsMargins(14, 0, 14, 0);
        auto *row = new QWidget(this);
        row->setFixedHeight(50);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        if (look == InviteCardModel::Look::loading) {
            line->addWidget(new Spinner(row, ControlSize::small));
            line->addWidget(cardText(localized("Reading the invitation\u2026"), 12, QFont::Normal, mutedText, row));
            line->addStretch(1);
        } else if (look == InviteCardModel::Look::failed) {
            line->addWidget(icon(QStringLiteral("calendar-03"), 13, mutedText.resolve(this), row));
            // The stretch of 1 gives the text the spare width and so pushes Retry to the right
            // edge.
            line->addWidget(cardText(localized("The invitation couldn't be read: %@", {m_model->reason()}), 12, QFont::Normal, mutedText, row), 1);
            auto *retry = new CalendarPill(localized("Retry"), {}, CalendarPill::Look::plain, row);
            connect(retry, &QPushButton::clicked, m_model, [this] { m_model->retry(); });
            line->addWidget(retry);
        } else {
            // Only the unreadable look is left here. Its reason can be empty, and then the general
            // sentence takes its place. The file can still be opened, since that needs the
            // attachment and not a parsed event.
            line->addWidget(icon(QStringLiteral("calendar-03"), 13, mutedText.resolve(this), row));
            line->addWidget(cardText(m_model->reason().isEmpty() ? localized("This invitation holds no event Quillbox can read.") : m_model->reason(), 12,
                                 QFont::Normal, mutedText, row),
                            1);
            auto *open = new CalendarPill(localized("Open in Calendar\u2026"), {}, CalendarPill::Look::plain, row);
            connect(open, &QPushButton::clicked, m_model, [this] { m_model->openInvitationFile(); });
            line->addWidget(open);
        }
        column->addWidget(row);
        update();
        return;
    }

    // Not tested for null: the card look requires an invite with a main event, and those are the
    // two things summary() needs.
    const auto summary = m_model->summary();
    const bool cancelled = summary->kind == InviteSummary::Kind::cancellation;
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto *main = new QHBoxLayout;
    main->setSpacing(12);
    main->addWidget(new DateBadge(summary->month, summary->day, cancelled, this), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    QLabel *title = cardText(summary->title, 14, QFont::DemiBold, cancelled ? faintText : Palette::text, this);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The strike-out goes on a copy of the label's font, so size and weight stay as cardText() set
    // them.
    if (cancelled) {
        QFont f = title->font();
        f.setStrikeOut(true);
        title->setFont(f);
    }
    lines->addWidget(title);
    // The whole span, never cut short: a narrow card wraps it (see below).
    auto *when = new QLabel(summary->when, this);
    when->setObjectName(QStringLiteral("when"));
    when->setTextFormat(Qt::PlainText);
    when->setFont(kitFont(12, QFont::Normal));
    setInk(when, faintText);
    when->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(when);
    if (cancelled) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(icon(QStringLiteral("calendar-remove-01"), 12, Palette::danger(), this));
        row->addWidget(coloured(localized("This event was cancelled."), 12, QFont::Medium, Palette::danger(), this));
        row->addStretch(1);
        lines->addLayout(row);
    } else if (summary->kind == InviteSummary::Kind::reply) {
        lines->addWidget(cardText(summary->replyText, 12, QFont::Medium, Palette::text, this));
    }
    // Filled first and placed last: whether the buttons stand beside the text or under it depends
    // on their total width, known only once all of them exist.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    const InviteCardModel::Actions a = m_model->actions();
    const auto additions = m_model->additionState();
    // Makes one button and appends it to the actions row. The action is copied into the
    // connection, so it may capture the card and values but not the locals of this function, which
    // are gone when it runs.
    auto pill = [&](const QString &title, const QString &iconName, CalendarPill::Look pillLook, std::function<void()> action, bool busy = false,
                    bool enabled = true) {
        auto *b = new CalendarPill(title, iconName, pillLook, this);
        b->setBusy(busy);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, action);
        actions->addWidget(b);
        return b;
    };
    // While an answer is being sent, the pill pressed shows as busy and all three are disabled.
    // After a press on Maybe, answering() equals maybe for that one pill alone; with no answer
    // under way it is empty and equals none.
    if (a.goingQuestion) {
        actions->addWidget(cardText(localized("Going?"), 12, QFont::Medium, faintText, this));
        for (auto answer : InviteReply::allAnswers()) {
            const QString t = answer == InviteReply::Answer::yes ? localized("Yes") : answer == InviteReply::Answer::maybe ? localized("Maybe") : localized("No");
            pill(t, {}, answer == InviteReply::Answer::yes ? CalendarPill::Look::prominent : CalendarPill::Look::plain,
                 [this, answer] { m_model->answer(answer, true); }, m_model->answering() == answer, !m_model->answering());
        }
    }
    if (a.answered) {
        const bool yes = *a.answered == InviteReply::Answer::yes;
        const QString iconName = yes ? QStringLiteral("calendar-check-01") : *a.answered == InviteReply::Answer::maybe ? QStringLiteral("calendar-03") : QStringLiteral("calendar-remove-01");
        const QString label = yes ? localized("Going") : *a.answered == InviteReply::Answer::maybe ? localized("Maybe Going") : localized("Not Going");
        const QColor color = yes ? Palette::success() : faintText.resolve(this);
        // The answer is where one changes it: pressing it offers the others.
        auto *answered = new QPushButton(QIcon(IconSet::pixmap(iconName, QSizeF(scaled(13), scaled(13)), color, devicePixelRatioF())), label, this);
        answered->setObjectName(QStringLiteral("answeredButton"));
        answered->setFlat(true);
        answered->setFont(kitFont(12, QFont::Medium));
        answered->setCursor(Qt::PointingHandCursor);
        QPalette pal = answered->palette();
        pal.setColor(QPalette::ButtonText, color);
        answered->setPalette(pal);
        quickTip(answered, localized("Change Answer"));
        // The menu belongs to the button and is deleted with it at the next rebuild. changeAnswer
        // leaves out the stored answer, so after a Yes it offers Maybe and No.
        auto *change = new QMenu(answered);
        for (auto answer : a.changeAnswer)
            change->addAction(answer == InviteReply::Answer::yes ? localized("Yes") : answer == InviteReply::Answer::maybe ? localized("Maybe") : localized("No"),
                              this, [this, answer] { m_model->answer(answer, true); });
        answered->setMenu(change);
        actions->addWidget(answered);
    }
    // What is in the row so far is the answer part: the question with its pills, or the answered
    // button. A split card keeps these first items together and moves the later ones down. It is 0
    // when the invitation can't be answered.
    const int answerItems = actions->count();
    if (a.addedLabel) {
        actions->addWidget(icon(QStringLiteral("calendar-check-01"), 13, Palette::success(), this));
        actions->addWidget(coloured(localized("Added to Calendar"), 12, QFont::Medium, Palette::success(), this));
    }
    // Busy and disabled while the model adds, so a second press can't start another add. The Add
    // to Calendar pill below works the same way.
    if (a.addUpdated) {
        CalendarPill *b = pill(localized("Add Updated Event"), QStringLiteral("calendar-add-01"), CalendarPill::Look::prominent, [this] { m_model->addToCalendar(); },
                               m_model->isAdding(), !m_model->isAdding());
        quickTip(b, localized("The organizer changed this event after you added it"));
    }
    if (a.addToCalendar)
        pill(localized("Add to Calendar"), QStringLiteral("calendar-add-01"), CalendarPill::Look::prominent, [this] { m_model->addToCalendar(); },
             m_model->isAdding(), !m_model->isAdding());
    if (a.removeFromCalendar)
        pill(localized("Remove from Calendar"), QStringLiteral("calendar-remove-01"), CalendarPill::Look::prominent, [this] { m_model->removeFromCalendar(); });
    if (a.showInCalendar) {
        CalendarPill *b = pill(localized("Show in Calendar"), {}, CalendarPill::Look::plain, [this] { m_model->showInCalendar(); });
        if (cancelled)
            quickTip(b, localized("You added this event. Remove it in Calendar."));
    }
    if (a.menu) {
        auto *more = new QPushButton(this);
        more->setObjectName(QStringLiteral("moreButton"));
        more->setFlat(true);
        // The dots alone: the style's menu arrow beside them squeezed both
        // into the 24-point square.
        more->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0}"
                                           "QPushButton::menu-indicator{image:none;width:0}"));
        more->setAccessibleName(localized("More"));
        more->setIcon(QIcon(IconSet::pixmap(QStringLiteral("more-horizontal"), QSizeF(14, 14), faintText.resolve(this), devicePixelRatioF())));
        more->setFixedSize(24, 24);
        auto *menu = new QMenu(more);
        // The same answers the answered button offers. They are here as well because changeAnswer
        // is filled even while the question is shown in that button's place.
        if (!a.changeAnswer.isEmpty()) {
            QMenu *change = menu->addMenu(localized("Change Answer"));
            for (auto answer : a.changeAnswer)
                change->addAction(answer == InviteReply::Answer::yes ? localized("Yes") : answer == InviteReply::Answer::maybe ? localized("Maybe") : localized("No"),
                                  this, [this, answer] { m_model->answer(answer, true); });
            menu->addSeparator();
        }
        // Differs from the other answers only in the false passed for sending. All three are
        // offered, the stored one included.
        if (a.answerWithoutSending) {
            QMenu *quiet = menu->addMenu(localized("Answer without Sending"));
            for (auto answer : InviteReply::allAnswers())
                quiet->addAction(answer == InviteReply::Answer::yes ? localized("Yes") : answer == InviteReply::Answer::maybe ? localized("Maybe") : localized("No"),
                                 this, [this, answer] { m_model->answer(answer, false); });
            menu->addSeparator();
        }
        // Excludes Add Again further down: this one needs an event that isn't in the calendar,
        // that one an event that is. The two entries between them are there whenever the menu is.
        if (a.menuAddToCalendar)
            menu->addAction(localized("Add to Calendar"), this, [this] { m_model->addToCalendar(); });
        menu->addAction(localized("Open in Quillbox"), this, [this] { m_model->openInApp(); });
        menu->addAction(localized("Open in Calendar\u2026"), this, [this] { m_model->openInvitationFile(); });
        if (a.menuAddAgain)
            menu->addAction(localized("Add Again"), this, [this] { m_model->addToCalendar(); });
        more->setMenu(menu);
        actions->addWidget(more);
    }
    // Measured once the last button is in and before the row is placed; anything added to it later
    // would be missing from the limits below.
    const int actionsWidth = naturalWidth(actions);
    // Narrow (the reading pane beside a list): the details one under another
    // and the buttons below them, so the card never widens its column.
    // The wide row fits when the buttons at their size leave the text its
    // date line (and no less than a column's worth).
    m_wideWidth = 24 + 46 + 12 + std::max(when->sizeHint().width(), textColumnLeast) + 12 + actionsWidth;
    // With a date line of 180 and buttons of 250 the wide row needs 24 + 46 + 12 + 220 + 12 + 250
    // = 564, the 220 being the text column's least. A card 540 wide is stacked then, one 564 wide
    // is not. A width of 0 counts as wide.
    m_stacked = width() > 0 && width() < m_wideWidth;
    // The room the text column has: links give way in the middle beyond it.
    const int textRoom = std::max(120, (width() > 0 ? width() : m_wideWidth) - 24 - 46 - 12 - (m_stacked ? 0 : actionsWidth + 12));
    if (m_stacked) {
        // The time under the date when the line is wider than the column,
        // and wrapped at spaces when even that is too wide.
        if (when->fontMetrics().horizontalAdvance(summary->when) > textRoom)
            when->setText(QString(summary->when).replace(QStringLiteral(" \u00b7 "), QStringLiteral("\n")));
        // The stacking limit was taken above from the one-line text, so breaking the line here
        // doesn't lower it. Otherwise the card would go wide again too early and flip back.
        when->setWordWrap(true);
    }
    // The rows are only collected here. Whether they stand side by side or one under another is
    // decided when all their widths are known.
    QList<QHBoxLayout *> detailRows;
    // Builds one detail: a link when there is an action, else a plain label that shortens itself.
    // The row is returned so that the caller can put more into it.
    auto detail = [&](const QString &iconName, const QString &value, const QColor &color, std::function<void()> action, const QString &tip) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(icon(iconName, 12, color, this));
        if (action) {
            // The link's text is cut to the room of this build. A wide card of 700 with 250 of
            // buttons has 700 - 82 - 262 = 356 for text, which at a scale of 1 leaves 356 - 12 - 8
            // = 336 beside the icon. The middle goes, so both ends stay readable.
            const QString shown = QFontMetrics(kitFont(12, QFont::Medium)).elidedText(value, Qt::ElideMiddle, textRoom - int(scaled(12)) - 8);
            auto *b = new CalendarPill(shown, {}, CalendarPill::Look::link, this);
            connect(b, &QPushButton::clicked, this, action);
            quickTip(b, tip);
            row->addWidget(b);
        } else {
            auto *l = new ElidingLabel(value, this);
            l->setTextFormat(Qt::PlainText);
            l->setFont(kitFont(12, QFont::Normal));
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, color);
            l->setPalette(pal);
            if (!tip.isEmpty())
                quickTip(l, tip);
            row->addWidget(l);
        }
        detailRows.append(row);
        return row;
    };
    if (summary->recurrence)
        detail(QStringLiteral("repeat"), *summary->recurrence, faintText.resolve(this), nullptr, {});
    // The label names only the service, so the tip shows the full address behind it.
    if (summary->meeting)
        detail(QStringLiteral("video-01"), localized("Join %@", {summary->meeting->service}), ChoiceColors::accentColor(), [this] { m_model->openMeeting(); },
               summary->meeting->url.toString());
    if (summary->location)
        detail(QStringLiteral("location-01"), *summary->location, ChoiceColors::accentColor(), [this] { m_model->showInMaps(); }, localized("Show in Maps"));
    if (summary->organizer) {
        QHBoxLayout *row = detail(QStringLiteral("user"), *summary->organizer, faintText.resolve(this), nullptr, localized("Organizer"));
        if (summary->organizerAddress) {
            auto *address = new ElidingLabel(*summary->organizerAddress, this);
            address->setObjectName(QStringLiteral("organizerAddress"));
            address->setTextFormat(Qt::PlainText);
            address->setFont(kitFont(12, QFont::Normal));
            setInk(address, mutedText);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Index 2 is right after the icon at 0 and the name at 1. The address is a label of
            // its own so that it can be selected and has the lighter ink.
            row->insertWidget(2, address);
        }
    }
    // The details side by side when they fit, else one under another.
    int detailsWidth = 0;
    // Each row adds its width and a gap of 12, and the last gap is taken off in the comparison.
    // Rows of 100, 150 and 90 make 376 - 12 = 364, too wide for a text room of 356, so they are
    // stacked. With no rows the sum is -12 and never too wide.
    for (QHBoxLayout *row : detailRows)
        detailsWidth += naturalWidth(row) + 12;
    const bool detailsStacked = m_stacked || detailsWidth - 12 > textRoom;
    QBoxLayout *details = detailsStacked ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    details->setSpacing(detailsStacked ? 3 : 12);
    // One under another, each row needs its own stretch to stay at the left; side by side, a
    // single stretch after the last does it.
    for (QHBoxLayout *row : detailRows) {
        if (detailsStacked)
            row->addStretch(1);
        details->addLayout(row);
    }
    if (!detailsStacked)
        details->addStretch(1);
    lines->addLayout(details);
    if (summary->leftOut) {
        // Events of the file the card doesn't show are said, never dropped unseen.
        auto *left = new QLabel(*summary->leftOut, this);
        left->setObjectName(QStringLiteral("leftOut"));
        left->setTextFormat(Qt::PlainText);
        left->setWordWrap(true);
        left->setFont(kitFont(12, QFont::Normal));
        setInk(left, mutedText);
        lines->addWidget(left);
    }
    // The stretch gives the text the width the buttons don't need.
    main->addLayout(lines, 1);

    if (m_stacked) {
        // Buttons of 250 need 250 + 24 + 46 + 12 = 332, so a stacked card narrower than that
        // splits them. With nothing to part, no answer or nothing but the answer, the limit is 0
        // and no width is below it. On a wide card both values keep their last state, and
        // resizeEvent() doesn't read them.
        lines->addSpacing(6);
        // Buttons wider than the column: the answer on one row, the rest under it.
        m_splitWidth = answerItems > 0 && answerItems < actions->count() ? actionsWidth + 24 + 46 + 12 : 0;
        m_split = width() < m_splitWidth;
        if (m_split) {
            auto *rest = new QHBoxLayout;
            rest->setSpacing(6);
            // The index stays the same as each take moves the next item into its place. Only the
            // layout items change rows; the buttons remain children of the card.
            while (actions->count() > answerItems)
                rest->addItem(actions->takeAt(answerItems));
            rest->addStretch(1);
            actions->addStretch(1);
            lines->addLayout(actions);
            lines->addSpacing(4);
            lines->addLayout(rest);
        } else {
            actions->addStretch(1);
            lines->addLayout(actions);
        }
    } else {
        main->addLayout(actions);
    }
    column->addLayout(main);
    // A cancelled event takes no time any more, so its clashes with others aren't shown.
    if (!cancelled) {
        auto *conflicts = new CalendarConflictLine(this);
        conflicts->setConflicts(m_model->conflicts());
        // 58 is the badge's 46 and the gap of 12, so the line starts under the text and not under
        // the badge. The problem row below does the same.
        conflicts->setContentsMargins(58, 0, 0, 0);
        column->addWidget(conflicts);
    }
    if (const auto problem = m_model->problem()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(58, 0, 0, 0);
        row->setSpacing(8);
        // A failure is red and wraps, as its text can carry a long error. The other kind, denied
        // calendar access, is one grey line.
        if (problem->kind == InviteCardModel::Problem::Kind::failed) {
            QLabel *l = coloured(problem->text, 12, QFont::Normal, Palette::danger(), this);
            l->setWordWrap(true);
            row->addWidget(l, 1);
        } else {
            row->addWidget(cardText(problem->text, 12, QFont::Normal, faintText, this));
            row->addStretch(1);
        }
        column->addLayout(row);
    }
    // The outline and fill are painted by the card itself and depend on the look, so a new look
    // needs a repaint even when the size stays the same.
    update();
}

} // namespace qb
