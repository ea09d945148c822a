/*
 * Builds four smaller calendar widgets: the list of calendars with their switches, the panel shown
 * without access, a time zone dialog and the line naming events at the same time. The list and the
 * panel keep no copy of the book's state. Their controls call the book or a callback, and the rows
 * are made anew from the book when it signals a change. The dialog writes its result through the
 * caller's pointer, so that string must outlive it. The conflict line is filled from outside and
 * hides itself when there is nothing to name.
 */
#include "ui/calendar/CalendarListViews.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarControls.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

class ColorDot : public QWidget {
public:
    ColorDot(CalendarColor color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(calendarPieces::opaque(m_color));
        p.drawEllipse(rect());
    }

private:
    CalendarColor m_color;
};

} // namespace

CalendarList::CalendarList(CalendarBook &book, QWidget *parent) : QWidget(parent), m_book(book)
{
    // Constructed on the widget, the layout installs itself as layout(), which rebuild casts and
    // uses; it has to exist before the first rebuild.
    new QVBoxLayout(this);
    connect(&book, &CalendarBook::calendarsChanged, this, &CalendarList::rebuild);
    connect(&book, &CalendarBook::hiddenIDsChanged, this, &CalendarList::rebuild);
    rebuild();
}

void CalendarList::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Taking an item out of the layout leaves its widget alive as a child of this list, so the
    // widget and the item are disposed of separately. The stretch at the end has no widget.
    while (QLayoutItem *item = column->takeAt(0)) {
        // Later: the row may hold the button whose click brought this here.
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop; without hiding, the old rows would stay visible
            // among the new ones until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    for (const auto &[source, calendars] : m_book.calendarsBySource()) {
        auto *heading = new QLabel(source.isEmpty() ? localized("Other") : source, this);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(kitFont(11, QFont::DemiBold));
        setInk(heading, Palette::secondaryText);
        column->addWidget(heading);
        for (const auto &c : calendars) {
            auto *row = new QWidget(this);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *toggle = new QCheckBox(row);
            // Set before toggled is connected, so filling in the state isn't taken for a click and
            // sent back to the book.
            toggle->setChecked(!m_book.hiddenIDs().contains(c.id));
            toggle->setObjectName(c.id);
            // A copy for the lambda, which outlives the loop and its c.
            const QString id = c.id;
            // The change is queued so that the checkbox has finished its own signal before the
            // book changes and hiddenIDsChanged rebuilds the rows. With this as the context, a
            // call still waiting is dropped if the list is destroyed.
            connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { QMetaObject::invokeMethod(this, [this, id, on] { m_book.setHidden(id, on); }, Qt::QueuedConnection); });
            line->addWidget(toggle);
            line->addWidget(new ColorDot(c.color, row));
            auto *title = new QLabel(c.title, row);
            title->setTextFormat(Qt::PlainText);
            title->setFont(kitFont(13));
            line->addWidget(title, 1);
            column->addWidget(row);
        }
    }
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
}

CalendarAccessView::CalendarAccessView(CalendarBook &book, std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QWidget(parent), m_book(book), m_openURL(std::move(openURL))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(14);
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(IconSet::pixmap(QStringLiteral("calendar-03"), QSizeF(scaled(40), scaled(40)), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(localized("Your Calendar, Beside Your Mail"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(18, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new QLabel(localized("Quillbox shows the calendars of this computer: those of GNOME Calendar and Evolution, with their Google, "
                                      "Microsoft and other online accounts, or a calendar of its own. An account is added in Settings \u2192 "
                                      "Online Accounts."),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setMaximumWidth(380);
    text->setFont(kitFont(13));
    setInk(text, Palette::secondaryText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    // The part that depends on access sits in a container of its own, so rebuild can empty it
    // without touching the icon and texts above.
    m_buttons = new QWidget(this);
    new QVBoxLayout(m_buttons);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(&book, &CalendarBook::accessChanged, this, &CalendarAccessView::rebuild);
    rebuild();
}

void CalendarAccessView::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(m_buttons->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        // Later: the row may hold the button whose click brought this here.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto access = m_book.access();
    // Write-only access is handled like a refusal and leads to the settings. Every other state
    // gets the button that asks for access.
    if (access == CalendarBook::Access::denied || access == CalendarBook::Access::writeOnly) {
        auto *off = new QLabel(localized("Quillbox may not use the calendar."),
                               m_buttons);
        off->setTextFormat(Qt::PlainText);
        off->setWordWrap(true);
        off->setMaximumWidth(380);
        off->setAlignment(Qt::AlignCenter);
        setInk(off, Palette::secondaryText);
        column->addWidget(off);
        auto *open = new CalendarPill(localized("Open Settings"), {}, CalendarPill::Look::prominent, m_buttons, 13);
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_openURL)
                m_openURL(QUrl(QStringLiteral("settings://privacy/calendars")));
        });
        column->addWidget(open, 0, Qt::AlignHCenter);
    } else {
        auto *allow = new CalendarPill(localized("Allow Calendar Access"), {}, CalendarPill::Look::prominent, m_buttons, 13);
        // The click only asks. The panel changes when the book emits accessChanged, whatever the
        // answer was.
        connect(allow, &QPushButton::clicked, this, [this] { m_book.requestAccess(); });
        column->addWidget(allow, 0, Qt::AlignHCenter);
    }
}

CalendarTimeZonePicker::CalendarTimeZonePicker(QString *selection, QWidget *parent) : QDialog(parent), m_selection(selection)
{
    setFixedSize(380, 480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(localized("Time Zone"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(14, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto *done = new QPushButton(localized("Done"), this);
    // Return presses this button. It closes the dialog as accepted without writing the selection,
    // which then keeps the value it came with.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(localized("Search a city or region"));
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, this, &CalendarTimeZonePicker::fill);
    // The choice is read from the item's data, because its visible text has spaces for underscores
    // and may end in an abbreviation.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        *m_selection = item->data(Qt::UserRole).toString();
        accept();
    });
    // Comes last because it reads the search field and the list, and marks the zone the caller's
    // string holds at this moment.
    fill();
}

QStringList CalendarTimeZonePicker::shownIdentifiers(const QString &query)
{
    QString q = query.toLower();
    // Identifiers are written with underscores, so "New York" is turned into "new_york" and found
    // within "america/new_york".
    q.replace(QLatin1Char(' '), QLatin1Char('_'));
    QStringList all;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        all << QString::fromUtf8(id);
    // Without a search text the system's zone is moved to the front: it is removed first so that
    // it doesn't appear twice. A search leaves the zones in the order Qt lists them.
    if (q.isEmpty()) {
        const QString current = QString::fromUtf8(systemZone().id());
        all.removeAll(current);
        all.prepend(current);
        return all;
    }
    QStringList found;
    for (const QString &id : all)
        if (id.toLower().contains(q))
            found << id;
    return found;
}

void CalendarTimeZonePicker::fill()
{
    m_list->clear();
    const QLocale locale;
    for (const QString &id : shownIdentifiers(m_search->text())) {
        const QTimeZone zone(id.toUtf8());
        QString name = QString(id).replace(QLatin1Char('_'), QLatin1Char(' '));
        // The standard-time name is asked for whatever the season, so a zone's abbreviation
        // doesn't change with summer time. An invalid zone is listed without one.
        const QString abbreviation = zone.isValid() ? zone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName, locale) : QString();
        // Given the list as its parent, the item adds itself and is owned by the list, whose clear
        // deletes it at the next fill.
        auto *item = new QListWidgetItem(name + (abbreviation.isEmpty() ? QString() : QStringLiteral("    ") + abbreviation), m_list);
        item->setData(Qt::UserRole, id);
        if (id == *m_selection)
            item->setIcon(QIcon(IconSet::pixmap(QStringLiteral("tick-02"), QSizeF(13, 13), ChoiceColors::accentColor(), devicePixelRatioF())));
    }
}

CalendarConflictLine::CalendarConflictLine(QWidget *parent) : QLabel(parent)
{
    // Event titles, from invitations too.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(kitFont(12));
    setInk(this, Palette::secondaryText);
    // Room for two lines of text and 2 pixels more; longer text is cut off. The height is measured
    // from font(), so the font has to be set first.
    setMaximumHeight(QFontMetrics(font()).lineSpacing() * 2 + 2);
    // Stays out of the way until setConflicts has something to show.
    hide();
}

QString CalendarConflictLine::text(const QList<CalendarItem> &others)
{
    QStringList titles;
    for (const auto &o : others)
        titles << o.title;
    return localized("Also at this time: ") + calendarFormats::list(titles, CalendarContext::current());
}

void CalendarConflictLine::setConflicts(const QList<CalendarItem> &others)
{
    // With no conflicts the old text stays in the hidden label; it is replaced before the line is
    // next shown.
    setVisible(!others.isEmpty());
    if (!others.isEmpty())
        setText(text(others));
}

} // namespace qb
