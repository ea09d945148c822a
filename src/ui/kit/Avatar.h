#pragma once

#include "mail/model/MailAddress.h"
#include "ui/kit/Appearance.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QPainter;

namespace qb {

// The round letter picture of a correspondent: a disc whose colour comes
// from the address alone (so one address looks the same everywhere) with
// the initials of the best known name.
namespace Avatar {

// Blue, indigo, purple, pink, orange, teal, green, each per appearance.
const QList<DynamicColor> &colors();
// The colour's place: the sum of the address's code points, modulo 7.
int colorIndex(const QString &email);
// Up to two letters: of the contact book's name, else the display name,
// else the address.
QString initials(const MailAddress &address);
// The first letter or digit of each of the name's first `most` words that
// have one, upper-cased; markup in the name is not read as letters.
QString initialsOf(const QString &name, int most = 2);
// Letters are 0.39 of the diameter.
qreal letterSize(qreal diameter);
void paint(QPainter &painter, const QRectF &rect, const MailAddress &address, ColorScheme scheme);

} // namespace Avatar

class AvatarView : public QWidget {
    Q_OBJECT
public:
    AvatarView(const MailAddress &address, qreal size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MailAddress m_address;
    qreal m_size;
};

} // namespace qb
