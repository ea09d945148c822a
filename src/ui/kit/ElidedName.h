#pragma once

#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace qb {

// A one-line text that gives way to what stands beside it in a narrow
// pane, ending in an ellipsis rather than cut; it keeps room for at least
// `leastLetters` wide letters.
class ElidedName : public QLabel {
public:
    // A sender's name as the mail gives it: plain text.
    explicit ElidedName(const QString &text = {}, QWidget *parent = nullptr, int leastLetters = 4)
        : QLabel(text, parent), m_least(leastLetters)
    {
        setTextFormat(Qt::PlainText);
    }
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QString(m_least, QLatin1Char('M')))));
        return size;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QRect room = contentsRect();
        if (fontMetrics().horizontalAdvance(text()) <= room.width()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(room, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }

private:
    int m_least;
};

} // namespace qb
