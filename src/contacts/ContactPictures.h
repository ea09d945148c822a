#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace qb {

// The pictures of the user's correspondents: one small JPEG file per
// address in a folder, read into memory when a view first asks. GUI thread;
// files are read, written and converted on the thread pool.
class ContactPictures : public QObject {
    Q_OBJECT
public:
    // Lists the folder's file names at once and reads no file. Without a
    // folder the pictures live in memory only.
    explicit ContactPictures(std::optional<QString> folder, QObject *parent = nullptr);

    // The picture when it is in memory; else nothing, and a known file is
    // read once, after which `pictureChanged` tells of it.
    std::optional<QImage> picture(const QString &address);
    // Writes (bytes) or removes (none) the pictures of the keys given.
    QCoro::Task<void> save(QHash<QString, std::optional<QByteArray>> pictures);

    bool isStored(const QString &key) const { return m_stored.contains(key); }
    bool isLoading(const QString &key) const { return m_loading.contains(key); }
    qsizetype slotCount() const { return m_images.size(); }
    const std::optional<QString> &directory() const { return m_directory; }

    // A key's file name: percent-escaped UTF-8 but for letters, marks,
    // numbers and "@.-_+", then ".jpg".
    static QString fileName(const QString &key);
    // The key of a file name; none for a name that is not one.
    static std::optional<QString> keyOfFileName(const QString &name);
    // The picture scaled to at most 192 pixels a side as JPEG of quality 85.
    static std::optional<QByteArray> jpegData(const QByteArray &image);

signals:
    void pictureChanged(const QString &key);

private:
    QCoro::Task<void> load(QString key, QString folder);
    void takeIn(const QString &key, const QByteArray &data);
    void setImage(const QString &key, const std::optional<QImage> &image);

    QHash<QString, std::optional<QImage>> m_images;   // the slots
    QSet<QString> m_stored;
    QSet<QString> m_loading;
    std::optional<QString> m_directory;
};

} // namespace qb
