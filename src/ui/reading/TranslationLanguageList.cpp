/*
 * Turns the rows computed by TranslatePill::rows into buttons and keeps them in step with the
 * translation and the language store. The constructor makes the lasting frame (top area, heading,
 * note, scroll area), and rebuild() replaces what stands inside it. Changes reach rebuild()
 * through a queued call, never straight from the signal. A click carries its row's index to
 * choose(), which hands the row to TranslatePill and then calls the close function. The indexes
 * refer to m_rows, so rows and buttons must be replaced together.
 */
#include "ui/reading/TranslationLanguageList.h"

#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslationLanguages.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace qb {

namespace {

// One row of the list: its title, a smaller note, the tick of the current
// language; the whole rectangle takes the click and the pointer's hover.
class LanguageRowButton : public QAbstractButton {
public:
    // The row paints itself from m_row; the button's text and accessible name are set for those
    // who read the widget from outside. A row "French" with the note "Default" is announced as
    // "French, Default".
    LanguageRowButton(TranslatePill::Row row, QWidget *parent) : QAbstractButton(parent), m_row(std::move(row))
    {
        // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // rebuild() adds up this same whole number for each language row to get the list's height;
        // the two must agree.
        setFixedHeight(int(TranslatePill::kRowHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(m_row.title);
        setAccessibleName(m_row.note ? m_row.title + QStringLiteral(", ") + *m_row.note : m_row.title);
        if (m_row.tip)
            setToolTip(plainToolTip(*m_row.tip));
    }

protected:
    // Space is given away from the right: first the tick, then the note, and the title is
    // shortened to what is left. A row 238 wide has a room of 218; a tick of 12 and its gap of 8
    // leave 198, and a note 40 wide with its gap of 8 leaves 150 for the title.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QPainterPath ground;
            ground.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(ground, Palette::hoverFill.resolve(this));
        }
        const double s = AppTextSize::current().scale();
        QRectF room = QRectF(rect()).adjusted(10, 0, -10, 0);
        if (m_row.isCurrent) {
            const qreal tick = TranslatePill::kTickSize * s;
            IconSet::paint(p, QRectF(room.right() - tick, room.center().y() - tick / 2, tick, tick), HugeIcon::tick,
                           Palette::secondaryText.resolve(this));
            room.setRight(room.right() - tick - 8);
        }
        const QFont title = kitFont(TranslatePill::kRowTitleSize * s, QFont::Normal, false);
        const QFont note = kitFont(TranslatePill::kRowNoteSize * s, QFont::Normal, false);
        const QFontMetricsF titleMetrics(title), noteMetrics(note);
        const qreal noteWidth = m_row.note ? noteMetrics.horizontalAdvance(*m_row.note) + 8 : 0;
        // At least 20 is kept for the title, so a long note can't push the width for eliding to
        // zero or below.
        const QString shown =
            titleMetrics.elidedText(m_row.title, Qt::ElideRight, std::max<qreal>(20, room.width() - noteWidth));
        p.setFont(title);
        // A language the message's language doesn't reach reads faint.
        p.setPen((m_row.isAvailable ? Palette::text : Palette::tertiaryText).resolve(this));
        p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (m_row.note) {
            p.setFont(note);
            p.setPen(Palette::tertiaryText.resolve(this));
            QRectF noteRect = room;
            // Measured from the shortened title, so the note follows what is really drawn.
            noteRect.setLeft(room.left() + titleMetrics.horizontalAdvance(shown) + 8);
            p.drawText(noteRect, Qt::AlignLeft | Qt::AlignVCenter, *m_row.note);
        }
    }

private:
    TranslatePill::Row m_row;
};

} // namespace

TranslationLanguageList::TranslationLanguageList(MessageTranslation *translation, TranslationLanguages &languages,
                                                 Language preferred, std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_translation(translation), m_languages(languages), m_preferred(std::move(preferred)),
      m_close(std::move(close))
{
    setFixedWidth(int(TranslatePill::kListWidth));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(6, 6, 6, 6);
    m_column->setSpacing(0);
    // An empty holder that keeps its place above the heading; rebuild() fills it or hides it.
    m_top = new QWidget(this);
    m_column->addWidget(m_top);

    const double s = AppTextSize::current().scale();
    auto *heading = plainKitLabel(TranslatePill::heading(), TranslatePill::kHeadingSize * s, QFont::Medium,
                                  Palette::secondaryText, this);
    heading->setContentsMargins(12, 6, 12, 4);
    m_column->addWidget(heading);
    m_note = plainKitLabel(QString(), 12 * s, QFont::Normal, Palette::tertiaryText, this);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(12, 2, 12, 6);
    m_note->hide();
    m_column->addWidget(m_note);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->addWidget(m_scroll);

    // Later, and once for a burst of changes: a change may come from a
    // click on a row this would take away.
    const auto later = [this] {
        // The flag stands from the first change until the queued call runs, so a phase change and
        // a language change in the same turn give one rebuild. The call is bound to this object
        // and is dropped if the list is destroyed first.
        if (m_rebuilding)
            return;
        m_rebuilding = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuilding = false;
            rebuild();
        }, Qt::QueuedConnection);
    };
    if (m_translation) {
        connect(m_translation, &MessageTranslation::phaseChanged, this, later);
        connect(m_translation, &MessageTranslation::sourceChanged, this, later);
    }
    connect(&m_languages, &TranslationLanguages::languagesChanged, this, later);
    followScheme(this, later);
    // Run directly this once, so the list has its rows and size when the popover measures itself.
    // The connections above are already made, so changes caused by the two requests below are
    // heard.
    rebuild();
    // What the message's language reaches narrows the list once it is known.
    m_languages.loadIfNeeded();
    if (m_translation)
        m_translation->detectSource();
}

void TranslationLanguageList::rebuild()
{
    if (!m_translation)
        return;
    const double s = AppTextSize::current().scale();
    const QList<Language> &offered = m_languages.languages();
    m_rows = TranslatePill::rows(*m_translation, offered, m_preferred);

    // "Show Original" and its rule stand above the heading, out of the scroll.
    delete m_top->layout();
    qDeleteAll(m_top->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    auto *top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    // Has no parent yet: the scroll area takes ownership in setWidget() below. The row buttons
    // likewise get their parent from the layout they are added to.
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rowsColumn = new QVBoxLayout(list);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    int listHeight = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const TranslatePill::Row &row = m_rows[i];
        auto *button = new LanguageRowButton(row, nullptr);
        button->setObjectName(row.kind == TranslatePill::Row::showOriginal ? QStringLiteral("showOriginal")
                                                                          : QStringLiteral("language"));
        // The index is captured, not the row; it fits m_rows as filled above.
        connect(button, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        if (row.kind == TranslatePill::Row::showOriginal) {
            top->addWidget(button);
            top->addSpacing(4);
            auto *rule = new Hairline(m_top, Palette::line);
            rule->setFixedHeight(1);
            top->addWidget(rule);
            top->addSpacing(4);
        } else {
            rowsColumn->addWidget(button);
            listHeight += int(TranslatePill::kRowHeight);
        }
    }
    // The earlier spinner belongs to the earlier list and goes with it; showsSpinner() only tests
    // this pointer.
    m_spinner = nullptr;
    if (TranslatePill::showsSpinner(offered)) {
        auto *spinning = new QWidget;
        auto *centre = new QHBoxLayout(spinning);
        centre->setContentsMargins(0, 12, 0, 12);
        centre->addStretch(1);
        centre->addWidget(new Spinner(spinning, ControlSize::small));
        centre->addStretch(1);
        rowsColumn->addWidget(spinning);
        // This row has no fixed height, so its size hint is added to the sum.
        listHeight += spinning->sizeHint().height();
        m_spinner = spinning;
    }
    // Without "Show Original" the holder is hidden and leaves no gap above the heading.
    m_top->setVisible(top->count() > 0);
    const auto note = TranslatePill::unreachableNote(*m_translation, offered);
    m_note->setText(note.value_or(QString()));
    m_note->setVisible(bool(note));
    m_note->setFont(kitFont(12 * s, QFont::Normal, false));
    // Taken out before the new list goes in, because setWidget() would delete the old one on the
    // spot.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(list);
    if (old)
        old->deleteLater();
    m_list = list;
    // A scroll area doesn't grow with its content, so the height is set by hand. With rows of 30
    // and a maximum of 320, five rows give 150 and need no scrolling; twelve give 360, cut to 320.
    m_scroll->setFixedHeight(std::min(listHeight, int(TranslatePill::kListMaxHeight)));
    adjustSize();
    // The popover around the list must shrink or grow with it. A list that is itself the window
    // has just been fitted.
    if (QWidget *w = window(); w && w != this && w->isWindow())
        w->adjustSize();
}

void TranslationLanguageList::choose(qsizetype index)
{
    if (!m_translation || index < 0 || index >= m_rows.size())
        return;
    // A copy, so the row stays valid whatever the choice sets off in the translation.
    const TranslatePill::Row row = m_rows[index];
    TranslatePill::choose(row, *m_translation);
    // Closing comes last, as it ends the popover that owns this list.
    if (m_close)
        m_close();
}

bool TranslationLanguageList::showsSpinner() const { return m_spinner != nullptr; }

// The hidden flag decides rather than visibility on screen, so the note can be read before the
// popover is shown.
QString TranslationLanguageList::note() const { return m_note->isHidden() ? QString() : m_note->text(); }

} // namespace qb
