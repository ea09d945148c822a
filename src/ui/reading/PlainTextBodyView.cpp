#include "ui/reading/PlainTextBodyView.h"

#include "mail/text/LinkedText.h"
#include "mail/text/PlainTextBody.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/reading/MessageWebView.h"
#include "ui/reading/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qb {

namespace {

// The quote bars of one block: 2 points wide, rounded, 12 points apart.
class QuoteBars : public QWidget {
public:
    QuoteBars(int depth, QWidget *parent)
        : QWidget(parent)
        , m_depth(depth)
    {
        setFixedWidth(depth * (PlainTextBody::kQuoteBarWidth + PlainTextBody::kQuoteBarGap));
        // As tall as its row's text, never a reason for the row to grow.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {width(), 0}; }
    QSize minimumSizeHint() const override { return {width(), 0}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::border.resolve(this));
        for (int i = 0; i < m_depth; ++i) {
            const QRectF bar(i * (PlainTextBody::kQuoteBarWidth + PlainTextBody::kQuoteBarGap), 0,
                             PlainTextBody::kQuoteBarWidth, height());
            p.drawRoundedRect(bar, PlainTextBody::kQuoteBarRadius, PlainTextBody::kQuoteBarRadius);
        }
    }

private:
    int m_depth;
};

} // namespace

PlainTextBodyView::PlainTextBodyView(const QString &text, double size, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(PlainTextBody::kBlockSpacing);
    const QFont font = kitFont(size); // with the application's text scale
    for (const PlainTextBody::Block &block : PlainTextBody::blocks(text)) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (block.depth > 0)
            row->addWidget(new QuoteBars(block.depth, this));
        // Its heights are kept per width: a long column asks them often.
        auto *label = new WrappedLabel(QString(), this);
        label->setFont(font);
        label->setTextFormat(Qt::RichText);
        // Line spacing of 4 points on top of the font's own.
        label->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                           .arg(QFontMetricsF(font).lineSpacing() + PlainTextBody::kLineSpacing)
                           .arg(PlainTextBody::linkified(block.text).toHtml()));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       | Qt::LinksAccessibleByMouse);
        label->setOpenExternalLinks(false);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true); // a wrapped text's height follows its width
        label->setSizePolicy(policy);
        // A link leaves the way a link in a message page does.
        connect(label, &QLabel::linkActivated, this, [this](const QString &link) {
            openClickedLink(QUrl(link), window());
        });
        row->addWidget(label, 1);
        column->addLayout(row);
        m_labels.append(label);
        m_depths.append(block.depth);
    }
    // Room the view is given beyond its text stays below the text.
    column->addStretch(1);
    applyColours();
}

void PlainTextBodyView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void PlainTextBodyView::applyColours()
{
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        QLabel *label = m_labels[i];
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, (m_depths[i] == 0 ? Palette::text : Palette::secondaryText).resolve(this));
        palette.setColor(QPalette::Link, ChoiceColors::accentColor());
        label->setPalette(palette);
    }
    update();
}

} // namespace qb
