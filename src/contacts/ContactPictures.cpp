/*
 * Turns pictures into small JPEG files named after their keys and brings them back as images on
 * demand. A request for a stored but unread picture starts `load`, which reads on the pool and
 * queues `takeIn`; that fills the slot through `setImage`, which emits the signal. `save` converts
 * and writes on the pool, then updates the same slots. `m_stored` holds the keys believed to have
 * a picture and `m_loading` those being read. The sets and slots are touched only outside the pool
 * jobs, so they need no lock.
 */
#include "contacts/ContactPictures.h"

#include "contacts/ContactText.h"
#include "platform/base/KeptFile.h"
#include "platform/base/WorkPools.h"

#include <QBuffer>
#include <cctype>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// "%" and "/" fall to the default and are refused, so a "%" in a file name always starts an escape
// and a key can't name a subfolder.
bool keepsAsIs(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return c == '@' || c == '.' || c == '-' || c == '_' || c == '+';
    }
}

// Runs on the pool, so it works from its arguments and static functions alone. The result holds
// every key given, with the converted JPEG or none.
QHash<QString, std::optional<QByteArray>> writeFiles(const QHash<QString, std::optional<QByteArray>> &pictures,
                                                     const std::optional<QString> &folder)
{
    if (folder)
        QDir().mkpath(*folder);
    QHash<QString, std::optional<QByteArray>> out;
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
        const std::optional<QByteArray> jpeg = it.value() ? ContactPictures::jpegData(*it.value()) : std::nullopt;
        if (folder) {
            const QString path = QDir(*folder).filePath(ContactPictures::fileName(it.key()));
            if (jpeg) {
                writeKeptFile(path, *jpeg);
            } else {
                // Reached both for a removal and for bytes that can't be converted: either way no
                // older file stays behind.
                QFile::remove(path);
            }
        }
        out.insert(it.key(), jpeg);
    }
    return out;
}

} // namespace

ContactPictures::ContactPictures(std::optional<QString> folder, QObject *parent)
    : QObject(parent), m_directory(std::move(folder))
{
    if (!m_directory)
        return;
    // Hidden files are listed too, since a key that starts with a dot gives a file name that does.
    const QStringList names = QDir(*m_directory).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (const auto key = keyOfFileName(name))
            m_stored.insert(*key);
}

QString ContactPictures::fileName(const QString &key)
{
    QString out;
    for (char32_t c : key.toUcs4()) {
        if (keepsAsIs(c)) {
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        // Each UTF-8 byte is escaped by itself: "a/b" becomes "a%2Fb.jpg", and the euro sign
        // becomes "%E2%82%AC".
        for (unsigned char byte : QString::fromUcs4(&c, 1).toUtf8())
            out.append(QStringLiteral("%%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper());
    }
    return out + QStringLiteral(".jpg");
}

std::optional<QString> ContactPictures::keyOfFileName(const QString &name)
{
    if (!name.endsWith(QLatin1String(".jpg")))
        return std::nullopt;
    const QString stem = name.left(name.size() - 4);
    QByteArray bytes;
    const QByteArray utf8 = stem.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two hex digits after the "%"; a stem ending in "%4" is no key.
        if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bytes.append(char(utf8.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    const QString key = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to replacement characters, so it doesn't encode back to the same
    // bytes: "%FF.jpg" is turned down here.
    if (key.toUtf8() != bytes)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> ContactPictures::jpegData(const QByteArray &image)
{
    QBuffer in;
    in.setData(image);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is known before decoding, so a large picture is scaled while it is read: 4000 x
    // 3000 comes out as 192 x 144. Smaller pictures are not enlarged.
    if (size.isValid() && (size.width() > 192 || size.height() > 192))
        reader.setScaledSize(size.scaled(192, 192, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    // Catches pictures whose format gave no size beforehand and which were therefore read at full
    // size.
    if (picture.width() > 192 || picture.height() > 192)
        picture = picture.scaled(192, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(picture))
        return std::nullopt;
    return out;
}

std::optional<QImage> ContactPictures::picture(const QString &address)
{
    // With nothing stored, no key is computed and no slot is made.
    if (m_stored.isEmpty())
        return std::nullopt;
    const QString key = contacts::addressKey(address);
    auto slot = m_images.find(key);
    if (slot == m_images.end())
        slot = m_images.insert(key, std::nullopt);
    if (*slot)
        return *slot;
    // `m_loading` keeps repeated requests, such as one per repaint, from starting a second read of
    // the same file.
    if (!m_stored.contains(key) || !m_directory || m_loading.contains(key))
        return std::nullopt;
    m_loading.insert(key);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    load(key, *m_directory);
    return std::nullopt;
}

// Key and folder are taken by value because the coroutine still uses them after it has suspended,
// when a caller's references could be gone.
QCoro::Task<void> ContactPictures::load(QString key, QString folder)
{
    // The object may be destroyed during the read; the pool job captures only the path, and `self`
    // is checked before any member is touched.
    QPointer<ContactPictures> self(this);
    const QString path = QDir(folder).filePath(fileName(key));
    auto read = [path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFuture<QByteArray> reading = QtConcurrent::run(&waitingJobs(), std::move(read));
    const QByteArray data = co_await reading;
    if (!self)
        co_return;
    // A fast read resumes here inside the request that asked: the picture is
    // taken in from the event loop, so a painter never hears of it mid-paint.
    QMetaObject::invokeMethod(this, [this, key, data] { takeIn(key, data); }, Qt::QueuedConnection);
}

void ContactPictures::takeIn(const QString &key, const QByteArray &data)
{
    QImage image;
    // A missing, empty or undecodable file also loses its stored mark, so later requests don't
    // read it again unless a save stores the key anew.
    if (data.isEmpty() || !image.loadFromData(data)) {
        m_stored.remove(key);
        m_loading.remove(key);
        return;
    }
    m_loading.remove(key);
    setImage(key, image);
}

void ContactPictures::setImage(const QString &key, const std::optional<QImage> &image)
{
    auto slot = m_images.find(key);
    if (slot == m_images.end()) {
        if (!image)
            return;
        slot = m_images.insert(key, std::nullopt);
    }
    // An unchanged slot emits nothing, so views are told only of real changes.
    if (*slot == image)
        return;
    *slot = image;
    emit pictureChanged(key);
}

QCoro::Task<void> ContactPictures::save(QHash<QString, std::optional<QByteArray>> pictures)
{
    if (pictures.isEmpty())
        co_return;
    QPointer<ContactPictures> self(this);
    const std::optional<QString> folder = m_directory;
    auto write = [pictures = std::move(pictures), folder] { return writeFiles(pictures, folder); };
    QFuture<QHash<QString, std::optional<QByteArray>>> writing = QtConcurrent::run(&waitingJobs(), std::move(write));
    const auto written = co_await writing;
    if (!self)
        co_return;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        QImage image;
        // The image is decoded from the converted JPEG, not from the bytes passed in, so memory
        // shows the same scaled picture that a later read of the file gives.
        if (it.value() && image.loadFromData(*it.value())) {
            m_stored.insert(it.key());
            setImage(it.key(), image);
        } else {
            m_stored.remove(it.key());
            if (m_images.contains(it.key()))
                setImage(it.key(), std::nullopt);
        }
    }
}

} // namespace qb
