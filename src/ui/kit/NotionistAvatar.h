#pragma once

#include <QPixmap>
#include <QRgb>
#include <QStringList>
#include <QWidget>
#include <array>
#include <utility>

class QPainter;

namespace qb {

// Says when faces made away from the GUI thread are kept, so that rows
// drawn with a placeholder are drawn again with their face.
class NotionistFaces : public QObject {
    Q_OBJECT
public:
    static NotionistFaces &shared();

signals:
    void made();
};

// A stable drawn picture for a sender without one: one of a hundred
// drawings on one of ten pastel grounds, both picked from the address.
class NotionistAvatar {
public:
    static constexpr int drawingCount = 100;
    // 64-bit FNV-1a of the bytes.
    static quint64 fnv1a(const QByteArray &bytes);
    // (drawing number 0-99, ground index 0-9) for an address, trimmed and
    // lower-cased first.
    static std::pair<int, int> pick(const QString &email);
    static const std::array<QRgb, 10> &grounds();
    // "notionist-" and the number in three digits.
    static QString artworkName(int number);
    static QPixmap artwork(int number, qreal side, qreal devicePixelRatio);
    // The avatar for `email` in `rect`: the ground, the drawing, both cut
    // to a circle, and a faint outline.
    static void paint(QPainter &painter, const QRectF &rect, const QString &email, const QWidget *widget);
    // The same avatar as a picture of `side` points at `devicePixelRatio`,
    // drawn once and kept: a list row draws it as it is, pixel for pixel.
    static QPixmap face(const QString &email, QSize side, qreal devicePixelRatio, const QWidget *widget);
    // The face if it is made already; else a null picture, and the face is
    // made away from the GUI thread (NotionistFaces::made says when), so a
    // paint never draws one itself.
    static QPixmap readyFace(const QString &email, QSize side, qreal devicePixelRatio, const QWidget *widget);
    // What stands in for a face not made yet: its ground and outline alone.
    static void paintPlaceholder(QPainter &painter, const QRectF &rect, const QString &email, const QWidget *widget);
    // Makes the faces of `emails` at this size away from the GUI thread, in
    // the outline `widget` gives them, and keeps them for `face`: a list's
    // first paint then finds its rows' faces drawn. Faces made or under way
    // are not made again.
    static void prepareFaces(const QStringList &emails, QSize side, qreal devicePixelRatio, const QWidget *widget);
    // Whether the face of `email` at this size is made and kept.
    static bool hasFace(const QString &email, QSize side, qreal devicePixelRatio, const QWidget *widget);
    // Drops every face made on a worker, for tests.
    static void forgetFaces();
};

class NotionistAvatarView : public QWidget {
    Q_OBJECT
public:
    NotionistAvatarView(const QString &email, qreal size, QWidget *parent = nullptr);
    void setEmail(const QString &email);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_email;
    qreal m_size;
};

} // namespace qb
