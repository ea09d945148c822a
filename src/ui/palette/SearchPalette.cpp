/*
 * Shows one field over a result list that works in two modes: text beginning with ">" filters the
 * commands of PaletteCommands, other text is a search run by SearchEverywhereModel. Typing goes
 * into the model, whose changed signal calls refresh; that brings the field, the scope bar and the
 * footer up to date and rebuilds the list's entries, which the delegate measures and paints.
 * Clicks and keys go back to the model or the commands, and both close the palette through
 * m_close. The query lives in the model, and the field only mirrors it.
 */
#include "ui/palette/SearchPalette.h"

#include "mail/text/ContactNames.h"
#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FolderRoleIcon.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ListDates.h"
#include "ui/kit/PaletteLook.h"
#include "ui/kit/SenderBadge.h"
#include "ui/window/FrameShell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Translates for the free functions here, which have no tr() of their own.
QString searchPaletteTr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("SearchPalette", text, comment);
}

constexpr int searchCardWidth = 680;
constexpr int searchListHeight = 430;

using Row = SearchEverywhereModel::Row;

// One line of the result list.
struct Entry {
    // A note or a heading is text alone: it has no identity, is never selected and does nothing
    // when clicked. Command rows come only in the command mode; places, headings, messages and the
    // servers row only in a search.
    enum class Kind { command, place, note, heading, message, servers };
    Kind kind = Kind::note;
    QString identity;      // the model's row identity, for selection and scrolling
    QString text;          // the note's, the heading's, the command's title
    // Filled for command and place rows only, as the message below is for message rows only.
    PaletteCommands::Command command;
    std::optional<MailMessage> message;
    // Set as the entries are built, so a moved highlight shows only once refreshRows has made them
    // anew.
    bool selected = false;
};

enum SearchRole { EntryRole = Qt::UserRole + 1 };

class Rows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Each change replaces the whole list. The reset makes the view drop its own current row and
    // selection, which is why the highlight is kept in Entry::selected.
    void set(QList<Entry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    const QList<Entry> &entries() const { return m_entries; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_entries[index.row()].text;
        if (role == EntryRole)
            return index.row();
        return {};
    }
    // The row with this identity, or -1. Notes and headings have an empty identity and are passed
    // over, so asking for an empty one finds nothing.
    int rowOf(const QString &identity) const
    {
        for (int i = 0; i < m_entries.size(); ++i)
            if (!m_entries[i].identity.isEmpty() && m_entries[i].identity == identity)
                return i;
        return -1;
    }

private:
    QList<Entry> m_entries;
};

// A line with the search words in bold and the primary text colour.
void drawMarked(QPainter &p, const QRectF &rect, const QString &text, const QList<TextRange> &ranges, const QFont &font,
                const QColor &colour, const QColor &marked, int maxLines)
{
    // A text layout is used because one drawText call can't mix weights and colours within a
    // string. The ranges count characters of exactly this text, so a caller that elides it must
    // ask for the ranges of the elided string.
    QTextLayout layout(text, font);
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange &r : ranges) {
        QTextLayout::FormatRange f;
        f.start = int(r.start);
        f.length = int(r.length);
        f.format.setFontWeight(QFont::Bold);
        f.format.setForeground(marked);
        formats.append(f);
    }
    layout.setFormats(formats);
    QTextOption option;
    // With several lines a word too long for the width is broken inside; a single line isn't
    // wrapped at all and may run past the rectangle.
    option.setWrapMode(maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    // Ends when the text runs out or at maxLines, whichever comes first; text beyond that isn't
    // drawn.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    p.save();
    // Callers elide with the plain font, but the marked words are bold and can be wider. The clip
    // keeps such a line from running into what stands to its right.
    p.setClipRect(rect);
    p.setPen(colour);
    layout.draw(&p, rect.topLeft());
    p.restore();
}

// Sender, subject, the excerpt's lines and the place line, with the row's padding.
int messageRowHeight(int excerptLines)
{
    const qreal sender = QFontMetricsF(kitFont(13)).height(), excerpt = QFontMetricsF(kitFont(12)).height(),
                place = QFontMetricsF(kitFont(11)).height();
    // Follows the steps of paintMessage and has to change with them. With line heights of 16, 15
    // and 14 for sender, excerpt and place, two excerpt lines give 9 + 16 + 2 + 16 + 2 + 32 + 2 +
    // 14 + 9 = 102, and a message without an excerpt gives 70.
    return int(9 + sender + 2 + sender + 2 + (excerptLines > 0 ? excerpt * excerptLines + 2 : 0) + 2 + place + 9);
}

// Measures and paints the rows of every kind. It reads the entries straight from Rows by row
// number instead of through the model's roles, so it works only on a list that shows that same
// Rows.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(SearchEverywhereModel *model, PaletteContext context, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_context(std::move(context))
    {
    }
    // Set right after construction, before the list gets the delegate; sizeHint and paint use it
    // without a check.
    const Rows *rows = nullptr;

    // The model's excerpt for the message if it has one, else the message's own snippet. The entry
    // has to be a message. Measuring and painting both ask here, so that they count the lines of
    // the same text.
    QString excerptOf(const Entry &e) const
    {
        const auto &excerpts = m_model->excerpts();
        if (const auto it = excerpts.constFind(e.message->id()); it != excerpts.constEnd())
            return *it;
        return e.message->fields().displaySnippet();
    }

    // The width of 100 is nominal, as the rows take the list's width; the height is what counts.
    // Text heights grow with the text scale, except for commands and places, which stay at 40.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Entry &e = rows->entries().at(index.row());
        const qreal scale = AppTextSize::current().scale();
        switch (e.kind) {
        case Entry::Kind::command:
        case Entry::Kind::place: return QSize(100, 40);
        // At a scale of 1 a note is int(16.8 + 20) = 36 high and a heading int(15.4 + 12) = 27.
        case Entry::Kind::note: return QSize(100, int(12 * 1.4 * scale + 20));
        case Entry::Kind::heading: return QSize(100, int(11 * 1.4 * scale + 12));
        case Entry::Kind::message: {
            const QString excerpt = excerptOf(e);
            // The row spans the list's viewport; option.rect may still hold an earlier width.
            const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
            const int rowWidth = view ? view->viewport()->width() : option.rect.width();
            // The width of the text column in paintMessage: without the inset of 8 on either side,
            // the padding of 12, the badge of 30, the gap of 12 and the 12 at the right. A
            // viewport of 680 leaves 598.
            const int width = std::max(100, rowWidth - 16 - 12 - 30 - 12 - 12);
            const QFontMetrics fm(kitFont(12));
            // The height of the wrapped text divided by the line spacing gives the number of
            // lines, at most two: 48 at a spacing of 16 is three lines, counted as two. The inner
            // max keeps the division from a spacing of 0.
            const int lines = excerpt.isEmpty() ? 0
                                                : std::min(2, fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, excerpt).height()
                                                                  / std::max(1, fm.lineSpacing()));
            // The extra 2 is the one pixel above and below that paint takes off the row.
            return QSize(100, messageRowHeight(lines) + 2);
        }
        case Entry::Kind::servers: return QSize(100, int(13 * 1.35 * scale + 11 * 1.35 * scale + 24) + 2);
        }
        return QSize(100, 38);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Entry &e = rows->entries().at(index.row());
        const QWidget *on = option.widget;
        const qreal scale = AppTextSize::current().scale();
        const QColor primary = Palette::text.resolve(on), secondary = Palette::secondaryText.resolve(on),
                     tertiary = Palette::tertiaryText.resolve(on);
        // Paired with the restore at the end, so that no pen, font or brush of one row reaches the
        // next. A case that returned early would break the pair.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The list's own inset of 8 on either side.
        const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
        const bool hovered = option.state & QStyle::State_MouseOver;
        switch (e.kind) {
        case Entry::Kind::command:
        case Entry::Kind::place: {
            if (e.selected)
                PaletteLook::paintSelection(*p, row, on);
            const qreal icon = 17 * scale;
            IconSet::paint(*p, QRectF(row.left() + 12 + (30 - icon) / 2, row.center().y() - icon / 2, icon, icon),
                           e.command.icon, secondary);
            const qreal x = row.left() + 12 + 30 + 12;
            // The right limit of the title. A key cap moves it left by what paintKeyCap returns
            // less 8, so a long title is elided before the cap and not under it. A command shows
            // its shortcut at all times, a place the Return key only while selected.
            qreal right = row.right() - 12;
            if (e.kind == Entry::Kind::command && e.command.keys)
                right = PaletteLook::paintKeyCap(*p, *e.command.keys, right, row.center().y(), on) - 8;
            else if (e.kind == Entry::Kind::place && e.selected)
                right = PaletteLook::paintKeyCap(*p, QStringLiteral("↩"), right, row.center().y(), on) - 8;
            const QFont font = kitFont(13);
            p->setFont(font);
            p->setPen(primary);
            p->drawText(QRectF(x, row.top(), right - x, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetricsF(font).elidedText(e.command.title, Qt::ElideRight, std::max<qreal>(0, right - x)));
            break;
        }
        case Entry::Kind::note: {
            const QFont font = kitFont(12);
            p->setFont(font);
            p->setPen(secondary);
            p->drawText(row.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, e.text);
            break;
        }
        case Entry::Kind::heading: {
            const QFont font = kitFont(11, QFont::DemiBold);
            p->setFont(font);
            p->setPen(tertiary);
            // Set at the bottom of its row, so the free space falls above and the heading stands
            // close to the messages it belongs to.
            p->drawText(row.adjusted(12, 10, -12, -2), Qt::AlignBottom | Qt::AlignLeft, e.text);
            break;
        }
        case Entry::Kind::message: paintMessage(*p, row, e, on, hovered); break;
        case Entry::Kind::servers: paintServers(*p, row, e, on); break;
        }
        p->restore();
    }

private:
    void paintMessage(QPainter &p, const QRectF &row, const Entry &e, const QWidget *on, bool hovered) const
    {
        const qreal scale = AppTextSize::current().scale();
        const QColor primary = Palette::text.resolve(on), secondary = Palette::secondaryText.resolve(on),
                     tertiary = Palette::tertiaryText.resolve(on);
        // The selection goes before the hover, so a row that is both gets only the selection's
        // ground.
        if (e.selected)
            PaletteLook::paintSelection(p, row, on);
        else if (hovered) {
            QPainterPath path;
            path.addRoundedRect(row, 10, 10);
            p.fillPath(path, Palette::hoverFill.resolve(on));
        }
        const MailMessageFields &m = e.message->fields();
        const QRectF badge(row.left() + 12, row.top() + 10, 30, 30);
        SenderBadge::Look look;
        look.scheme = schemeOf(on);
        look.pictures = m_context.contactPicture;
        SenderBadge::paint(p, badge, m.from, look);
        if (m.isUnread) {
            // The dot overlaps the badge's corner, and the ring in the card's colour sets it off
            // from the picture. The inset of 0.75 is half the pen's width and keeps the ring
            // within the square of 9.
            const QRectF dot(badge.left() - 2, badge.top() - 2, 9, 9);
            p.setBrush(ChoiceColors::accentColor());
            p.setPen(QPen(ChoiceColors::cardColor().resolve(on), 1.5));
            p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        const qreal x = badge.right() + 12;
        const qreal right = row.right() - 12;
        const MailSearchQuery &query = m_model->parsed();
        qreal y = row.top() + 9;
        // Sender and date.
        const QString sender = ContactNames::name(m.from->email).value_or(m.from->name.isEmpty() ? m.from->email : m.from->name);
        const QFont dateFont = kitFont(11);
        const QString date = listDateText(m.date);
        // The date is measured first and shown whole; the sender gets what is left, less a gap of
        // 8, and is elided to it.
        const qreal dateWidth = QFontMetricsF(dateFont).horizontalAdvance(date);
        const QFont senderFont = kitFont(13, m.isUnread ? QFont::DemiBold : QFont::Normal);
        const qreal lineHeight = QFontMetricsF(senderFont).height();
        p.setFont(dateFont);
        p.setPen(tertiary);
        p.drawText(QRectF(right - dateWidth, y, dateWidth, lineHeight), Qt::AlignVCenter | Qt::AlignRight, date);
        const qreal senderWidth = std::max<qreal>(0, right - dateWidth - 8 - x);
        // The ranges are asked for the elided text, since those of the full name could point past
        // the end of what is drawn.
        const QString shownSender = QFontMetricsF(senderFont).elidedText(sender, Qt::ElideRight, senderWidth);
        drawMarked(p, QRectF(x, y, senderWidth, lineHeight), shownSender,
                   query.highlightRanges(shownSender, MailSearchQuery::Field::from), senderFont, primary, primary, 1);
        y += lineHeight + 2;
        // Subject.
        const bool hasSubject = !m.subject.isEmpty();
        const QString subject = hasSubject ? m.subject : tr("(No Subject)");
        const QFont subjectFont = kitFont(13);
        const QString shownSubject = QFontMetricsF(subjectFont).elidedText(subject, Qt::ElideRight, right - x);
        drawMarked(p, QRectF(x, y, right - x, lineHeight), shownSubject,
                   query.highlightRanges(shownSubject, MailSearchQuery::Field::subject), subjectFont,
                   hasSubject ? primary : secondary, primary, 1);
        // The subject's line takes the sender's height, even where the sender is in the heavier
        // weight; messageRowHeight counts that height twice in the same way.
        y += lineHeight + 2;
        // Excerpt.
        const QString excerpt = excerptOf(e);
        if (!excerpt.isEmpty()) {
            const QFont excerptFont = kitFont(12);
            const QFontMetrics fm(excerptFont);
            // The same count at the same width as in sizeHint. If the two differed, the place line
            // would be pushed out of the row or leave a gap above its end.
            const int lines = std::min(2, fm.boundingRect(QRect(0, 0, int(right - x), 10000), Qt::TextWordWrap, excerpt).height()
                                              / std::max(1, fm.lineSpacing()));
            const qreal h = QFontMetricsF(excerptFont).height() * std::max(1, lines);
            drawMarked(p, QRectF(x, y, right - x, h), excerpt, query.highlightRanges(excerpt, std::nullopt), excerptFont,
                       secondary, primary, 2);
            y += h + 2;
        }
        // Where it is kept.
        y += 2;
        const QFont placeFont = kitFont(11);
        const qreal placeHeight = QFontMetricsF(placeFont).height();
        const qreal icon = 11 * scale;
        // The plain folder stays when the store has gone or no longer knows the message's folder;
        // otherwise the icon follows the folder's role.
        HugeIcon folderIcon = HugeIcon::folder;
        if (m_context.mail)
            if (const auto folder = m_context.mail.directory->folder(m.folderID))
                folderIcon = folderRoleIcon(folder->role);
        IconSet::paint(p, QRectF(x, y + (placeHeight - icon) / 2, icon, icon), folderIcon, tertiary);
        p.setFont(placeFont);
        p.setPen(tertiary);
        p.drawText(QRectF(x + icon + 4, y, right - x - icon - 4, placeHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   m_model->placeText(*e.message).value_or(QString()));
    }

    // Paints the last row of a search, whose words follow the state of the server search: an offer
    // to ask, a notice while the servers are asked, and afterwards an offer to ask again with what
    // came of it. The entry itself has no text, so everything is put together here from the model.
    void paintServers(QPainter &p, const QRectF &row, const Entry &e, const QWidget *on) const
    {
        const qreal scale = AppTextSize::current().scale();
        if (e.selected)
            PaletteLook::paintSelection(p, row, on);
        const QString text = m_model->parsed().plainText();
        const auto state = m_model->serverSearch().state;
        using S = SearchEverywhereModel::ServerSearch::State;
        QString title, subtitle;
        if (state == S::notAsked) {
            title = tr("Search on the servers for “%1”").arg(text);
            subtitle = tr("For mail older than what this computer keeps.");
        } else if (state == S::searching) {
            title = tr("Searching the servers for “%1”…").arg(text);
        } else {
            title = tr("Search on the servers again for “%1”").arg(text);
            QStringList parts;
            // The subtitle has up to two sentences. With nothing found and two folders failed it
            // reads "Nothing more on the servers. 2 folders couldn’t be searched."; with something
            // found and no failure it is empty.
            if (m_model->foundOnServers().isEmpty() && m_model->foundInTrash().isEmpty())
                parts << tr("Nothing more on the servers.");
            const int failed = m_model->serverSearch().failed;
            if (failed == 1)
                parts << tr("1 folder couldn’t be searched.");
            else if (failed > 1)
                parts << tr("%1 folders couldn’t be searched.").arg(failed);
            subtitle = parts.join(QLatin1Char(' '));
        }
        const qreal icon = 18 * scale;
        IconSet::paint(p, QRectF(row.left() + 12 + (30 - icon) / 2, row.center().y() - icon / 2, icon, icon),
                       QStringLiteral("cloud-server"), Palette::secondaryText.resolve(on));
        const qreal x = row.left() + 12 + 30 + 12;
        qreal right = row.right() - 12;
        // While the servers are being asked, the selected row shows no Return key.
        if (state != S::searching && e.selected)
            right = PaletteLook::paintKeyCap(p, QStringLiteral("↩"), right, row.center().y(), on) - 8;
        const QFont titleFont = kitFont(13), subtitleFont = kitFont(11);
        // An empty subtitle takes no height, so the title stands in the middle alone. With a title
        // of 18 and a subtitle of 14 plus its gap of 2, the block is 34 high and starts 17 above
        // the row's middle.
        const qreal th = QFontMetricsF(titleFont).height(), sh = subtitle.isEmpty() ? 0 : QFontMetricsF(subtitleFont).height() + 2;
        qreal y = row.center().y() - (th + sh) / 2;
        p.setFont(titleFont);
        p.setPen(Palette::text.resolve(on));
        p.drawText(QRectF(x, y, right - x, th), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, right - x));
        if (!subtitle.isEmpty()) {
            p.setFont(subtitleFont);
            p.setPen(Palette::tertiaryText.resolve(on));
            p.drawText(QRectF(x, y + th + 2, right - x, sh), Qt::AlignVCenter | Qt::AlignLeft, subtitle);
        }
    }

    SearchEverywhereModel *m_model;
    PaletteContext m_context;
};

// The search tips: what the search covers and five rows of its syntax.
QWidget *makeTips(QLabel **scopeOut, const std::function<void(const QString &)> &insert, QWidget *parent)
{
    // The label handed out through scopeOut stays empty here; refresh fills it with the accounts
    // the search covers. A click on a row calls insert with that row's text.
    auto *tips = new QWidget(parent);
    auto *column = new QVBoxLayout(tips);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *scope = new QLabel(tips);
    scope->setTextFormat(Qt::PlainText);
    scope->setFont(kitFont(13));
    scope->setWordWrap(true);
    // Only notes which colour the label wants. SearchPalette::restyle reads this property, and
    // "chip" below, and sets the actual colours.
    scope->setProperty("tint", QStringLiteral("secondary"));
    column->addWidget(scope);
    *scopeOut = scope;
    // A row shows a whole example but inserts only its beginning: "from:anna" is shown and "from:"
    // goes into the query, ready for a name. The explanations are translated, the examples are
    // shown as written.
    const struct {
        const char *example;
        const char *explanation;
        const char *inserted;
    } rows[] = {
        {"from:anna", "from someone", "from:"},
        {"to:bob@example.com", "to someone", "to:"},
        {"subject:invoice", "in the subject", "subject:"},
        {"“exact words”", "a phrase, word for word", "\""},
        {"> archive", "a command: write, file, label, go anywhere", "> "},
    };
    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    for (const auto &r : rows) {
        auto *button = new QToolButton(tips);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QStringLiteral("tip"));
        auto *line = new QHBoxLayout(button);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *example = new QLabel(QString::fromUtf8(r.example), button);
        example->setTextFormat(Qt::PlainText);
        QFont mono = kitFont(12);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        example->setFont(mono);
        example->setContentsMargins(7, 3, 7, 3);
        example->setProperty("tint", QStringLiteral("primary"));
        example->setProperty("chip", true);
        // The labels cover the button, so the mouse has to pass through them for the button to get
        // the hover and the click.
        example->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *explanation = new QLabel(searchPaletteTr(r.explanation), button);
        explanation->setTextFormat(Qt::PlainText);
        explanation->setFont(kitFont(12));
        explanation->setProperty("tint", QStringLiteral("tertiary"));
        explanation->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(example);
        line->addWidget(explanation);
        line->addStretch(1);
        // A tool button works out its size from its own text and icon, of which this one has none,
        // and not from the labels laid inside it. Without a minimum height the row could be lower
        // than its example.
        button->setMinimumHeight(example->sizeHint().height() + 4);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString inserted = QString::fromUtf8(r.inserted);
        // Both are captured by value: the reference to insert and the loop's text are gone by the
        // time of a click.
        QObject::connect(button, &QToolButton::clicked, tips, [insert, inserted] { insert(inserted); });
        list->addWidget(button);
    }
    column->addLayout(list);
    column->addStretch(1);
    return tips;
}

} // namespace

// Needs a context whose store is there, as the smart store is dereferenced without a check;
// PalettesHost makes no palette without one. The order matters: m_close comes before the model
// that gets a copy of it, the model before the delegate that reads it, and the first refresh after
// all the widgets it touches.
SearchPalette::SearchPalette(PaletteContext context, MailCache *cache, std::function<void()> close,
                             std::function<void(const QStringList &)> openInWindow, bool opensCommands, QWidget *parent)
    : PaletteShell(HugeIcon::search, searchCardWidth, parent), m_context(std::move(context))
{
    // Wrapped so that m_close can be called anywhere without a check; calling an empty
    // std::function throws.
    m_close = [close = std::move(close)] {
        if (close)
            close();
    };
    m_model = std::make_unique<SearchEverywhereModel>(*m_context.mail.smart, cache, m_close, std::move(openInWindow));
    m_commands = new PaletteCommands(this);
    // The callbacks hold their own copy of the context and not this palette, because a place runs
    // on a later turn of the event loop, when the palette may have been deleted.
    const PaletteContext ctx = m_context;
    m_model->findPlaces = [ctx](const QString &text) { return PaletteCommands::places(text, ctx); };
    m_model->onPlace = [ctx](const QString &id) {
        // Run once the palette has closed: by then the window's shell or
        // settings may have gone (a quit); the store is checked as it runs.
        const QPointer<FrameShell> shell = ctx.shell;
        const QPointer<PreferencesStore> preferences = ctx.preferences;
        QTimer::singleShot(0, qApp, [ctx, id, shell, preferences] {
            // The raw pointer in ctx keeps its value when the object goes, while the QPointer
            // turns null. That tells a shell or settings object that has gone, which stops the
            // command, from one that was never given, which doesn't.
            if ((shell || !ctx.shell) && (preferences || !ctx.preferences))
                PaletteCommands::runPlace(id, ctx);
        });
    };
    m_model->onShowInList = [mail = m_context.mail](const QString &text) {
        if (mail)
            mail.search->setSearchText(text);
    };

    m_spinner = new Spinner(card(), ControlSize::small);
    addToHeader(m_spinner);
    // Read once: the button keeps the name of the mailbox that was selected when the palette
    // opened.
    const QString mailboxName =
        m_context.mail ? m_context.mail.counts->mailboxName(m_context.mail.list->selectedMailbox()) : QString();
    m_showIn = new PillButton(tr("Show in %1").arg(mailboxName) + QStringLiteral("   Alt+↩"), card(), false, ControlSize::regular);
    m_showIn->setFont(kitFont(12, QFont::Medium));
    m_showIn->setToolTip(tr("To choose them all and act on them at once."));
    connect(m_showIn, &QAbstractButton::clicked, this, [this] { m_model->showInList(); });
    addToHeader(m_showIn);
    QVBoxLayout *column = this->column();
    QWidget *const holder = card();

    m_scopeBar = new QWidget(holder);
    auto *scopeRow = new QHBoxLayout(m_scopeBar);
    scopeRow->setContentsMargins(18, 0, 18, 12);
    scopeRow->setSpacing(6);
    // Three controls stand for two states. Without a scope "All Accounts" is prominent and a plain
    // button offers the picked account; with a scope the menu button takes that button's place, to
    // change to another account. refreshScope swaps them and fills in their texts.
    m_allAccounts = new PillButton(tr("All Accounts"), m_scopeBar, true);
    m_accountMenu = new QToolButton(m_scopeBar);
    m_accountMenu->setPopupMode(QToolButton::InstantPopup);
    m_accountMenu->setToolTip(tr("Choose an Account"));
    m_oneAccount = new PillButton(QString(), m_scopeBar, false);
    scopeRow->addWidget(m_allAccounts);
    scopeRow->addWidget(m_accountMenu);
    scopeRow->addWidget(m_oneAccount);
    scopeRow->addStretch(1);
    connect(m_allAccounts, &QAbstractButton::clicked, this, [this] { m_model->setLimitsToPickedAccount(false); });
    connect(m_oneAccount, &QAbstractButton::clicked, this, [this] { m_model->setLimitsToPickedAccount(true); });
    column->addWidget(m_scopeBar);
    column->addWidget(new Hairline(holder));

    m_results = new QStackedWidget(holder);
    // A fixed height keeps the card's size the same for the tips and the list, however many rows
    // there are.
    m_results->setFixedHeight(searchListHeight);
    auto *rows = new Rows(this);
    // The field holds the model by a more general type, as Rows is known in this file alone. The
    // methods below cast it back, so m_rows must not be given another kind of model.
    m_rows = rows;
    m_list = new QListView(m_results);
    // Message rows measure their excerpt at the list's width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setModel(m_rows);
    auto *delegate = new RowDelegate(m_model.get(), m_context, m_list);
    delegate->rows = rows;
    m_list->setItemDelegate(delegate);
    setRows(m_list);
    m_list->setMouseTracking(true);
    // The rows differ much in height, so scrolling by whole rows would jump unevenly.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_list, &QListView::clicked, this, &SearchPalette::activate);
    m_results->addWidget(m_list);
    m_tips = makeTips(&m_tipsScope, [this](const QString &tip) {
        // The model changes the query and its changed signal updates the field. The keyboard then
        // goes to the field, so that typing carries on after the inserted text.
        m_model->insertToken(tip);
        field()->setFocus();
    }, m_results);
    m_results->addWidget(m_tips);
    column->addWidget(m_results);
    column->addWidget(new Hairline(holder));

    QHBoxLayout *footerRow = addFooter();
    QWidget *footer = footerRow->parentWidget();
    footerRow->addWidget(PaletteLook::keyHint(QStringLiteral("↑↓"), QCoreApplication::translate("SearchPalette", "to move", "to move (through the list)"), footer));
    m_footerCommands = PaletteLook::keyHint(QStringLiteral("↩"), tr("to do it"), footer);
    m_footerSearch = new QWidget(footer);
    auto *searchHints = new QHBoxLayout(m_footerSearch);
    searchHints->setContentsMargins(0, 0, 0, 0);
    searchHints->setSpacing(14);
    searchHints->addWidget(PaletteLook::keyHint(QStringLiteral("↩"), tr("to open"), m_footerSearch));
    searchHints->addWidget(PaletteLook::keyHint(QStringLiteral("Ctrl+↩"), tr("in a new window"), m_footerSearch));
    footerRow->addWidget(m_footerCommands);
    footerRow->addWidget(m_footerSearch);
    footerRow->addStretch(1);
    m_footerNote = new QLabel(footer);
    m_footerNote->setTextFormat(Qt::PlainText);
    m_footerNote->setFont(kitFont(11));
    m_footerNote->setProperty("tint", QStringLiteral("tertiary"));
    footerRow->addWidget(m_footerNote);

    // textEdited comes only from the user's own typing and not from setText, so refresh can write
    // the model's query into the field without sending it back to the model.
    connect(field(), &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setQuery(text); });
    connect(m_model.get(), &SearchEverywhereModel::changed, this, &SearchPalette::refresh);
    connect(m_commands, &PaletteCommands::shownChanged, this, &SearchPalette::refreshRows);
    // The highlight is stored in the entries, so they are rebuilt before the scroll. A command's
    // index is also its row, because the command mode puts nothing above the commands.
    connect(m_commands, &PaletteCommands::indexChanged, this, [this] {
        refreshRows();
        if (m_commands->index() >= 0 && m_commands->index() < m_rows->rowCount())
            m_list->scrollTo(m_rows->index(m_commands->index()), QAbstractItemView::EnsureVisible);
    });
    // Set before the first refresh, so the palette comes up with the commands and doesn't show the
    // tips first.
    if (opensCommands)
        m_model->setQuery(QStringLiteral("> "));
    restyle();
    refresh();
    place();
}

// Defined where the model's full type is known, which deleting it through the unique_ptr needs.
SearchPalette::~SearchPalette() = default;

// The first character alone decides: "> archive" is a command, while " > archive" with a space in
// front is a search.
bool SearchPalette::isCommandMode() const
{
    return m_model->query().startsWith(QLatin1Char('>'));
}

// Brings every widget in line with the model, at each of its changes and once at the end of the
// constructor. It can be called at any time after that, as it sets everything from the current
// state and keeps only the last scope and the last count of keyboard moves.
void SearchPalette::refresh()
{
    const bool commands = isCommandMode();
    // Text the user typed is already equal and stays untouched, since setText would throw the
    // caret to the end in the middle of an edit. The two differ when the model changed the query
    // itself, as after a tip was inserted; then the caret goes behind the new text.
    if (field()->text() != m_model->query()) {
        field()->setText(m_model->query());
        field()->setCursorPosition(int(field()->text().size()));
    }
    // Stays empty without a scope, without a store and when the directory doesn't find the
    // account; the texts below then speak of all mail.
    const auto scoped = m_model->scope() && m_context.mail ? m_context.mail.directory->account(*m_model->scope()) : std::nullopt;
    field()->setPlaceholderText(scoped ? tr("Search %1").arg(scoped->displayName()) : tr("Search all mail"));
    m_spinner->setVisible(m_model->serverSearch().state == SearchEverywhereModel::ServerSearch::State::searching);
    const bool hasTerms = !m_model->parsed().terms.isEmpty();
    m_showIn->setVisible(hasTerms && !commands);
    m_footerCommands->setVisible(commands);
    m_footerSearch->setVisible(!commands);
    m_footerNote->setText(commands ? tr("Commands") : tr("Every account and folder"));
    refreshScope();
    // Filters the commands first, as refreshRows lists what this leaves in shown().
    if (commands)
        m_commands->update(m_model->query(), m_context);
    // The tips show only while there is nothing to look for: no command mode and no search term.
    // In the command mode the list shows even when nothing follows the ">".
    m_results->setCurrentWidget(!commands && !hasTerms ? m_tips : m_list);
    if (!commands && !hasTerms) {
        m_tipsScope->setText(scoped ? tr("Every message of %1 kept on this computer, in every folder, as you type.").arg(scoped->displayName())
                                    : tr("Every message kept on this computer, in every account and folder, as you type."));
    }
    refreshRows();
    // Keyboard moves scroll the selected row into view.
    if (m_model->keyboardMoves() != m_moves) {
        // A refresh also comes when results arrive. Scrolling only on a new count of moves leaves
        // the list where the user has scrolled it in the meantime. It comes after refreshRows,
        // because the row is looked up among the new entries.
        m_moves = m_model->keyboardMoves();
        if (const auto selected = m_model->selected()) {
            const int row = static_cast<Rows *>(m_rows)->rowOf(selected->identity());
            if (row >= 0)
                m_list->scrollTo(m_rows->index(row), QAbstractItemView::EnsureVisible);
        }
    }
}

void SearchPalette::refreshScope()
{
    const bool commands = isCommandMode();
    const QList<MailAccount> active = m_context.mail ? m_context.mail.directory->activeAccounts() : QList<MailAccount>();
    // With fewer than two active accounts there is nothing to choose between, and commands don't
    // depend on the scope.
    m_scopeBar->setVisible(!commands && active.size() >= 2);
    const bool scoped = m_model->scope().has_value();
    m_allAccounts->setProminent(!scoped);
    m_accountMenu->setVisible(scoped);
    m_oneAccount->setVisible(!scoped);
    const QString picked = m_model->pickedAccountName();
    m_oneAccount->setText(picked + QStringLiteral("  ▾"));
    m_accountMenu->setText(picked);
    auto *menu = m_accountMenu->menu();
    // The menu is made at the first refresh and kept; only its items are replaced.
    if (!menu) {
        menu = new QMenu(m_accountMenu);
        m_accountMenu->setMenu(menu);
    }
    menu->clear();
    for (const MailAccount &a : active) {
        QAction *item = menu->addAction(a.displayName());
        item->setCheckable(true);
        item->setChecked(m_model->scope() == a.id);
        // The action holds a copy of the id, as the loop's account is gone when the item is
        // chosen.
        const QString id = a.id;
        connect(item, &QAction::triggered, this, [this, id] {
            // Picks the account, whose name the buttons show, and limits the search to it as well.
            m_model->setPickedAccount(id);
            m_model->setScope(id);
        });
    }
    if (m_shownScope != m_model->scope()) {
        // Typing goes on in the field after the scope changes.
        if (m_shownScope)
            field()->setFocus();
        m_shownScope = m_model->scope();
    }
}

// Builds the list anew from the current mode. A search gives, from top to bottom, the matching
// places, a note if no message was found, the messages kept here, those found on the servers,
// those in the trash, and the servers row. Without a search term the list ends up empty, behind
// the tips.
void SearchPalette::refreshRows()
{
    QList<Entry> entries;
    if (isCommandMode()) {
        const auto &shown = m_commands->shown();
        if (shown.isEmpty())
            entries.append(Entry{Entry::Kind::note, {}, tr("No command matches."), {}, {}, false});
        for (int i = 0; i < shown.size(); ++i)
            entries.append(Entry{Entry::Kind::command, shown[i].id, shown[i].title, shown[i], {}, i == m_commands->index()});
    } else if (!m_model->parsed().terms.isEmpty()) {
        const auto selected = m_model->selected();
        const auto isSelected = [&](const Row &row) { return selected && *selected == row; };
        // The model gives only ids; lookup turns them into commands with the title and icon the
        // row needs.
        for (const auto &command : PaletteCommands::lookup(m_model->places(), m_context))
            entries.append(Entry{Entry::Kind::place, Row::place(command.id).identity(), command.title, command, {},
                                 isSelected(Row::place(command.id))});
        // Places don't count here, so a mailbox that matches can stand above a note that no mail
        // does. Once any of the three lists has an id, the note goes.
        if (m_model->found().isEmpty() && m_model->foundOnServers().isEmpty() && m_model->foundInTrash().isEmpty())
            entries.append(Entry{Entry::Kind::note, {},
                                 m_model->serverSearch().state == SearchEverywhereModel::ServerSearch::State::searching
                                     ? tr("Nothing kept on this computer matches; asking the servers…")
                                     : tr("Nothing kept on this computer matches."),
                                 {}, {}, false});
        // An id that the store no longer finds gets no row, so there can be fewer rows than ids.
        // The entry takes its own copy of the message, and painting needs no second lookup.
        auto messages = [&](const QStringList &ids) {
            for (const QString &id : ids)
                if (const MailMessage *m = m_context.mail ? m_context.mail.stored->find(id) : nullptr)
                    entries.append(Entry{Entry::Kind::message, id, m->fields().subject, {}, *m, isSelected(Row::message(id))});
        };
        messages(m_model->found());
        if (!m_model->foundOnServers().isEmpty()) {
            entries.append(Entry{Entry::Kind::heading, {}, tr("On the Servers"), {}, {}, false});
            messages(m_model->foundOnServers());
        }
        if (!m_model->foundInTrash().isEmpty()) {
            entries.append(Entry{Entry::Kind::heading, {}, tr("In the Trash"), {}, {}, false});
            messages(m_model->foundInTrash());
        }
        // Added whether or not anything was found, so the servers can be asked in either case.
        entries.append(Entry{Entry::Kind::servers, Row::servers().identity(), {}, {}, {}, isSelected(Row::servers())});
    }
    static_cast<Rows *>(m_rows)->set(std::move(entries));
}

// One text per row, in the list's order. A message gives "message " and its id, as its subject
// need not be unique, and the servers row a fixed word, as its text is made only while painting.
QStringList SearchPalette::rowTexts() const
{
    QStringList out;
    for (const Entry &e : static_cast<Rows *>(m_rows)->entries())
        out.append(e.kind == Entry::Kind::servers ? QStringLiteral("servers")
                   : e.kind == Entry::Kind::message ? QStringLiteral("message ") + e.identity
                                                     : e.text);
    return out;
}

void SearchPalette::activate(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // A copy and not a reference: selecting or opening may change the model, and the refresh that
    // follows replaces the entries while this one is still in use.
    const Entry e = static_cast<Rows *>(m_rows)->entries().at(index.row());
    switch (e.kind) {
    case Entry::Kind::command: {
        // Runs the command of the clicked row, which need not be the highlighted one.
        m_commands->run(e.command, m_close);
        return;
    }
    case Entry::Kind::place:
        // openSelected acts on the model's selection, so the clicked row has to be selected first;
        // messages below go the same way.
        m_model->setSelected(Row::place(e.command.id));
        m_model->openSelected(false);
        return;
    case Entry::Kind::message: {
        // The clicked signal doesn't carry the modifier keys, so they are asked for here. Ctrl
        // opens the message in a new window, as Ctrl+Return does.
        const bool newWindow = QApplication::keyboardModifiers() & Qt::ControlModifier;
        m_model->setSelected(Row::message(e.identity));
        m_model->openSelected(newWindow);
        return;
    }
    case Entry::Kind::servers: m_model->askServers(); return;
    default: return;
    }
}

// Returns true for a key that was used here. The same keys work in both modes, but the command
// mode sends them to m_commands and the search to the model.
bool SearchPalette::handleKey(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool option = event->modifiers() & Qt::AltModifier;
    const bool commands = isCommandMode();
    switch (keyOf(event)) {
    case Key::previous:
        commands ? m_commands->move(-1) : m_model->moveSelection(-1);
        return true;
    case Key::next:
        commands ? m_commands->move(1) : m_model->moveSelection(1);
        return true;
    case Key::close: m_close(); return true;
    case Key::choose:
        if (commands) {
            // With no command given, the highlighted one runs.
            m_commands->run(std::nullopt, m_close);
        } else if (option && !m_model->parsed().terms.isEmpty()) {
            // Asks for a search term, the same as the button does to be shown. Without one,
            // Alt+Return acts like Return.
            m_model->showInList();
        } else {
            m_model->openSelected(control);
        }
        return true;
    case Key::clearBefore:
        if (commands)
            return false;
        // The shortened text goes to the model and comes back to the field through refresh. In the
        // command mode the key isn't used here.
        m_model->setQuery(clearBeforeCursor());
        return true;
    case Key::other: return false;
    }
    return false;
}

void SearchPalette::closePalette()
{
    m_close();
}

// Beyond the base's own look, this colours the tips, by the properties makeTips left on their
// labels.
void SearchPalette::restyle()
{
    PaletteShell::restyle();
    if (!m_tips)
        return;
    const QColor tertiary = Palette::tertiaryText.resolve(this);
    // The tips sit in buttons, whose own look would cover a label's palette.
    for (QLabel *tip : m_tips->findChildren<QLabel *>()) {
        // A label whose tint is neither primary nor secondary gets the tertiary colour, also when
        // it has none set.
        const QString tint = tip->property("tint").toString();
        const QColor ink = tint == QLatin1String("primary")     ? Palette::text.resolve(this)
                           : tint == QLatin1String("secondary") ? Palette::secondaryText.resolve(this)
                                                                : tertiary;
        QString style = QStringLiteral("color: %1;").arg(ink.name());
        if (tip->property("chip").toBool())
            style += QStringLiteral(" background: %1; border-radius: 6px;").arg(Palette::pillFill.resolve(this).name());
        tip->setStyleSheet(style);
    }
}

// Touches the field only if all its text is selected; a partly selected command stays as it is,
// and so does any search text.
void SearchPalette::focused()
{
    // Opened on commands: the caret after "> ", not both selected.
    if (field()->text().startsWith(QLatin1Char('>')) && field()->selectedText() == field()->text())
        field()->setCursorPosition(int(field()->text().size()));
}

} // namespace qb
