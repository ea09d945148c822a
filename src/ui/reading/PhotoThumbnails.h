#pragma once

#include "mail/model/MailAttachment.h"
#include "platform/base/Cancellation.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>
#include <deque>
#include <memory>
#include <optional>

namespace qb {

class AttachmentLoads;
class StoreSignals;

// Whether an attachment is a photo, by its MIME type and, for a generic or
// an unlisted image type, its file name.
bool attachmentMIMEType(const QString &mimeType, const QString &fileName);

// Tiles of photo attachments: downloaded one at a time for the whole
// program, decoded straight to their size off the main thread, and kept in
// a memory cache of 40 MiB. Main thread.
class PhotoThumbnails : public QObject {
    Q_OBJECT
public:
    static PhotoThumbnails &shared();
    PhotoThumbnails();

    // The tile of `side` points high at `scale` pixels a point (its device
    // pixel ratio set), or nothing when the photo can't be had. The photo
    // comes through the store's attachments, while its signals are there.
    QCoro::Task<std::optional<QImage>> thumbnail(MailAttachment attachment, QString messageID,
                                                 AttachmentLoads &attachments, StoreSignals &storeSignals,
                                                 qreal side, qreal scale, CancellationToken token = {});
    std::optional<QImage> cached(const MailAttachment &attachment, const QString &messageID) const;

    // The tile's width in points for a picture of `width` x `height` pixels
    // (after its orientation): the ratio held between 3:4 and 16:9.
    static int tileWidth(qreal width, qreal height, qreal side);
    // The longest side in pixels to decode to: the least reduction that
    // still covers the tile, never an enlargement.
    static int maxPixelSize(qreal width, qreal height, qreal side, qreal scale);
    // Decodes the file at that size with its orientation applied. Any thread.
    static std::optional<QImage> makeThumbnail(const QString &path, qreal side, qreal scale);

    // The one-at-a-time turn (public for tests).
    QCoro::Task<bool> turn(CancellationToken token = {});
    void passTurn();
    void leaveLine(const QUuid &id);
    bool isBusy() const { return m_busy; }
    qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }

private:
    static QString key(const MailAttachment &attachment, const QString &messageID);

    QCache<QString, QImage> m_cache;
    bool m_busy = false;
    struct Waiter;
    std::deque<std::pair<QUuid, std::shared_ptr<Waiter>>> m_waiting;
};

} // namespace qb
