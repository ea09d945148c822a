/*
 * Builds a bar for a saved draft reply: an icon, two lines of text and two buttons below a thin
 * rule. The constructor makes the children once and ties the buttons to the callbacks it was
 * given; the row neither changes the draft nor removes itself. Discarding first asks through
 * confirmDiscard, while resuming goes straight to its callback.
 */
#include "ui/reading/DetailDraftRow.h"

#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

namespace qb {

namespace {

} // namespace

QString DraftReplyRow::secondLine(const QString &words, const Date &date, const QLocale &locale)
{
    if (!words.isEmpty())
        return words;
    const QDateTime when = date.toDateTime().toLocalTime();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // The day keeps a fixed order and the time follows the locale: with "HH:mm:ss", 14:07:30 on 5
    // March 2024 gives "5 Mar 2024, 14:07". A format without ":ss" passes unchanged.
    time.remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
         + locale.toString(when.time(), time);
}

DraftReplyRow::DraftReplyRow(QString words, Date date, std::function<void()> resume, std::function<void()> discard,
                             QWidget *parent)
    : QWidget(parent)
{
    confirmDiscard = [](QWidget *over) {
        QMessageBox box(QMessageBox::Warning, tr("Discard this message?"), tr("Discard this message?"),
                        QMessageBox::Cancel, over);
        QPushButton *yes = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
        box.setDefaultButton(QMessageBox::Cancel);
        plainMessageBox(&box);
        box.exec();
        // Cancel, Escape and closing the box all count as no, because only the Discard button
        // itself compares equal.
        return box.clickedButton() == yes;
    };
    const double s = AppTextSize::current().scale();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(IconSet::pixmap(HugeIcon::edit, QSizeF(14 * s, 14 * s), Palette::secondaryText.resolve(this),
                                    devicePixelRatioF()));
    row->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(plainKitLabel(tr("Draft"), 12.5 * s, QFont::Medium, Palette::text, this));
    m_line = plainKitLabel(secondLine(words, date), 12 * s, QFont::Normal, Palette::secondaryText, this);
    // One line, cut off when too long.
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_line->setMinimumWidth(20);
    lines->addWidget(m_line);
    row->addLayout(lines, 1);
    row->addSpacing(8);
    m_discard = new PillButton(tr("Discard"), this, false, ControlSize::small);
    m_resume = new PillButton(tr("Continue Reply"), this, false, ControlSize::small);
    row->addWidget(m_discard);
    row->addWidget(m_resume);
    connect(m_discard, &QAbstractButton::clicked, this, [this, discard] {
        // The member is read at click time, so a replacement set after construction is used; an
        // unset one counts as no.
        if (confirmDiscard && confirmDiscard(window()) && discard)
            discard();
    });
    connect(m_resume, &QAbstractButton::clicked, this, [resume] {
        if (resume)
            resume();
    });
}

QString DraftReplyRow::shownLine() const { return m_line->text(); }

void DraftReplyRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is resolved at each paint and so follows the palette, unlike the icon's, which is
    // fixed when the row is built.
    p.fillRect(QRect(0, 0, width(), 1), Palette::line.resolve(this));
}

} // namespace qb
