/*
 * Draws avatars picked from an address by hash and keeps the results, so that lists repaint
 * cheaply. Finished pixmaps live in QPixmapCache; images made on a worker wait in face sets and
 * become pixmaps when first used. A face that readyFace() misses is queued until control returns
 * to the event loop, rendered in one job with the others of its set, stored on the GUI thread and
 * announced through NotionistFaces. The sets, the queue and the lists of sizes and keys have no
 * locks, so only the GUI thread may touch them; the worker gets copies of what it needs.
 */
#include "ui/kit/NotionistAvatar.h"

#include "platform/base/WorkPools.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace qb {

quint64 NotionistAvatar::fnv1a(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Through quint8 first: a negative char widened directly would set the upper 56 bits too
        // and change the hash.
        hash ^= quint64(quint8(c));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::pair<int, int> NotionistAvatar::pick(const QString &email)
{
    const quint64 hash = fnv1a(email.trimmed().toLower().toUtf8());
    // The last two decimal digits pick the drawing and the next one the ground: a hash ending in
    // 742 gives drawing 42 on ground 7.
    return {int(hash % 100), int((hash / 100) % quint64(grounds().size()))};
}

const std::array<QRgb, 10> &NotionistAvatar::grounds()
{
    // The order is part of the result: moving or adding a colour gives existing addresses another
    // ground.
    static const std::array<QRgb, 10> list{0xfde2e4, 0xdcebfb, 0xe2f0cb, 0xfff1c1, 0xeadcf8,
                                           0xffe5d0, 0xd4f1ee, 0xe0e7ff, 0xfce1f3, 0xe8f0d8};
    return list;
}

QString NotionistAvatar::artworkName(int number)
{
    // Padded with zeros to three digits, so 7 gives "notionist-007".
    return QStringLiteral("notionist-%1").arg(number, 3, 10, QLatin1Char('0'));
}

QPixmap NotionistAvatar::artwork(int number, qreal side, qreal dpr)
{
    return IconSet::avatar(artworkName(number), QSizeF(side, side), dpr);
}

namespace {

// `art` is the drawing as a QPixmap or, away from the GUI thread, a QImage.
template <class Art>
void drawFaceWith(QPainter &p, const QRectF &rect, const Art &art, QColor ground, const QColor &outline)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    p.setClipPath(circle);
    p.fillPath(circle, ground);
    // A null drawing leaves the ground and outline alone, which paintPlaceholder() relies on.
    if (!art.isNull()) {
        // Measured in points, not pixels, so that an 80-pixel drawing at ratio 2 is centred as 40
        // points wide.
        const QSizeF s = art.deviceIndependentSize();
        const QPointF at(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2);
        // Decided when compiled, as each painter call accepts only its own kind of picture.
        if constexpr (std::is_same_v<Art, QImage>)
            p.drawImage(at, art);
        else
            p.drawPixmap(at, art);
    }
    p.setClipping(false);
    // The outline stays half a point wide at every size, inside the edge.
    p.setPen(QPen(outline, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width: on a rect from 0 to 40 the left stroke covers 0 to 0.5, and
    // nothing falls outside the picture.
    p.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    p.restore();
}

void drawFace(QPainter &p, const QRectF &rect, int drawing, QColor ground, const QColor &outline, qreal dpr)
{
    drawFaceWith(p, rect, NotionistAvatar::artwork(drawing, std::min(rect.width(), rect.height()), dpr), ground,
                 outline);
}

QSize facePixels(QSizeF size, qreal dpr)
{
    // Rounded up so the last partial pixel is not cut off: 33 points at ratio 1.25 are 41.25
    // pixels and give 42.
    return QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
}

QString faceSetKey(QSizeF size, qreal dpr, const QColor &outline)
{
    // The outline is part of the key because it differs between schemes; drawing and ground are
    // not, as they index the faces within a set.
    return QStringLiteral("%1x%2@%3:%4").arg(size.width()).arg(size.height()).arg(dpr).arg(outline.rgba(), 0, 16);
}

// Faces of one size made on a worker, by drawing * 10 + ground.
struct FaceSet {
    QString key;
    QHash<int, QImage> faces;
    // Indices handed to a worker and not yet returned, so that the same face is not made twice.
    QSet<int> underway;
};

std::vector<FaceSet> &faceSets()
{
    static std::vector<FaceSet> sets;
    return sets;
}

// The pointer holds only until a set is added or erased, since the vector may then move its
// elements.
FaceSet *findFaceSet(const QString &key)
{
    for (FaceSet &set : faceSets())
        if (set.key == key)
            return &set;
    return nullptr;
}

int faceIndex(int drawing, int ground)
{
    // Unique while the ground is below the number of grounds: drawing 42 on ground 7 gives 427.
    return drawing * int(NotionistAvatar::grounds().size()) + ground;
}

// Null when the set or the face is not there. The pointer leads into the set's hash, so copy the
// image before the sets change.
const QImage *madeFace(const QString &setKey, int drawing, int ground)
{
    const FaceSet *set = findFaceSet(setKey);
    if (!set)
        return nullptr;
    const auto it = set->faces.constFind(faceIndex(drawing, ground));
    return it == set->faces.constEnd() ? nullptr : &*it;
}

// Once per size, every drawing is made in the background: a list's next
// rows then find their faces' drawings ready.
void prepareDrawings(qreal side, qreal dpr)
{
    static std::vector<std::pair<qreal, qreal>> asked;
    const std::pair<qreal, qreal> size{side, dpr};
    if (std::find(asked.begin(), asked.end(), size) != asked.end())
        return;
    // Keeps the list short; a size forgotten here is simply asked for again at its next use.
    if (asked.size() >= 16)
        asked.clear();
    asked.push_back(size);
    QStringList names;
    for (int i = 0; i < NotionistAvatar::drawingCount; ++i)
        names.append(NotionistAvatar::artworkName(i));
    IconSet::prepareAvatars(names, QSizeF(side, side), dpr);
}

QString faceKey(int drawing, int ground, QSizeF size, qreal dpr, const QColor &outline)
{
    // The pixmap cache is shared by the whole program, so the prefix keeps these keys apart from
    // others.
    return QStringLiteral("qb-face:%1:%2:%3x%4@%5:%6")
        .arg(drawing)
        .arg(ground)
        .arg(size.width())
        .arg(size.height())
        .arg(dpr)
        .arg(outline.rgba(), 0, 16);
}

// The face's picture at its size and pixel ratio, kept under `key`.
QPixmap makeFace(const QString &key, int drawing, QSizeF size, const QColor &fill, const QColor &outline, qreal dpr)
{
    QPixmap face(facePixels(size, dpr));
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter q(&face);
    drawFace(q, QRectF(QPointF(0, 0), size), drawing, fill, outline, dpr);
    q.end();
    // The cache may drop or refuse a pixmap, so the face is returned directly and not read back
    // from it.
    QPixmapCache::insert(key, face);
    return face;
}

// The faint ring every face is drawn in, from the widget's scheme.
QColor faceOutline(const QWidget *widget)
{
    return withOpacity(Palette::border.resolve(widget), 0.6);
}

// The upper bound limits the memory a kept face takes, and the thread test protects the unlocked
// sets.
bool canPrepare(QSizeF size)
{
    auto *app = QCoreApplication::instance();
    return !size.isEmpty() && size.width() <= 512 && size.height() <= 512 && app
        && QThread::currentThread() == app->thread();
}

void prepareFacesWith(const QStringList &emails, QSizeF size, qreal dpr, const QColor &outline)
{
    if (!canPrepare(size))
        return;
    auto *app = QCoreApplication::instance();
    const QString key = faceSetKey(size, dpr, outline);
    FaceSet *set = findFaceSet(key);
    if (!set) {
        // A few sizes are kept: the list's two layouts in both schemes.
        auto &sets = faceSets();
        // The oldest set goes first. A job still running for it finds no set when it ends, and its
        // faces are dropped.
        if (sets.size() >= 4)
            sets.erase(sets.begin());
        sets.push_back(FaceSet{key, {}, {}});
        // Taken after the push, which may have moved the earlier elements.
        set = &sets.back();
    }
    // The wanted faces grouped by drawing, each drawing read once.
    QMap<int, QList<int>> wanted;
    for (const QString &email : emails) {
        const auto [drawing, ground] = NotionistAvatar::pick(email);
        const int index = faceIndex(drawing, ground);
        if (set->faces.contains(index) || set->underway.contains(index))
            continue;
        // Marked at once, so a second address in the same list with the same drawing and ground is
        // skipped as well.
        set->underway.insert(index);
        // Drawing 42 wanted on grounds 7 and 3 becomes one entry with two grounds, and its artwork
        // is rendered once for both.
        wanted[drawing].append(ground);
    }
    if (wanted.isEmpty())
        return;
    // Everything is captured by value, as the job outlives this call and must not reach into the
    // sets.
    QtConcurrent::run(&longJobs(), [wanted, size, dpr, outline] {
        // QImage and a painter on it are fine away from the GUI thread;
        // pixmaps are not.
        QList<std::pair<int, QImage>> made;
        // The artwork is a square on the shorter side, so it fits a face that is not square.
        const qreal artSide = std::min(size.width(), size.height());
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            const QImage art =
                IconSet::renderAvatar(NotionistAvatar::artworkName(it.key()), QSizeF(artSide, artSide), dpr);
            for (const int ground : it.value()) {
                QImage face(facePixels(size, dpr), QImage::Format_ARGB32_Premultiplied);
                face.setDevicePixelRatio(dpr);
                face.fill(Qt::transparent);
                QPainter q(&face);
                drawFaceWith(q, QRectF(QPointF(0, 0), size), art,
                             QColor::fromRgb(NotionistAvatar::grounds()[size_t(ground)]), outline);
                q.end();
                made.append({faceIndex(it.key(), ground), std::move(face)});
            }
        }
        return made;
    }).then(app, [key](const QList<std::pair<int, QImage>> &made) {
        // Looked up again by key, since sets may have been added, moved or dropped while the job
        // ran. With `app` as context this part runs on the GUI thread.
        FaceSet *set = findFaceSet(key);
        if (!set)
            return;
        for (const auto &[index, face] : made) {
            set->underway.remove(index);
            set->faces.insert(index, face);
        }
        // Sent once for the whole job, after all its faces are stored, so one repaint can find
        // them all.
        emit NotionistFaces::shared().made();
    });
}

// Faces a paint found missing, by face set: asked for together once the
// paint is over, so a screen of new rows is one job.
struct PendingFaces {
    QSizeF size;
    qreal dpr = 1;
    QColor outline;
    QStringList emails;
};

QHash<QString, PendingFaces> &pendingFaces()
{
    static QHash<QString, PendingFaces> pending;
    return pending;
}

void askForFace(const QString &email, QSizeF size, qreal dpr, const QColor &outline, const QString &setKey)
{
    auto &pending = pendingFaces();
    // Only the request that finds the queue empty starts the timer; later ones in the same paint
    // join its batch.
    const bool first = pending.isEmpty();
    auto it = pending.find(setKey);
    if (it == pending.end())
        it = pending.insert(setKey, PendingFaces{size, dpr, outline, {}});
    it->emails.append(email);
    if (first)
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            // The queue is emptied before the jobs are started, so a request made from then on
            // begins a new batch with its own timer.
            const QHash<QString, PendingFaces> asked = std::exchange(pendingFaces(), {});
            for (const PendingFaces &p : asked)
                prepareFacesWith(p.emails, p.size, p.dpr, p.outline);
        });
}

} // namespace

void NotionistAvatar::paint(QPainter &p, const QRectF &rect, const QString &email, const QWidget *widget)
{
    const auto [drawing, ground] = pick(email);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QColor fill = QColor::fromRgb(grounds()[size_t(ground)]);
    const QColor outline = faceOutline(widget);
    // A list draws the same faces over and over: each is kept per size once
    // drawn twice, as clipping to a circle on every paint costs more than
    // the rest of a row. Scaled or rotated painters draw it directly.
    if (p.transform().type() > QTransform::TxTranslate || rect.isEmpty() || rect.width() > 512 || rect.height() > 512) {
        drawFace(p, rect, drawing, fill, outline, dpr);
        return;
    }
    // The first paint at a size starts the background rendering, even though this face may be
    // drawn directly below.
    prepareDrawings(std::min(rect.width(), rect.height()), dpr);
    const QString key = faceKey(drawing, ground, rect.size(), dpr, outline);
    QPixmap face;
    if (!QPixmapCache::find(key, &face)) {
        // A face seen for the first time (a list scrolled to new rows) is
        // drawn directly: making its picture costs more than drawing it once.
        static QSet<QString> seenOnce;
        if (!seenOnce.contains(key)) {
            // Bounds the set; after clearing, a face not in the pixmap cache is drawn directly
            // once more before it is kept.
            if (seenOnce.size() >= 4096)
                seenOnce.clear();
            seenOnce.insert(key);
            drawFace(p, rect, drawing, fill, outline, dpr);
            return;
        }
        face = makeFace(key, drawing, rect.size(), fill, outline, dpr);
    }
    // The pixmap carries its pixel ratio, so the top left corner alone places it at the right
    // size.
    p.drawPixmap(rect.topLeft(), face);
}

QPixmap NotionistAvatar::face(const QString &email, QSize side, qreal dpr, const QWidget *widget)
{
    if (side.isEmpty())
        return {};
    const auto [drawing, ground] = pick(email);
    const QColor fill = QColor::fromRgb(grounds()[size_t(ground)]);
    const QColor outline = faceOutline(widget);
    const QSizeF size(side);
    // The other drawings at this size, for rows scrolled to later.
    prepareDrawings(std::min(size.width(), size.height()), dpr);
    const QString key = faceKey(drawing, ground, size, dpr, outline);
    QPixmap face;
    if (QPixmapCache::find(key, &face))
        return face;
    // Made ahead on a worker: only copied into a pixmap here.
    if (const QImage *made = madeFace(faceSetKey(size, dpr, outline), drawing, ground)) {
        face = QPixmap::fromImage(*made);
        QPixmapCache::insert(key, face);
        return face;
    }
    // Neither store has it, so it is drawn here and now; the caller always gets the finished face
    // for a size that is not empty.
    return makeFace(key, drawing, size, fill, outline, dpr);
}

QPixmap NotionistAvatar::readyFace(const QString &email, QSize side, qreal dpr, const QWidget *widget)
{
    const QSizeF size(side);
    // No worker would ever make such a face, and the caller would wait for it in vain, so face()
    // answers at once.
    if (!canPrepare(size))
        return face(email, side, dpr, widget);
    const auto [drawing, ground] = pick(email);
    const QColor outline = faceOutline(widget);
    const QString key = faceKey(drawing, ground, size, dpr, outline);
    QPixmap made;
    if (QPixmapCache::find(key, &made))
        return made;
    const QString setKey = faceSetKey(size, dpr, outline);
    if (const QImage *image = madeFace(setKey, drawing, ground)) {
        made = QPixmap::fromImage(*image);
        // Kept as a pixmap, so the next call ends at the cache lookup above without converting the
        // image again.
        QPixmapCache::insert(key, made);
        return made;
    }
    askForFace(email, size, dpr, outline, setKey);
    return {};
}

void NotionistAvatar::paintPlaceholder(QPainter &p, const QRectF &rect, const QString &email, const QWidget *widget)
{
    // The ground is the one the finished face will have, so only the drawing appears when it
    // replaces the placeholder.
    const QColor fill = QColor::fromRgb(grounds()[size_t(pick(email).second)]);
    drawFaceWith(p, rect, QImage(), fill, faceOutline(widget));
}

bool NotionistAvatar::hasFace(const QString &email, QSize side, qreal dpr, const QWidget *widget)
{
    const auto [drawing, ground] = pick(email);
    const QColor outline = faceOutline(widget);
    // Asks only the worker's sets: a face that face() drew itself is in the pixmap cache and does
    // not count here.
    return madeFace(faceSetKey(QSizeF(side), dpr, outline), drawing, ground);
}

void NotionistAvatar::prepareFaces(const QStringList &emails, QSize side, qreal dpr, const QWidget *widget)
{
    prepareFacesWith(emails, QSizeF(side), dpr, faceOutline(widget));
}

void NotionistAvatar::forgetFaces()
{
    // Pixmaps already in QPixmapCache stay, so face() can still return those without drawing.
    faceSets().clear();
    pendingFaces().clear();
}

NotionistFaces &NotionistFaces::shared()
{
    static NotionistFaces faces;
    return faces;
}

NotionistAvatarView::NotionistAvatarView(const QString &email, qreal size, QWidget *parent)
    : QWidget(parent), m_email(email), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NotionistAvatarView::setEmail(const QString &email)
{
    m_email = email;
    update();
}

QSize NotionistAvatarView::sizeHint() const
{
    // Rounded up so the face is not shrunk: a size of 20.5 asks for 21 points.
    const int s = int(std::ceil(m_size));
    return {s, s};
}

void NotionistAvatarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A widget smaller than the wanted size shrinks the face; a larger one leaves it centred at
    // its size.
    const qreal s = std::min<qreal>({m_size, qreal(width()), qreal(height())});
    NotionistAvatar::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_email, this);
}

} // namespace qb
