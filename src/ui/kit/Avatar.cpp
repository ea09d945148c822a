/*
 * Draws a disc with initials for a mail address. The colour is computed from the address and the
 * letters from the best name found, so a changed name alters the letters but not the colour.
 * paint() brings both together on whatever painter it is given, and AvatarView is a fixed-size
 * widget around it. Nothing is cached: the name and the scheme are looked up at each paint.
 */
#include "ui/kit/Avatar.h"

#include "mail/text/ContactNames.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace qb {

namespace Avatar {

// colorIndex() takes its sum modulo 7, so the list must keep seven entries; reordering them
// changes the colours of existing addresses.
const QList<DynamicColor> &colors()
{
    // {dark, light}
    static const QList<DynamicColor> list{
        {qRgb(10, 132, 255), qRgb(0, 122, 255)},  {qRgb(94, 92, 230), qRgb(88, 86, 214)},
        {qRgb(191, 90, 242), qRgb(175, 82, 222)}, {qRgb(255, 55, 95), qRgb(255, 45, 85)},
        {qRgb(255, 159, 10), qRgb(255, 149, 0)},  {qRgb(64, 200, 224), qRgb(48, 176, 199)},
        {qRgb(48, 209, 88), qRgb(52, 199, 89)}};
    return list;
}

int colorIndex(const QString &email)
{
    quint64 sum = 0;
    // Adds whole code points, not UTF-16 units. For "ab" the sum is 97 + 98 = 195, and 195 modulo
    // 7 is 6, the last colour. Case counts: "A" and "a" differ by 32 and get different colours.
    for (const char32_t c : email.toUcs4())
        sum += c;
    return int(sum % 7);
}

QString initialsOf(const QString &name, int most)
{
    // Letters, not markup: a name written as tags ("<b>Evil</b>") is read
    // without them, and a piece without a letter or digit gives none.
    static const QRegularExpression tags(QStringLiteral("<[^<>]*>"));
    QString plain = name;
    // Each tag becomes a space, not nothing, so two words parted only by a line-break tag still
    // give two initials.
    plain.replace(tags, QStringLiteral(" "));
    QString letters;
    int taken = 0;
    for (const QString &word : plain.split(u' ', Qt::SkipEmptyParts)) {
        if (taken >= most)
            break;
        // Walks by grapheme, so a letter keeps its combining accents. The finder returns -1 past
        // the end, which ends the loop.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary())
            if (const QList<uint> first = QStringView(word).mid(start, end - start).toUcs4();
                !first.isEmpty() && QChar::isLetterOrNumber(char32_t(first.first()))) {
                letters += word.mid(start, end - start);
                // Counted only when a letter was found: "- Ann Lee" skips the dash and gives "AL",
                // and "(Ann)" gives "A".
                ++taken;
                break;
            }
    }
    return letters.toUpper();
}

QString initials(const MailAddress &address)
{
    // The contact book's name goes first, then the name the message carried, then the address
    // itself.
    QString name = ContactNames::name(address.email).value_or(QString());
    if (name.isEmpty())
        name = address.name.isEmpty() ? address.email : address.name;
    const QString letters = initialsOf(name);
    // A name of markup or signs alone: the address's first letter.
    return letters.isEmpty() && name != address.email ? initialsOf(address.email, 1) : letters;
}

qreal letterSize(qreal diameter) { return diameter * 0.39; }

void paint(QPainter &painter, const QRectF &rect, const MailAddress &address, ColorScheme scheme)
{
    const QColor color = colors()[colorIndex(address.email)].resolve(scheme);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    // The top edge is 18 percent brighter than the colour and fades to the plain colour at the
    // bottom.
    gradient.setColorAt(0, color.lighter(118));
    gradient.setColorAt(1, color);
    // The caller's pen, brush, font and hints are put back by the restore at the end, so rows can
    // share one painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(rect);
    QFont font = painter.font();
    font.setWeight(QFont::DemiBold);
    // The letters are sized in pixels of the circle, not the text scale.
    font.setPixelSize(std::max(1, qRound(letterSize(rect.height()))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, initials(address));
    painter.restore();
}

} // namespace Avatar

AvatarView::AvatarView(const MailAddress &address, qreal size, QWidget *parent)
    : QWidget(parent), m_address(address), m_size(size)
{
    setAccessibleName(QString());
    setFixedSize(sizeHint());
}

QSize AvatarView::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

void AvatarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The scheme is read while painting, so a repaint after a palette change picks the right
    // colour without a follower.
    Avatar::paint(p, QRectF(0, 0, m_size, m_size), m_address, schemeOf(this));
}

} // namespace qb
