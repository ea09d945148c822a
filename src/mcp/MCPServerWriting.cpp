/*
 * Turns an agent's wishes to write, move or reorganise mail into requests that the Quillbox
 * application carries out; the mail itself is not changed here. The arguments are first checked
 * and built into an MCPRequest::Action, with MCPToolProblem thrown for what is wrong. submit then
 * saves the request through MCPFolder and polls for an answer until a deadline. If none comes in
 * time, the agent gets the request id, and requestStatus looks for the answer later; both word it
 * through answerText. Files to attach are copied while the action is built, before the request is
 * saved.
 */
#include "mail/model/MailMessage.h"
#include "mcp/MCPServer.h"

#include "mail/model/Graphemes.h"
#include "mail/model/MailAddress.h"
#include "mcp/MCPApprovals.h"
#include "mcp/MCPFolder.h"
#include "platform/base/FileRead.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qb {

namespace {

// A value that is not a string gives an empty text, so callers handle it like a missing one.
QString trimmedText(const QJsonValue &v)
{
    return v.isString() ? v.toString().trimmed() : QString();
}

QString cannotChange()
{
    return QStringLiteral("Inbox, Sent, Drafts, Trash, Spam, Archive and Gmail's own folders stay as they are.");
}

} // namespace

// Sending and drafting pass the same checks; sends only decides the type of the action at the end.
MCPRequest::Action MCPServer::compose(const QJsonObject &args, bool sends)
{
    MCPRequest::Compose c;
    c.to = stringList(args.value(QStringLiteral("to")));
    c.cc = stringList(args.value(QStringLiteral("cc")));
    c.subject = args.value(QStringLiteral("subject")).toString();
    c.body = args.value(QStringLiteral("body")).toString();
    c.replyAll = args.value(QStringLiteral("reply_all")).isBool() && args.value(QStringLiteral("reply_all")).toBool();
    // A reply starts with the account of the message it answers. The id is taken from the message
    // found, not from the argument.
    if (const auto reply = args.value(QStringLiteral("reply_to_message_id")); reply.isString() && !reply.toString().isEmpty()) {
        const auto m = m_mail->message(reply.toString());
        c.replyTo = m.id();
        c.accountID = m.accountID();
    }
    // Comes after the reply, so an account_id given outright wins over the answered message's
    // account. One that exists but is not allowed gets the same error as one that doesn't exist.
    if (const auto account = args.value(QStringLiteral("account_id")); account.isString() && !account.toString().isEmpty()) {
        const auto accounts = m_mail->allowedAccounts();
        const bool known = std::any_of(accounts.begin(), accounts.end(),
                                       [&](const MailAccount &a) { return a.id == account.toString(); });
        if (!known)
            throw MCPToolProblem(QStringLiteral("No account ") + account.toString() + QStringLiteral(" the AI may use."));
        c.accountID = account.toString();
    }
    if (c.body.trimmed().isEmpty())
        throw MCPToolProblem(QStringLiteral("The message has no text."));
    // A reply may leave out the recipients; a new message may not.
    if (!c.replyTo && c.to.isEmpty())
        throw MCPToolProblem(
            QStringLiteral("Say who it goes to (to), or which message it answers (reply_to_message_id)."));
    // Collected before throwing, so the agent hears of all of them at once: with "Bob" and "Sue"
    // given, both are named.
    QStringList bad;
    for (const auto &item : c.to + c.cc) {
        const auto parsed = MailAddress::parse(item);
        if (!parsed || !parsed->email.contains(QLatin1Char('@')))
            bad.append(item);
    }
    if (!bad.isEmpty())
        throw MCPToolProblem(QStringLiteral("Not an address: ") + bad.join(QStringLiteral(", ")) + QStringLiteral("."));
    // A file named in a form we can't read would be left out without a word.
    if (const auto given = args.value(QStringLiteral("attachments")); !given.isUndefined() && !given.isNull()) {
        const QJsonArray items = given.toArray();
        // A single string is accepted as well as a list, and an empty list means no files. The
        // isArray test is needed because toArray() gives an empty array for a number or an object,
        // and all_of is true for an empty one.
        const bool readable = given.isString()
            || (given.isArray() && std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isString(); }));
        if (!readable)
            throw MCPToolProblem(QStringLiteral("Give attachments as a list of file paths, each a string. "
                                                "Nothing was saved."));
    }
    // Copied last, once everything else is known to be right.
    if (const auto files = stringList(args.value(QStringLiteral("attachments"))); !files.isEmpty()) {
        QStringList folders;
        // folders receives the folder each file really came from, in the same order as the copies.
        c.files = copyAttachments(files, &folders);
        c.fileFolders = folders;
    }
    if (sends)
        return MCPRequest::Send{c};
    return MCPRequest::Draft{c};
}

MCPRequest::Action MCPServer::updateMessages(const QJsonObject &args)
{
    // Entries that are not strings are skipped; the checks below count what remains. An id given
    // twice counts twice, 25 pass and 26 are refused.
    QStringList ids;
    for (const auto &v : args.value(QStringLiteral("message_ids")).toArray())
        if (v.isString())
            ids.append(v.toString());
    if (ids.isEmpty())
        throw MCPToolProblem(QStringLiteral("Give message_ids."));
    if (ids.size() > 25)
        throw MCPToolProblem(QStringLiteral("At most 25 messages at once."));
    QList<MailMessage> messages;
    // Looked up before the action is examined, since a move has to compare each message's account.
    for (const auto &id : ids)
        messages.append(m_mail->message(id));
    const auto change = MCPRequest::changeFromRaw(args.value(QStringLiteral("action")).toString());
    if (!args.value(QStringLiteral("action")).isString() || !change)
        throw MCPToolProblem(QStringLiteral("action is one of ")
                             + MCPRequest::toolNames(MCPRequest::allChanges()).join(QStringLiteral(", "))
                             + QStringLiteral("."));
    // These cases only check. What they find is not kept in the action; submit works out the
    // label, time or folder again and puts it in the request.
    switch (*change) {
    case MCPRequest::Change::move: {
        const auto target = args.value(QStringLiteral("folder_id"));
        const auto folder = target.isString() ? m_mail->folder(target.toString()) : std::nullopt;
        if (!folder)
            throw MCPToolProblem(QStringLiteral("A move needs a folder_id from list_accounts."));
        // One message from another account refuses the whole move, so no part of it is asked for.
        for (const auto &m : messages)
            if (m.accountID() != folder->accountID())
                throw MCPToolProblem(QStringLiteral("Messages move only within their own account."));
        break;
    }
    case MCPRequest::Change::snooze:
        // Called for its exceptions; the time it returns is dropped.
        snoozeUntil(args, Date::now());
        break;
    case MCPRequest::Change::label:
    case MCPRequest::Change::unlabel:
        findLabel(args);
        break;
    // The other changes need no argument beyond the messages.
    default:
        break;
    }
    QStringList ownIDs;
    for (const auto &m : messages)
        ownIDs.append(m.id());
    return MCPRequest::Update{ownIDs, *change};
}

// Finds the folder named by the argument key, which also appears in the error so that the agent
// knows which argument to correct. Only folders with the custom role pass.
MailFolder MCPServer::changeableFolder(const QString &key, const QJsonObject &args)
{
    const auto v = args.value(key);
    const auto folder = v.isString() ? m_mail->folder(v.toString()) : std::nullopt;
    if (!folder)
        throw MCPToolProblem(QStringLiteral("Give ") + key + QStringLiteral(" from list_accounts."));
    // The path is tested besides the role: a folder under [Gmail] is refused even when its role is
    // custom.
    if (folder->role != MailFolder::Role::custom || folder->path.startsWith(QLatin1String("[Gmail]")))
        throw MCPToolProblem(cannotChange());
    return *folder;
}

// Length is counted in graphemes, so an emoji made of several UTF-16 units is one of the 100. The
// callers trim first, which makes a name of spaces arrive here empty and fail. The name comes back
// unchanged, so the check can stand in an assignment.
QString MCPServer::validFolderName(const QString &name)
{
    if (name.isEmpty() || qsizetype(graphemes(name).size()) > 100 || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        throw MCPToolProblem(QStringLiteral("Give a name of up to 100 characters, without / or \\."));
    return name;
}

MCPRequest::Action MCPServer::folderAction(const QString &tool, const QJsonObject &args)
{
    const QString name = trimmedText(args.value(QStringLiteral("name")));
    MCPRequest::FolderChange change;
    if (tool == QLatin1String("create_folder")) {
        change.kind = MCPRequest::FolderChange::Kind::create;
        QString account = args.value(QStringLiteral("account_id")).toString();
        // The parent decides the account, replacing any account_id given, so a subfolder can't be
        // asked for in a different account from its parent.
        if (const auto parent = args.value(QStringLiteral("parent_folder_id")); parent.isString() && !parent.toString().isEmpty()) {
            const auto folder = changeableFolder(QStringLiteral("parent_folder_id"), args);
            account = folder.accountID();
            change.parentID = parent.toString();
        }
        // Covers both ways of getting the account. A missing account_id is an empty string here
        // and matches no allowed account unless a parent supplied one.
        const auto accounts = m_mail->allowedAccounts();
        if (!std::any_of(accounts.begin(), accounts.end(), [&](const MailAccount &a) { return a.id == account; }))
            throw MCPToolProblem(QStringLiteral("Give account_id from list_accounts."));
        change.accountID = account;
        change.name = validFolderName(name);
    } else if (tool == QLatin1String("rename_folder")) {
        const auto folder = changeableFolder(QStringLiteral("folder_id"), args);
        change.kind = MCPRequest::FolderChange::Kind::rename;
        change.accountID = folder.accountID();
        change.folderID = folder.id();
        change.name = validFolderName(name);
    } else {
        // Any tool name other than create_folder and rename_folder ends up here as a removal, so
        // callers must pass nothing but folder tools.
        const auto folder = changeableFolder(QStringLiteral("folder_id"), args);
        change.kind = MCPRequest::FolderChange::Kind::remove;
        change.accountID = folder.accountID();
        change.folderID = folder.id();
    }
    return MCPRequest::Folder{change};
}

// Reads the until argument and measures it against now, which the caller supplies. updateMessages
// uses it as a check and submit for the value it stores.
Date MCPServer::snoozeUntil(const QJsonObject &args, Date now)
{
    const QString text = args.value(QStringLiteral("until")).toString();
    std::optional<Date> when;
    // Both patterns are anchored and need seconds. This one demands Z or an offset such as +02:00
    // and allows fractions of a second.
    static const QRegularExpression withZone(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression local(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
    if (withZone.match(text).hasMatch()) {
        when = Date::fromISO8601(text);
    } else if (local.match(text).hasMatch()) {
        // The pattern checks only the digits, so 2026-02-30T09:00:00 gets this far; it does not
        // parse as a date, and when stays unset.
        auto dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (dt.isValid()) {
            // Keeps the clock reading and only changes its zone: 2026-11-07T09:00:00 is taken as
            // 09:00 UTC, the same as with a Z, whatever zone this computer is in.
            dt.setTimeZone(QTimeZone::utc());
            when = Date::fromDateTime(dt);
        }
    }
    if (!when)
        throw MCPToolProblem(QStringLiteral("A snooze needs until: when the mail comes back, as 2026-11-07T09:00:00Z."));
    // Both ends are excluded: 60 seconds ahead is refused and 61 passes. The upper end, 31622400
    // seconds, is 366 days of 86400.
    if (!(when->secondsSince(now) > 60) || !(when->secondsSince(now) < 31622400))
        throw MCPToolProblem(QStringLiteral("until must be in the future and within a year."));
    return *when;
}

// Trims spaces and tabs, then compares whole names without regard to case; the first label that
// matches is returned. It throws when there is none, so a returned label is one that exists.
MailLabel MCPServer::findLabel(const QJsonObject &args) const
{
    QString wanted = args.value(QStringLiteral("label")).toString();
    while (!wanted.isEmpty() && (wanted.front() == QLatin1Char(' ') || wanted.front() == QLatin1Char('\t')))
        wanted.remove(0, 1);
    while (!wanted.isEmpty() && (wanted.back() == QLatin1Char(' ') || wanted.back() == QLatin1Char('\t')))
        wanted.chop(1);
    for (const auto &l : m_mail->labels())
        if (l.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return l;
    throw MCPToolProblem(QStringLiteral("No Quillbox label “") + wanted + QStringLiteral("”: give one from list_labels."));
}

// Works in two rounds: all files are checked and read into memory, and only then are folders made
// and copies written. A file refused in the first round leaves nothing on disk. folders may be
// null; otherwise it gains one entry for each path.
QStringList MCPServer::copyAttachments(const QStringList &paths, QStringList *folders)
{
    if (paths.size() > 10)
        throw MCPToolProblem(QStringLiteral("At most 10 files at once."));
    QList<QPair<QString, QByteArray>> files;
    qint64 total = 0;
    for (const auto &given : paths) {
        QString path = given;
        // Only the user's own home is expanded: ~/a.txt becomes the home path followed by /a.txt,
        // while ~name/a.txt is taken as an ordinary relative path.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        // Links are followed here, once, and what they lead to is checked.
        const QFileInfo info(QDir::current().absoluteFilePath(path));
        // Empty when the file is missing or a link leads nowhere.
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).exists())
            throw MCPToolProblem(QStringLiteral("No file at ") + given + QStringLiteral("."));
        // Every part of the path counts, so a plain file deep inside a folder whose name starts
        // with a dot is refused. Since the resolved path is used, a link with an ordinary name
        // does not get round this.
        const auto parts = real.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (std::any_of(parts.begin(), parts.end(), [](const QString &p) { return p.startsWith(QLatin1Char('.')); }))
            throw MCPToolProblem(QStringLiteral("Quillbox does not attach hidden files or files in hidden folders: ")
                                 + given + QStringLiteral("."));
        // The limit is what earlier files have left over: after one of 10000000 bytes the next may
        // have 15000000. The 25000000 therefore holds for all files together.
        const auto local = readLocalFile(real, 25000000 - total);
        if (const auto *refused = std::get_if<LocalFileRefusal>(&local)) {
            switch (*refused) {
            case LocalFileRefusal::notOrdinary:
                throw MCPToolProblem(QStringLiteral("Quillbox attaches only ordinary files, not ") + given
                                     + QStringLiteral("."));
            case LocalFileRefusal::tooLarge:
                throw MCPToolProblem(QStringLiteral("The files come to more than 25 MB; attach fewer."));
            case LocalFileRefusal::unreadable:
                throw MCPToolProblem(QStringLiteral("Quillbox can't read ") + given + QStringLiteral("."));
            }
        }
        const QByteArray bytes = std::get<QByteArray>(local);
        total += bytes.size();
        // The name comes from the resolved path, so a file given through a link is attached under
        // its target's name.
        files.append({QFileInfo(real).fileName(), bytes});
        if (folders)
            folders->append(QFileInfo(real).absolutePath());
    }
    if (!MCPFolder::ensureRequests())
        throw Error(QStringLiteral("Quillbox could not make its requests folder."));
    // A new UUID gives each request a folder of its own, so the copies of two requests can't
    // collide.
    const QString folder = MCPFolder::requests() + QStringLiteral("/files-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!MCPFolder::makePrivateFolder(folder))
        throw Error(QStringLiteral("Quillbox could not make a folder for the files."));
    QStringList copies;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Numbered subfolders let two files share a name: two called report.pdf become
        // 0/report.pdf and 1/report.pdf, and both keep the name the recipient will see.
        const QString sub = folder + QLatin1Char('/') + QString::number(i);
        if (!MCPFolder::makePrivateFolder(sub))
            throw Error(QStringLiteral("Quillbox could not make a folder for the files."));
        // files and paths have the same length and order here, because any file that could not be
        // read has already thrown. That is why paths[i] below names the right file.
        const QString copy = sub + QLatin1Char('/') + files[i].first;
        if (!MCPFolder::writeAtomically(copy, files[i].second))
            throw Error(QStringLiteral("Quillbox could not copy ") + paths[i] + QStringLiteral("."));
        copies.append(copy);
    }
    return copies;
}

// Returns the bytes, or the reason for refusing, which copyAttachments words for the agent. path
// should already be resolved, as the folder test below compares text only.
std::variant<QByteArray, MCPServer::LocalFileRefusal> MCPServer::readLocalFile(const QString &path, qint64 limit)
{
    // The kernel's own file systems show regular-looking files that hold the
    // process's environment, memory maps and the machine's settings.
    static const QStringList systemFolders{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
    // The slash matters: /proc and /proc/self match, but a folder called /process does not.
    for (const auto &folder : systemFolders)
        if (path == folder || path.startsWith(folder + QLatin1Char('/')))
            return LocalFileRefusal::notOrdinary;
    // A device, pipe or socket is never even opened: opening some of them does something.
    struct stat before{};
    // lstat looks at a link itself and not at its target, so a link is turned away as not
    // ordinary.
    if (::lstat(path.toLocal8Bit().constData(), &before) != 0)
        return LocalFileRefusal::unreadable;
    if (!S_ISREG(before.st_mode))
        return LocalFileRefusal::notOrdinary;
    // Opened once without following a link and without waiting on a pipe;
    // what is checked is what is read.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link, which can
    // happen if the file was replaced after the lstat above.
    if (fd < 0)
        return errno == ELOOP ? LocalFileRefusal::notOrdinary : LocalFileRefusal::unreadable;
    // Closes the descriptor on every return below, including the early refusals.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asked again of the open descriptor, since the path may lead to something else than it did at
    // lstat. From here on the path is not used.
    struct stat st{};
    struct statfs fs{};
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0)
        return LocalFileRefusal::unreadable;
    // Known by type and not by place, so such a file system is also recognised when it is mounted
    // outside the three folders above.
    static const QList<qint64> pseudo{
        0x9fa0,     // proc
        0x62656572, // sysfs
        0x1cd1,     // devpts
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x73636673, // securityfs
        0x27e0eb,   // cgroup
        0x63677270, // cgroup2
        0xcafe4a11, // bpf
        0x62656570, // configfs
        0xde5e81e4, // efivarfs
        0x6165676c, // pstore
        0xf97cff8c, // selinuxfs
        0x65735543, // fusectl
        0x42494e4d, // binfmt_misc
        0x50495045, // pipefs
        0x534f434b, // sockfs
        0x9fa2,     // usbdevfs
    };
    if (!S_ISREG(st.st_mode) || pseudo.contains(qint64(fs.f_type)))
        return LocalFileRefusal::notOrdinary;
    // Turns a large file away before any of it is read. A file exactly as large as the limit
    // passes.
    if (st.st_size > limit)
        return LocalFileRefusal::tooLarge;
    // The limit is given again because a file can grow after its size was taken.
    FileRead read = FileRead::toEnd(fd, limit);
    switch (read.outcome) {
    case FileRead::Outcome::read: return std::move(read.bytes);
    case FileRead::Outcome::unreadable: return LocalFileRefusal::unreadable;
    case FileRead::Outcome::tooLarge: return LocalFileRefusal::tooLarge;
    }
    // Reached only if outcome holds none of the values above.
    return LocalFileRefusal::unreadable;
}

// Words an answer for the agent, including what it should not do next. The request is loaded again
// where the wording depends on its kind; if it can't be loaded, the general wording is used.
QString MCPServer::answerText(const MCPAnswer &answer)
{
    using O = MCPAnswer::Outcome;
    switch (answer.outcome) {
    case O::approved: {
        const auto request = MCPFolder::loadRequest(answer.id);
        if (request && request->isDoneAtOnce()) {
            // A draft gets its own wording, so the agent does not report a message as sent.
            if (std::holds_alternative<MCPRequest::Draft>(request->action))
                return QStringLiteral("Done in Quillbox: ") + answer.detail
                    + QStringLiteral(" Nothing was sent; the user reads it and sends it, or deletes it, from any device.");
            return QStringLiteral("Done in Quillbox: ") + answer.detail + QStringLiteral(" The user can undo it there.");
        }
        return QStringLiteral("The user approved it in Quillbox: ") + answer.detail;
    }
    case O::editing:
        return QStringLiteral("The user opened it in Quillbox to change it, and will send or save it themselves. Do not "
                              "ask again.");
    case O::rejected:
        // The detail, when there is one, follows as a sentence of its own.
        return QStringLiteral("The user turned it down in Quillbox. Do not try again unless the user asks.")
            + (answer.detail.isEmpty() ? QString() : QLatin1Char(' ') + answer.detail);
    case O::failed: {
        // Recognised by its exact text, so the detail must be stored as interruptedText() gives
        // it. It comes before the other failures because here it isn't known whether the action
        // took place.
        if (answer.detail == MCPApprovals::interruptedText())
            return QStringLiteral("Outcome unknown: ") + answer.detail;
        // Only a request the user pressed to have done was approved: the app
        // marks it begun first. One done at once, one refused as it came (an
        // impossible time, no calendar) or one nobody answered never was.
        const auto request = MCPFolder::loadRequest(answer.id);
        const bool doneAtOnce = request && request->isDoneAtOnce();
        // All three must hold before the user is said to have approved: the request needed
        // approval, it was begun, and the failure is not the missing calendar. Otherwise the
        // neutral wording below is used.
        if (!doneAtOnce && MCPFolder::wasStarted(answer.id) && answer.detail != MCPApprovals::noCalendarText())
            return QStringLiteral("The user approved it, but it failed: ") + answer.detail;
        return QStringLiteral("Quillbox couldn't do it: ") + answer.detail;
    }
    case O::expired:
        return QStringLiteral("Nobody answered it in time; it was not done.");
    }
    // Reached only for a value outside the enum.
    return {};
}

// Saves the request and waits for its answer, polling without blocking the thread. Both parameters
// are taken by value so that they live in the coroutine's frame across the waits.
QCoro::Task<MCPServer::Text> MCPServer::submit(MCPRequest::Action action, QJsonObject args)
{
    const QString reason = trimmedText(args.value(QStringLiteral("reason")));
    // Whole characters: an emoji or an accented letter at the cut stays whole.
    const auto characters = graphemes(reason);
    // characters[300] is the 301st grapheme, a view into reason, so its distance from the start is
    // the length of the first 300. For 301 emoji of two units each that is 600 units. A reason of
    // exactly 300 graphemes is kept whole.
    const QString kept = characters.size() > 300
        ? reason.left(characters[300].data() - reason.constData())
        : reason;
    auto request = MCPRequest::make(m_client, std::move(action), kept);
    const bool atOnce = request.isDoneAtOnce();
    // The reason is what the user reads before approving, so a request done at once may go
    // without.
    if (reason.isEmpty() && !atOnce)
        throw MCPToolProblem(QStringLiteral("Give a reason: one sentence the user reads before approving."));
    // Adds the details that the action does not carry. This must come before the request is saved,
    // because the application works from the saved copy. The label and time are looked up afresh
    // and can still throw here.
    if (const auto *u = std::get_if<MCPRequest::Update>(&request.action)) {
        if (u->change == MCPRequest::Change::label || u->change == MCPRequest::Change::unlabel)
            request.labelID = findLabel(args).id;
        else if (u->change == MCPRequest::Change::snooze)
            request.until = snoozeUntil(args, Date::now());
        else if (u->change == MCPRequest::Change::move && args.value(QStringLiteral("folder_id")).isString())
            request.folderID = args.value(QStringLiteral("folder_id")).toString();
    }
    // Saved before the application is started, so the request is already there when it comes up.
    MCPFolder::saveRequest(request);
    log(QStringLiteral("Asked: ") + request.summary() + (atOnce ? QString() : QStringLiteral(" (waiting for approval)")));
    if (!MCPFolder::appIsRunning() && m_options.startApplication)
        m_options.startApplication();
    // The application watches the Requests folder: the new file is the ring.
    QPointer<MCPServer> self(this);
    // The steady clock does not jump when the system time is changed, so the wait keeps its
    // length.
    const auto deadline = std::chrono::steady_clock::now() + m_options.answerWait;
    const auto poll = m_options.poll;
    const QString id = request.id;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looks before sleeping, so an answer that is already there comes back without delay. The
        // second value marks the text as an error when the outcome is not a success.
        if (const auto answer = MCPFolder::loadAnswer(id))
            co_return Text{answerText(*answer), !MCPAnswer::isSuccess(answer->outcome)};
        co_await QCoro::sleepFor(poll);
        // With the server gone there is nobody to answer, so an empty text ends the coroutine.
        if (!self)
            co_return Text{};
    }
    // One more look, for an answer that came during the last sleep. With a wait of zero the loop
    // does not run and this is the only look.
    if (const auto answer = MCPFolder::loadAnswer(id))
        co_return Text{answerText(*answer), !MCPAnswer::isSuccess(answer->outcome)};
    // Running out of time does not withdraw the request: it stays saved and can still be answered.
    // The two texts differ in what is awaited, the user's approval or just the application being
    // open.
    if (!atOnce)
        co_return Text{QStringLiteral("Waiting for the user to approve this in Quillbox (request_id: ") + id
                       + QStringLiteral("). Tell the user it is waiting in Quillbox; call get_request_status with this "
                                        "request_id to learn the outcome. Do not ask again meanwhile.")};
    co_return Text{QStringLiteral("Quillbox does it as soon as it is open (request_id: ") + id
                   + QStringLiteral("); call get_request_status with this request_id to learn the outcome. Do not ask "
                                    "again meanwhile.")};
}

MCPServer::Text MCPServer::requestStatus(const QJsonObject &args)
{
    const auto v = args.value(QStringLiteral("request_id"));
    // An id with a slash is turned away before any lookup, so it can't reach MCPFolder as a path
    // of several parts.
    if (!v.isString() || v.toString().contains(QLatin1Char('/')))
        return Text{QStringLiteral("No such request."), true};
    // The request is looked for before the answer, so an unknown id gives an error and is not
    // mistaken for a request that is still waiting.
    if (!MCPFolder::loadRequest(v.toString()))
        return Text{QStringLiteral("No such request."), true};
    if (const auto answer = MCPFolder::loadAnswer(v.toString()))
        return Text{answerText(*answer), !MCPAnswer::isSuccess(answer->outcome)};
    // Waiting is not an error, so the flag keeps its default.
    return Text{QStringLiteral("Still waiting for the user in Quillbox.")};
}

} // namespace qb
