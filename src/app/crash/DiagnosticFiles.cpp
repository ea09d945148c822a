/*
 * Turns the text records of crashes and hangs into diagnostic payloads. collect() picks the
 * records of other runs, reads each with parse(), removes its file, then names the modules with
 * resolve() and nests the frames with callStackTree(). The run name ties the pieces together:
 * runName() cuts a launch time to whole milliseconds, and a mark stored in a crash record counts
 * only when its launch time gives the record's run. lastRunTrail() goes through the same name, so
 * its launch time can be compared with a crash's.
 */
#include "app/crash/DiagnosticFiles.h"

#include "platform/base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace qb::DiagnosticFiles {

namespace {

// One mapped range of memory. `start` is inside it, `end` is the first address after it, and
// `offset` is where in the mapped file the range begins.
struct Region {
    quint64 start = 0;
    quint64 end = 0;
    quint64 offset = 0;
    QString path;
};

QList<Region> regions(const QByteArray &maps)
{
    QList<Region> out;
    for (const QByteArray &line : maps.split('\n')) {
        // start-end perms offset dev inode [path]
        const QList<QByteArray> parts = line.simplified().split(' ');
        // simplified() has collapsed the padding before the path, so the columns are fixed.
        // Anonymous memory has five columns and no path and is kept; the empty piece after the
        // last newline is dropped here.
        if (parts.size() < 5)
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        if (range.size() != 2)
            continue;
        bool a = false, b = false, c = false;
        Region r;
        r.start = range[0].toULongLong(&a, 16);
        r.end = range[1].toULongLong(&b, 16);
        r.offset = parts[2].toULongLong(&c, 16);
        if (!a || !b || !c)
            continue;
        // A path with blanks in it was split as well, so everything from the sixth column on is
        // joined again.
        if (parts.size() >= 6)
            r.path = QString::fromUtf8(parts.mid(5).join(' '));
        out.append(r);
    }
    return out;
}

// The optional members tell a line that was absent from one that was there with an empty value.
struct Record {
    QString kind;
    QString run;
    QString build;
    std::optional<int> signal;
    std::optional<QString> reason;
    std::optional<QByteArray> mark;
    qint64 durationMs = 0;
    QList<quint64> addresses;
    QByteArray maps;
};

// Reads a kind line, then "key value" lines, then optionally a "maps" line with the raw map text
// after it. Unknown keys are passed over, and a signal or frame that isn't a number is left out
// without giving up the record.
std::optional<Record> parse(const QByteArray &bytes)
{
    // A record cut short before its map is still read. Its addresses then find no region and
    // resolve to "?".
    const qsizetype mapsAt = bytes.indexOf("\nmaps\n");
    const QByteArray head = mapsAt < 0 ? bytes : bytes.left(mapsAt);
    Record r;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    if (lines[0] == "quillbox-crash 1")
        r.kind = QStringLiteral("crash");
    else if (lines[0] == "quillbox-hang 1")
        r.kind = QStringLiteral("hang");
    else
        return std::nullopt;
    for (const QByteArray &line : lines.mid(1)) {
        // Split at the first blank only, so a reason or a mark's JSON keeps the blanks of its own.
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        bool ok = false;
        if (key == "run")
            r.run = QString::fromUtf8(value);
        else if (key == "build")
            r.build = QString::fromUtf8(value);
        else if (key == "signal") {
            const int s = value.toInt(&ok);
            if (ok)
                r.signal = s;
        } else if (key == "reason")
            r.reason = QString::fromUtf8(value);
        else if (key == "mark")
            r.mark = value;
        else if (key == "duration")
            r.durationMs = value.toLongLong();
        else if (key == "frame") {
            const quint64 address = value.toULongLong(&ok, 16);
            if (ok)
                r.addresses.append(address);
        }
    }
    // Six is the length of "\nmaps\n"; the map text starts right after it.
    if (mapsAt >= 0)
        r.maps = bytes.mid(mapsAt + 6);
    return r;
}

} // namespace

QString folder()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Diagnostics"));
}

QString runName(Date launchedAt)
{
    // The fraction of a millisecond is cut, not rounded: 5.0019 seconds gives "5001". Names are
    // compared as text, so whoever names a run has to come through here.
    return QString::number(qint64(launchedAt.secondsSinceReferenceDate() * 1000.0));
}

QList<Frame> resolve(const QList<quint64> &addresses, const QByteArray &maps)
{
    const QList<Region> known = regions(maps);
    QList<Frame> out;
    for (const quint64 address : addresses) {
        // An address that lies in no region keeps this form: an unknown module, and the raw
        // address as its offset.
        Frame f{QStringLiteral("?"), address};
        for (const Region &r : known)
            if (address >= r.start && address < r.end) {
                // Regions without a path, and bracketed ones such as "[stack]", are not backed by
                // a file that could be named.
                f.binary = r.path.isEmpty() || r.path.startsWith(QLatin1Char('[')) ? QStringLiteral("?")
                                                                                    : QFileInfo(r.path).fileName();
                // Address 0x12345 in a region that starts at 0x10000 and maps its file from 0x5000
                // gives 0x2345 + 0x5000 = 0x7345.
                f.offset = address - r.start + r.offset;
                break;
            }
        out.append(f);
    }
    return out;
}

QJsonObject callStackTree(const QList<Frame> &frames)
{
    // The deepest frame first in the tree's nesting: each frame's caller is its sub-frame.
    QJsonArray level;
    // Built from the last frame back to the first. For A, B, C the level is first C, then B
    // holding C, then A holding B, so A ends up as the root.
    for (qsizetype i = frames.size() - 1; i >= 0; --i) {
        QJsonObject frame{{QStringLiteral("binaryName"), frames[i].binary},
                          {QStringLiteral("offsetIntoBinaryTextSegment"), double(frames[i].offset)}};
        if (!level.isEmpty())
            frame.insert(QStringLiteral("subFrames"), level);
        level = QJsonArray{frame};
    }
    return QJsonObject{{QStringLiteral("callStacks"),
                        QJsonArray{QJsonObject{{QStringLiteral("threadAttributed"), true},
                                               {QStringLiteral("callStackRootFrames"), level}}}}};
}

DiagnosticPayload collect(const QString &dir, const QString &ownRun, Date now)
{
    DiagnosticPayload payload;
    const QDir folderDir(dir);
    // Sorted by name, so the payload's order doesn't hang on how the directory lists its files.
    const QStringList names = folderDir.entryList({QStringLiteral("crash-*.txt"), QStringLiteral("hang-*.txt")},
                                                  QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        // The dash after the run matters: without it, run 12 would also claim the files of run
        // 123.
        const bool ours = name == QStringLiteral("crash-%1.txt").arg(ownRun) ||
                          name.startsWith(QStringLiteral("hang-%1-").arg(ownRun));
        if (ours)
            continue;
        const QString path = folderDir.filePath(name);
        QFile file(path);
        // A record is a few hundred kilobytes at most; anything larger isn't ours.
        std::optional<Record> record;
        if (file.open(QIODevice::ReadOnly) && file.size() < 8 * 1024 * 1024)
            record = parse(file.readAll());
        file.close();
        // Removed whether or not it could be read, so that a damaged record isn't taken up again
        // at the next start.
        QFile::remove(path);
        if (!record)
            continue;
        const QJsonObject tree = callStackTree(resolve(record->addresses, record->maps));
        if (record->kind == QLatin1String("hang")) {
            payload.hangs.append(HangDiagnostic{double(record->durationMs) / 1000.0, tree, record->build});
            continue;
        }
        CrashDiagnostic crash;
        crash.signal = record->signal;
        crash.terminationReason = record->reason;
        crash.callStackTree = tree;
        crash.build = record->build;
        bool ok = false;
        const qint64 runMs = record->run.toLongLong(&ok);
        // A run that isn't a number leaves the crash without a launch time and without a trail of
        // its own, but the crash is still reported.
        if (ok) {
            crash.runLaunchedAt = double(runMs) / 1000.0;
            if (record->mark)
                if (const auto mark = CrashTrail::Mark::decode(*record->mark);
                    mark && runName(mark->launchedAt) == record->run)
                    crash.ownTrail = CrashTrail::propertiesOf(*mark, now);
        }
        payload.crashes.append(crash);
    }
    return payload;
}

LastRunTrail lastRunTrail(UserDefaults &defaults, Date now)
{
    LastRunTrail trail;
    if (const auto mark = CrashTrail::lastRun(defaults)) {
        // In the same whole milliseconds as a record names its run.
        trail.launchedAt = double(runName(mark->launchedAt).toLongLong()) / 1000.0;
        trail.properties = CrashTrail::propertiesOf(*mark, now);
    }
    return trail;
}

} // namespace qb::DiagnosticFiles
