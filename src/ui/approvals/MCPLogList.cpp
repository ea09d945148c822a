/*
 * Shows the log that MCPAccess keeps as a column of short rows, the deed over the app and the
 * time. What is on screen is a copy: rebuild() throws the rows away and makes them anew from the
 * log, and it runs from the constructor, on logChanged and on a palette change. Clear goes the
 * other way, to MCPAccess::clearLog(); the button redraws nothing itself, so the rows change when
 * logChanged comes back. Without an access object the list stays empty.
 */
#include "ui/approvals/MCPLogList.h"

#include "ui/approvals/MCPAccess.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/ListDates.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// A plain text of at most two lines, the second ending in "…" when cut; the
// whole text is its tooltip then.
class TwoLines : public QLabel {
public:
    explicit TwoLines(const QString &text) : m_text(text)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // The width hint is ignored, so a long text can't widen the list: the layout gives the
        // width and fit() cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return fontMetrics().lineSpacing() * lines() + 1; }
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    // fit() joins its lines with a newline, so a newline in the shown text means a second line.
    int lines() const { return text().contains(u'\n') ? 2 : 1; }
    void fit()
    {
        // Breaks are worked out for at least 40 pixels, so a label squeezed to almost nothing
        // still gets a usable line.
        const int w = std::max(width(), 40);
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        QStringList shown;
        qsizetype end = 0;
        for (int n = 0; n < 2; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(w);
            shown << m_text.mid(line.textStart(), line.textLength()).trimmed();
            end = line.textStart() + line.textLength();
        }
        layout.endLayout();
        // A text of 90 characters whose second line ends at 70 has end = 70 and counts as cut.
        const bool cut = end < m_text.size();
        if (cut && !shown.isEmpty())
            shown.last() = fontMetrics().elidedText(shown.last() + QStringLiteral(" …"), Qt::ElideRight, w);
        const QString text = shown.join(u'\n');
        // setText() and updateGeometry() can lead to another resize and so to another fit();
        // stopping when the text is unchanged ends that round.
        if (text != QLabel::text()) {
            setText(text);
            updateGeometry();
        }
        setToolTip(cut ? plainWrappedToolTip(m_text) : QString());
    }
    QString m_text;
};

} // namespace

MCPLogList::MCPLogList(MCPAccess *access, QWidget *parent) : QWidget(parent), m_access(access)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_empty = new QLabel(tr("Nothing yet."), this);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(kitFont(13));
    column->addWidget(m_empty);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    auto *foot = new QHBoxLayout;
    m_clear = new PillButton(tr("Clear"), this);
    foot->addWidget(m_clear);
    foot->addStretch(1);
    column->addLayout(foot);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_access)
            m_access->clearLog();
    });
    if (m_access)
        connect(m_access, &MCPAccess::logChanged, this, &MCPLogList::rebuild);
    rebuild();
}

QString MCPLogList::text() const
{
    return m_lines.join(u'\n');
}

void MCPLogList::rebuild()
{
    // takeAt() hands over the item, and deleting the item leaves its widget alive, so both are
    // deleted.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_lines.clear();
    const QList<MCPLogEntry> entries = m_access ? m_access->log() : QList<MCPLogEntry>();
    m_shown = int(std::min<qsizetype>(entries.size(), shownEntries));
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // A short format such as HH:mm:ss becomes HH:mm.
    time.remove(QStringLiteral(":ss"));
    const QString day = localizedDateFormat(locale, QStringLiteral("yMMMd"));
    const QColor secondary = Palette::secondaryText.resolve(this);
    for (int i = 0; i < m_shown; ++i) {
        const MCPLogEntry &e = entries[i];
        const QDateTime at = e.at.toDateTime().toLocalTime();
        const QString when = locale.toString(at.date(), day) + QStringLiteral(", ") + locale.toString(at.time(), time);
        const QString by = e.client + QStringLiteral(" · ") + when;
        auto *row = new QWidget(this);
        auto *v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto *what = new TwoLines(e.what);
        what->setFont(kitFont(13));
        auto *who = new QLabel(by);
        who->setTextFormat(Qt::PlainText);
        who->setFont(kitFont(11));
        QPalette p = who->palette();
        p.setColor(QPalette::WindowText, secondary);
        who->setPalette(p);
        v->addWidget(what);
        v->addWidget(who);
        m_rows->addWidget(row);
        // text() gives the whole deed, not the two lines its row may have been cut to.
        m_lines << e.what + QStringLiteral(" · ") + by;
    }
    m_empty->setVisible(entries.isEmpty());
    m_clear->setVisible(!entries.isEmpty());
    QPalette p = m_empty->palette();
    p.setColor(QPalette::WindowText, secondary);
    m_empty->setPalette(p);
}

void MCPLogList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // rebuild() writes the resolved grey into the labels' own palettes, so a new palette needs new
    // rows.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

} // namespace qb
