#include "organizer/CollectionFile.h"

#include "platform/base/KeptFile.h"
#include "platform/base/SerialWorker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace qb::CollectionFile {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

SerialWorker &writer()
{
    // Never destroyed: at exit the event loops it needs are gone, and the
    // application's last writes were made at quit, waited for.
    static SerialWorker *worker = new SerialWorker(QStringLiteral("organizer-files"));
    return *worker;
}

} // namespace

QString idOfDuplicate(const QString &id, const QJsonValue &record)
{
    static const QUuid space(QStringLiteral("{8a5c3e2e-6f1d-4b7a-9c41-2d0e6b9f5a13}"));
    const QByteArray bytes = record.isObject() ? QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact) : QByteArray();
    return QUuid::createUuidV5(space, id.toUtf8() + '\n' + bytes).toString(QUuid::WithoutBraces);
}

std::optional<QList<QJsonValue>> elements(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!whole.isArray())
            return std::nullopt;
        const QJsonArray array = whole.array();
        return QList<QJsonValue>(array.begin(), array.end());
    }
    // Not valid JSON as a whole: take the array apart at its top-level
    // commas and read each piece alone.
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && isJsonSpace(bytes[i]))
        ++i;
    if (i >= n || bytes[i] != '[')
        return std::nullopt;
    ++i;
    QList<QJsonValue> out;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = i;
    auto take = [&](qsizetype end) {
        const QByteArray piece = bytes.mid(start, end - start).trimmed();
        if (piece.isEmpty())
            return;
        QJsonParseError e{};
        const QJsonDocument one = QJsonDocument::fromJson("[" + piece + "]", &e);
        if (e.error == QJsonParseError::NoError && one.array().size() == 1)
            out.append(one.array().first());
        else
            out.append(QJsonValue(QJsonValue::Undefined)); // counted as a record that didn't read
    };
    for (; i < n; ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) { // the array's own end
                take(i);
                return out;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    take(n); // cut short: the torn last piece fails on its own
    return out;
}

QByteArray encode(const QJsonArray &array)
{
    // QJsonObject keeps its keys sorted, so equal items give identical bytes.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The user's notes, to-dos and templates are theirs alone.
    const KeptFileOutcome written = writeKeptFile(path, bytes, {true});
    if (!written)
        return written.reason;
    return std::nullopt;
}

std::optional<QString> keepCopyAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(path, aside))
        return std::nullopt;
    // The copy takes the original's mode, which an earlier version left open.
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return aside;
}

std::optional<QSet<QString>> idsInCopiesAside(const QString &path)
{
    const QFileInfo info(path);
    QSet<QString> ids;
    const QDir dir = info.absoluteDir();
    for (const QFileInfo &copy : dir.entryInfoList({info.fileName() + QStringLiteral(".unreadable-*")},
                                                   QDir::AllEntries | QDir::System | QDir::Hidden)) {
        QFile f(copy.absoluteFilePath());
        if (!copy.isFile() || !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto values = elements(f.readAll());
        if (!values)
            return std::nullopt;
        for (const QJsonValue &v : *values) {
            const QJsonValue id = v.toObject().value(QStringLiteral("id"));
            if (!id.isString())
                return std::nullopt;
            ids.insert(id.toString());
        }
    }
    return ids;
}

void post(std::function<void()> job)
{
    writer().post(std::move(job));
}

void runAfterWrites(const std::function<void()> &job)
{
    writer().runBlocking(job);
}

} // namespace qb::CollectionFile
