#include "mcp/MCPNotes.h"

#include "mcp/MCPFolder.h"
#include "platform/base/Error.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace qb::MCPNotes {

namespace {

bool isLineBreak(QChar c)
{
    const auto u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBy(const QString &text, bool (*drop)(QChar))
{
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start]))
        ++start;
    while (end > start && drop(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString notesFile()
{
    return MCPFolder::dataRoot() + QStringLiteral("/notes.json");
}

} // namespace

quint32 textHash(const QString &text)
{
    quint32 h = 2166136261u;
    for (const char b : text.toUtf8()) {
        h ^= quint32(uchar(b));
        h *= 16777619u;
    }
    return h;
}

QString title(const QString &text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QString line = trimmedBy(text.mid(start, i - start), isHorizontalSpace);
        start = i + 1;
        if (line.isEmpty())
            continue;
        if (line.startsWith(QChar(0x2610)) || line.startsWith(QChar(0x2611)))
            return trimmedBy(line.mid(1), isHorizontalSpace);
        return line;
    }
    return QStringLiteral("New Note");
}

QString write(const MCPNoteWrite &request, Date now)
{
    const QString path = notesFile();
    QJsonArray notes;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        const auto bytes = MCPFolder::readFile(path);
        const auto doc = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
        // A file we cannot read is never written over: the user's notes stay as they are.
        if (!bytes || (!doc.isArray() && !bytes->trimmed().isEmpty()))
            throw Error(QStringLiteral("Quillbox couldn't read its notes, so it left them as they are."));
        notes = doc.array();
    }
    const double at = now.secondsSinceReferenceDate();
    QString detail;
    if (request.noteID) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (notes[i].toObject().value(QStringLiteral("id")).toString() == *request.noteID) {
                index = i;
                break;
            }
        if (index < 0)
            throw Error(QStringLiteral("That note is gone."));
        QJsonObject note = notes[index].toObject();
        const QString old = note.value(QStringLiteral("text")).toString();
        const QString kept = trimmedBy(old, isLineBreak);
        const QString text = kept.isEmpty() ? request.text : kept + QLatin1Char('\n') + request.text;
        const auto styles = note.value(QStringLiteral("styles"));
        const auto hash = note.value(QStringLiteral("stylesTextHash"));
        // Styles made for the old text still fit: the new text only grows at the end.
        if (styles.isArray() && !styles.toArray().isEmpty() && hash.isDouble() && quint32(hash.toDouble()) == textHash(old)) {
            note[QStringLiteral("stylesTextHash")] = double(textHash(text));
        } else {
            note.remove(QStringLiteral("styles"));
            note.remove(QStringLiteral("stylesTextHash"));
        }
        note[QStringLiteral("text")] = text;
        note[QStringLiteral("updatedAt")] = at;
        notes[index] = note;
        detail = QStringLiteral("Added to the note “") + title(text) + QStringLiteral("”.");
    } else {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        notes.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("text"), request.text},
                                 {QStringLiteral("createdAt"), at},
                                 {QStringLiteral("updatedAt"), at}});
        detail = QStringLiteral("Made the note “") + title(request.text) + QStringLiteral("” (note_id: ") + id
            + QStringLiteral(").");
    }
    if (!MCPFolder::writeAtomically(path, QJsonDocument(notes).toJson(QJsonDocument::Indented)))
        throw Error(QStringLiteral("Quillbox couldn't save the note."));
    return detail;
}

} // namespace qb::MCPNotes
