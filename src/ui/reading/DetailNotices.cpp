/*
 * Builds the row of notices above a message body and the popover that lists blocked trackers. The
 * constructor decides once which parts exist, and a null member means that part is not offered;
 * isEmpty() relies on this. Afterwards only the failure note changes, when the translation's
 * phaseChanged runs updateFailure(). A click on the tracker notice leads to openTrackerList(),
 * which builds a new list from the stored trackers, while m_popover keeps a second one from
 * opening.
 */
#include "ui/reading/DetailNotices.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslatePill.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/KitFont.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/kit/PlainText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// The label has no parent, so the caller must put it in a layout that gives it one; `near` only
// supplies the palette and pixel ratio. The side is rounded up so the picture is not cropped: 13
// at a scale of 1.1 is 14.3 and gets 15.
QLabel *iconOf(HugeIcon icon, qreal side, DynamicColor colour, QWidget *near)
{
    auto *label = new QLabel;
    label->setPixmap(IconSet::pixmap(icon, QSizeF(side, side), colour.resolve(near), near->devicePixelRatioF()));
    label->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    return label;
}

// The notice is drawn plain: its icon and text, the whole rectangle a button.
class TrackerNotice : public QPushButton {
public:
    TrackerNotice(const QString &text, const QString &tip, QWidget *parent) : QPushButton(parent)
    {
        // Before any child exists: the tip finds its watcher among the children.
        quickTip(this, tip);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // Never painted, as paintEvent() is empty, but it still gives the button a name for
        // accessibility; the label below shows the words.
        setText(text);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        const double s = AppTextSize::current().scale();
        row->addWidget(iconOf(HugeIcon::trackerBlocked, 13 * s, Palette::secondaryText, this));
        auto *label = plainKitLabel(text, 12 * s, QFont::Normal, Palette::secondaryText, this);
        // Mouse events over the words go to the button beneath, which is what makes the whole
        // rectangle clickable.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        // A push button's own size hint comes from its text and style, not from a layout inside
        // it, so the size is taken from the layout.
        setFixedSize(row->sizeHint());
    }

protected:
    // Drawing nothing removes the bezel and keeps the text from appearing twice; the child labels
    // still paint themselves.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

BlockedTrackerList::BlockedTrackerList(const QList<TrackerShield::Blocked> &trackers, QWidget *parent)
    : QWidget(parent)
{
    const double s = AppTextSize::current().scale();
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(plainKitLabel(tr("Blocked Trackers"), 13 * s, QFont::DemiBold, Palette::text, this));
    for (const TrackerShield::Blocked &tracker : trackers) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(iconOf(HugeIcon::trackerBlocked, 12 * s, Palette::secondaryText, this), 0, Qt::AlignTop);
        auto *label = plainKitLabel(tracker.shownLabel(), 12 * s, QFont::Normal, Palette::text, this);
        // rowTexts() finds the tracker rows by this name, which keeps the title and the closing
        // sentence out of its result.
        label->setObjectName(QStringLiteral("tracker"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label, 1);
        // Until it joins the column this row has no parent widget; joining it is what makes the
        // icon a child of the list.
        column->addLayout(row);
    }
    auto *foot = plainKitLabel(tr("Invisible images that tell the sender when, where and how often the message is opened. "
                               "They were not loaded."),
                               11 * s, QFont::Normal, Palette::secondaryText, this);
    foot->setWordWrap(true);
    column->addWidget(foot);
    // Wrapped lines need the height for this width, which a popover's own sizing misses.
    setFixedHeight(column->heightForWidth(kWidth));
}

QStringList BlockedTrackerList::rowTexts() const
{
    QStringList out;
    for (auto *label : findChildren<QLabel *>(QStringLiteral("tracker")))
        out.append(label->text());
    return out;
}

QString MessageNotices::trackerText(qsizetype count)
{
    // One has its own string and other counts fill in the number, so 3 gives "3 trackers blocked".
    // The constructor makes no notice for an empty list, so 0 is not shown there.
    return count == 1 ? tr("1 tracker blocked") : tr("%1 trackers blocked").arg(count);
}

QString MessageNotices::trackerTip()
{
    return tr("This message carried invisible images that tell its sender when it is opened. They were not loaded. "
              "Click to see whose they were.");
}

MessageNotices::MessageNotices(StoreSignals *storeSignals, Unsubscribes *unsubscribes, const StoreDirectory *directory,
                               MailMessage message, QList<TrackerShield::Blocked> blockedTrackers,
                               std::optional<MailUnsubscribe> unsubscribe, MessageTranslation *translation,
                               QWidget *actions, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_blocked(std::move(blockedTrackers)),
      m_translation(translation)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The message and the trackers were moved into the members above, so from here on the members
    // must be read, not the parameters.
    if (!m_blocked.isEmpty()) {
        m_trackers = new TrackerNotice(trackerText(m_blocked.size()), trackerTip(), this);
        m_trackers->setObjectName(QStringLiteral("trackers"));
        connect(m_trackers, &QAbstractButton::clicked, this, &MessageNotices::openTrackerList);
        row->addWidget(m_trackers);
    }
    const double s = AppTextSize::current().scale();
    m_failure = plainKitLabel(QString(), 12 * s, QFont::Normal, Palette::secondaryText, this);
    // updateFailure() uses the same 40 as the least width to cut the text to; change both
    // together.
    m_failure->setMinimumWidth(40);
    m_failure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The note takes most of the room when shown; the spacer the rest.
    row->addWidget(m_failure, 3);
    row->addStretch(1);
    row->addSpacing(8);
    // Adding the widget to the layout makes it a child of this row, which then deletes it along
    // with the others. isEmpty() does not count it.
    if (actions)
        row->addWidget(actions);
    // The languages are tested first because they are dereferenced below. This is decided only
    // here: a body loaded later does not bring up the pill in an existing row.
    if (m_translation && m_translation->languages() && m_message->isBodyLoaded && TranslatePill::isShown(*m_translation)) {
        // The directory is only asked while the store's signals are there too; otherwise the pill
        // gets null preferences.
        const StorePreferences *prefs = storeSignals && directory ? directory->preferences() : nullptr;
        m_pill = new TranslatePillView(m_translation, prefs ? prefs->whole() : nullptr, *m_translation->languages(),
                                       false, this);
        row->addWidget(m_pill);
    }
    if (unsubscribe) {
        m_unsubscribe = new UnsubscribeButton(storeSignals, unsubscribes, directory, m_message, *unsubscribe, false, this);
        row->addWidget(m_unsubscribe);
    }
    if (m_translation)
        connect(m_translation, &MessageTranslation::phaseChanged, this, &MessageNotices::updateFailure);
    // Needed once by hand: a translation that failed before this row existed has already sent its
    // signal. Without a failure, this call hides the note.
    updateFailure();
}

bool MessageNotices::isEmpty() const
{
    // isHidden() looks at the note's own state. isVisible() would also be false while a parent is
    // not yet shown, and a failed translation would then pass for an empty row.
    return !m_trackers && !m_unsubscribe && !m_pill && m_failure->isHidden();
}

void MessageNotices::updateFailure()
{
    // The guarded pointer turns null when the translation is destroyed, which counts as not
    // failed.
    const bool failed = m_translation && m_translation->phase().kind == MessageTranslation::Phase::failed;
    const QString text = failed ? m_translation->phase().text : QString();
    // One line, cut at the end; the whole text in the tip.
    m_failure->setText(fontMetrics().elidedText(text, Qt::ElideRight, std::max(40, m_failure->width())));
    m_failure->setToolTip(plainToolTip(text));
    m_failure->setVisible(failed);
}

void MessageNotices::openTrackerList()
{
    // This can be called without a click, so a row without a tracker notice is turned away as
    // well.
    if (m_popover || !m_trackers)
        return;
    auto *popover = new QFrame(this, Qt::Popup);
    // Closing must delete the frame: that clears the guarded m_popover. A frame merely hidden
    // would keep the list from opening again.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    QPalette pal = popover->palette();
    pal.setColor(QPalette::Window, Palette::surface.resolve(this));
    popover->setPalette(pal);
    popover->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BlockedTrackerList(m_blocked, popover));
    // The size has to be settled before the move, because centring uses the width. With the
    // notice's middle at x 560 and a popover 304 wide, its left edge lands at 560 - 152 = 408.
    popover->adjustSize();
    const QPoint under = m_trackers->mapToGlobal(QPoint(m_trackers->width() / 2, m_trackers->height() + 4));
    popover->move(under.x() - popover->width() / 2, under.y());
    popover->show();
    m_popover = popover;
}

} // namespace qb
