/*
 * Carries out, or puts before the user, the requests that AI apps leave as files in a shared
 * folder, and answers them there. A folder watcher and a timer lead to handle(), which answers
 * some requests at once, runs others unasked and lists the rest in m_waiting. perform() and edit()
 * take a listed request through claim(), which marks it taken before work starts. run() turns the
 * result or exception of doRequest() into an outcome, and finish() writes it through answer().
 * m_doing, m_answered and the marks on disk keep a request from being done twice, across restarts
 * too.
 */
#include "mcp/MCPApprovals.h"

#include "calendar/CalendarTools.h"
#include "mail/compose/DraftChecks.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMoves.h"
#include "mail/model/MailLabels.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/model/MailSession.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Snoozes.h"
#include "mail/store/Notices.h"
#include "mail/text/ComposeHTML.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPFolder.h"
#include "mcp/MCPNotes.h"
#include "platform/base/Async.h"
#include "platform/base/Wakeup.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

QString verb(const MCPRequest &request, MCPAnswer::Outcome outcome, const QString &detail)
{
    // An unknown outcome is a failure recognised by its exact text, so whoever means it has to
    // pass interruptedText() unaltered.
    if (outcome == MCPAnswer::Outcome::failed && detail == MCPApprovals::interruptedText())
        return QStringLiteral("Outcome unknown");
    switch (outcome) {
    case MCPAnswer::Outcome::approved:
        return request.isDoneAtOnce() ? QStringLiteral("Done") : QStringLiteral("Approved");
    case MCPAnswer::Outcome::editing: return QStringLiteral("Opened to edit");
    case MCPAnswer::Outcome::rejected: return QStringLiteral("Turned down");
    case MCPAnswer::Outcome::failed: return QStringLiteral("Failed");
    case MCPAnswer::Outcome::expired: return QStringLiteral("Lapsed");
    }
    return {};
}

QString approvalPlural(qsizetype n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
}

// "1 message was not archived", "2 messages were not".
QString notDone(qsizetype n, const QString &what)
{
    return approvalPlural(n) + (n == 1 ? QStringLiteral(" was not ") : QStringLiteral(" were not ")) + what;
}

} // namespace

MCPApprovals::MCPApprovals(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

MCPApprovals::~MCPApprovals() = default;

void MCPApprovals::start()
{
    MCPFolder::makePrivateFolder(MCPFolder::mcp());
    m_startedAt = Date::now();
    // Read before the first handle(), which compares pending requests with it to find those an
    // earlier run has answered.
    m_answeredBefore = MCPFolder::answeredRequests(m_startedAt);
    MCPFolder::writePid(QCoreApplication::applicationPid());
    MCPFolder::removeStale();
    // The folder must exist before the watcher gets it, since QFileSystemWatcher doesn't watch a
    // missing path.
    MCPFolder::ensureRequests();
    // A new request file in the watched folder is the server's ring.
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(MCPFolder::requests());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        QMetaObject::invokeMethod(this, &MCPApprovals::handle, Qt::QueuedConnection);
    });
    // Requests that came while the program wasn't running ring no watcher, so they are looked for
    // once here.
    handle();
    m_timer = new QTimer(this);
    // The clock also makes shown requests lapse: handle() tests their age, and no file changes
    // merely because an hour has passed.
    m_timer->setInterval(lookEvery);
    // Answers that could not be written are tried again on the clock only:
    // a failed write's temporary file rings the watcher, which must not
    // start another write.
    connect(m_timer, &QTimer::timeout, this, [this] {
        writeKeptAnswers();
        handle();
    });
    m_timer->start();
}

void MCPApprovals::handle()
{
    const auto pending = MCPFolder::pending();
    // With nothing pending but something still listed the pass goes on, so that requests whose
    // files are gone leave the list and the window closes.
    if (pending.isEmpty() && m_waiting.isEmpty())
        return;
    auto &defaults = UserDefaults::standard();
    defaults.reload();
    const bool on = defaults.boolLenient(QStringLiteral("mcpEnabled"));
    const bool canDo = m_host.store && bool(m_host.store());
    const Date now = Date::now();
    // Built apart from m_waiting, because finish() takes entries out of that list while this loop
    // runs.
    QList<MCPRequest> next;
    // The order of the tests matters. Those for a request already taken, answered or begun come
    // first, so that the later ones can't start it again or give it a different outcome.
    for (const auto &request : pending) {
        // A request being done is answered by its own task, never again here.
        if (m_doing.contains(request.id)) {
            // A listed request stays listed while its task runs, and finish() takes it off. One
            // done at once was not listed and stays out of sight.
            if (std::any_of(m_waiting.begin(), m_waiting.end(), [&](const MCPRequest &w) { return w.id == request.id; }))
                next.append(request);
            continue;
        }
        // Answered already, though its answer file is missing: never again.
        if (m_answered.contains(request.id))
            continue;
        // Answered by an earlier run, though its answer file is gone since:
        // the same outcome again, without its words, which were not kept.
        if (const auto before = m_answeredBefore.constFind(request.id.toLower()); before != m_answeredBefore.cend()) {
            // The noted outcome is empty where answer() recorded it as unknown; such a request
            // gets the interrupted text once more.
            if (*before)
                answer(request, **before, lostAnswerText(), false);
            else
                answer(request, MCPAnswer::Outcome::failed, interruptedText(), false);
            continue;
        }
        // Begun by an earlier run that never answered it: whether it was done
        // is unknown, so it is not done again. A request only shown is shown
        // again below.
        if (MCPFolder::wasStarted(request.id)) {
            finish(request, MCPAnswer::Outcome::failed, interruptedText());
            continue;
        }
        // Tested on each look, with the defaults freshly reloaded, so switching access off also
        // turns down requests already on show.
        if (!on) {
            finish(request, MCPAnswer::Outcome::rejected, QStringLiteral("AI access is off in Quillbox."));
            continue;
        }
        // Dated more than a few minutes ahead is no honest date: it lapses too, or it would wait for ever.
        if (now.secondsSince(request.created) > 3600 || request.created.secondsSince(now) > 300) {
            // The limit is an hour: a request made at 10:00 still stands at exactly 11:00 and
            // lapses on the first look after that. Up to 300 seconds ahead is put down to clocks
            // that differ.
            finish(request, MCPAnswer::Outcome::expired, QString());
            continue;
        }
        // Times no event can have (a request written by hand): refused, never shown to be approved.
        if (const auto *e = std::get_if<MCPRequest::Event>(&request.action);
            e && (e->write.end < e->write.start || e->write.end.secondsSince(e->write.start) > CalendarTools::maxMinutes * 60 + 86400)) {
            // An end equal to the start passes, and so does a length of up to one day (86400
            // seconds) over maxMinutes.
            finish(request, MCPAnswer::Outcome::failed,
                   QStringLiteral("The event's end is before its start or more than a year after it, so it was not added."));
            continue;
        }
        // Nothing to approve that could be done: the agent hears so at once.
        if (std::holds_alternative<MCPRequest::Event>(request.action) && !m_host.addEvent) {
            finish(request, MCPAnswer::Outcome::failed, noCalendarText());
            continue;
        }
        if (request.isDoneAtOnce()) {
            // Without a store the request is neither claimed nor answered. Its file stays pending,
            // and a later look takes it up once there is a store, unless it lapses first.
            if (canDo && claim(request)) {
                // Claimed now but run from the event loop, so this pass ends before the work
                // begins. Until then m_doing keeps other passes away from it.
                QMetaObject::invokeMethod(
                    this,
                    [self = QPointer<MCPApprovals>(this), request] {
                        if (self)
                            self->run(request);
                    },
                    Qt::QueuedConnection);
            }
            continue;
        }
        next.append(request);
    }
    // Turns false when a request wasn't on the list before. It is worked out against the old
    // m_waiting, so it has to come before the list is replaced.
    bool known = true;
    for (const auto &r : next)
        if (!std::any_of(m_waiting.begin(), m_waiting.end(), [&](const MCPRequest &w) { return w.id == r.id; }))
            known = false;
    if (next != m_waiting) {
        m_waiting = next;
        emit waitingChanged();
    }
    if (m_waiting.isEmpty()) {
        if (m_host.closeWindow)
            m_host.closeWindow();
    } else if (!known && m_host.showWindow) {
        // Asked for when a newcomer is listed; a list that merely shrank doesn't bring the window
        // up again.
        m_host.showWindow();
    }
}

bool MCPApprovals::claim(const MCPRequest &request)
{
    // Three places can know the id: work under way in this run, an answer given in this run, and a
    // start marked on disk by this run or an earlier one. One of them is enough to refuse.
    if (m_doing.contains(request.id) || m_answered.contains(request.id) || MCPFolder::wasStarted(request.id))
        return false;
    // There is no suspension between the test above and this line, so two callers can't both get
    // the request. The id stays here until finish() removes it.
    m_doing.insert(request.id);
    // On disk where it can be written, so that a later run never does it
    // again either; the sets above hold it for this run in any case.
    MCPFolder::markStarted(request.id);
    return true;
}

void MCPApprovals::writeKeptAnswers()
{
    // An answer leaves the map once it has been written; what fails again is kept for the next
    // tick of the timer.
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        if (MCPFolder::saveAnswer(*it))
            it = m_unwritten.erase(it);
        else
            ++it;
    }
}

QString MCPApprovals::interruptedText()
{
    return QStringLiteral("Quillbox stopped before it could say whether this was done, so it was not done again. "
                          "The user can see in Quillbox what became of it.");
}

QString MCPApprovals::lostAnswerText()
{
    return QStringLiteral("Quillbox answered this before it last stopped; that answer was lost since, and only its "
                          "outcome was kept. The user can see in Quillbox what became of it.");
}

QString MCPApprovals::noCalendarText()
{
    return QStringLiteral("Quillbox has no calendar yet, so the event was not added.");
}

bool MCPApprovals::isHandedOverFile(const QString &path)
{
    // <Requests>/files-<uuid>/<n>/<name>, with no link anywhere on the way.
    const QFileInfo file(path);
    // The canonical path has links resolved, so it differs from the cleaned absolute path when a
    // folder on the way is a link. If files-x links to /home, the file files-x/0/a.pdf resolves to
    // /home/0/a.pdf and is refused.
    if (!file.exists() || file.isSymLink() || file.canonicalFilePath() != QDir::cleanPath(file.absoluteFilePath()))
        return false;
    const QFileInfo requests(MCPFolder::requests());
    const QDir numbered = file.absoluteDir();
    // Climbs two levels from the numbered folder: first to files-<uuid>, whose name is tested,
    // then to the folder that must be Requests itself.
    QDir files = numbered;
    if (!files.cdUp())
        return false;
    QDir top = files;
    if (!top.cdUp())
        return false;
    // QDir and QFileInfo give an empty canonical path for a folder that doesn't exist. Two empty
    // strings would match, so an empty one is refused separately.
    return files.dirName().startsWith(QLatin1String("files-"))
        && top.canonicalPath() == requests.canonicalFilePath() && !requests.canonicalFilePath().isEmpty();
}

void MCPApprovals::removeCopies(const MCPRequest &request)
{
    const auto *c = request.compose();
    if (!c || !c->files || c->files->isEmpty())
        return;
    // Only a files- folder directly inside Requests, never anything else the path may name.
    const QString first = c->files->first();
    if (!isHandedOverFile(first))
        return;
    // Goes from the numbered folder up to files-<uuid> and removes that whole folder, so testing
    // the first file is enough to clear the copies beside it too. The files must have been read by
    // then.
    QDir folder = QFileInfo(first).absoluteDir();
    folder.cdUp();
    folder.removeRecursively();
}

void MCPApprovals::finish(const MCPRequest &given, MCPAnswer::Outcome outcome, const QString &detail)
{
    // The caller may hand in an entry of `waiting` itself, which goes below.
    const MCPRequest request = given;
    // answer() enters the id in m_answered before m_doing lets go of it, so there is no moment at
    // which handle() could take the request for a new one.
    answer(request, outcome, detail, true);
    m_doing.remove(request.id);
    const auto before = m_waiting.size();
    m_waiting.removeIf([&](const MCPRequest &r) { return r.id == request.id; });
    // A request done at once was not on the list, so its end changes nothing there and emits
    // nothing.
    if (m_waiting.size() != before)
        emit waitingChanged();
    if (m_waiting.isEmpty() && m_host.closeWindow)
        m_host.closeWindow();
}

void MCPApprovals::answer(const MCPRequest &request, MCPAnswer::Outcome outcome, const QString &detail, bool logged)
{
    // One answer per request, whoever asks for a second.
    if (m_answered.contains(request.id))
        return;
    // Entered before anything is written, so a failed write below can't open the way to doing the
    // request a second time.
    m_answered.insert(request.id);
    const bool unknown = outcome == MCPAnswer::Outcome::failed && detail == interruptedText();
    // The outcome is noted apart from the answer file, so that a later run can repeat it when that
    // file is gone. An unknown outcome is noted without a value, which handle() reads back as
    // interrupted.
    MCPFolder::noteAnswered(request.id, unknown ? std::nullopt : std::optional(outcome));
    const auto made = MCPAnswer::make(request.id, outcome, detail);
    if (!MCPFolder::saveAnswer(made)) {
        // Kept for writeKeptAnswers(), which the timer calls. The user is told now, because the
        // agent can't be.
        m_unwritten.insert(request.id, made);
        if (m_host.showProblem)
            m_host.showProblem(unwrittenText(request));
    }
    // The other outcomes need the handed-over copies no longer; a request opened to edit leaves
    // them in place.
    if (outcome != MCPAnswer::Outcome::editing)
        removeCopies(request);
    // handle() passes false when it repeats the outcome of an earlier run, which would otherwise
    // stand in the log twice.
    if (!logged)
        return;
    QString line = verb(request, outcome, detail) + QStringLiteral(": ") + request.summary();
    if (!detail.isEmpty())
        line += QStringLiteral(" (") + detail + QLatin1Char(')');
    MCPFolder::addLog(line, request.client);
}

QString MCPApprovals::unwrittenText(const MCPRequest &request)
{
    const QString who = MCPFolder::cutText(MCPClient::displayName(request.client), MCPFolder::logClientLimit);
    return QStringLiteral("Quillbox couldn't tell ") + who + QStringLiteral(" what became of its request to ")
        + MCPFolder::cutText(request.summary(), 200)
        + QStringLiteral(": the folder it shares with AI apps can't be written to (is the disk full?). The request "
                         "won't be done again.");
}

// Has the store make a reply or a new message and then lays the agent's words, recipients and
// files over it. Sending, saving, editing and previewing all go through here, so the user sees the
// draft that would be sent. It neither claims nor answers the request, and what goes wrong is
// thrown as a Failure whose text is fit for the agent.
QCoro::Task<Draft> MCPApprovals::composeDraft(MCPRequest::Compose c)
{
    const MCPApprovalMail mail = m_host.store ? m_host.store() : MCPApprovalMail{};
    if (!mail)
        throw Failure(QStringLiteral("Quillbox has no account to send from."));
    QPointer<MCPApprovals> self(this);
    std::optional<Draft> made;
    if (c.replyTo) {
        const auto kind = c.replyAll ? Draft::Kind::replyAll : Draft::Kind::reply;
        const std::optional<QString> replyTo = *c.replyTo;
        made = co_await mail.drafting->makeDraft(kind, replyTo);
        if (!made)
            throw Failure(QStringLiteral("The message it answers is not in Quillbox any more."));
    } else {
        if (mail.directory->accounts().isEmpty())
            throw Failure(QStringLiteral("Quillbox has no account to send from."));
        // The account is settled in steps: the one for composing, else the default for sending,
        // else the first of all if the draft still names none.
        auto account = mail.drafting->composeAccount();
        if (!account)
            account = mail.drafting->defaultSendingAccount();
        const std::optional<QString> none;
        made = co_await mail.drafting->makeDraft(Draft::Kind::newMessage, none, account);
        if (!made)
            throw Failure(QStringLiteral("Quillbox has no account to send from."));
        if (made->accountID.isEmpty())
            made->accountID = account ? account->id : mail.directory->accounts().first().id;
        // The account the agent asked for wins if it exists; an unknown one is passed over and the
        // choice above stands. A reply doesn't come this way and keeps the account makeDraft()
        // gave it.
        if (c.accountID && mail.directory->account(*c.accountID))
            made->accountID = *c.accountID;
    }
    if (!self)
        throw Failure(QStringLiteral("Quillbox is closing."));
    Draft d = std::move(*made);
    // The agent's text goes above whatever the store had put into the body, with an empty line
    // between.
    const QString previous = d.body;
    d.body = c.body + QStringLiteral("\n\n") + previous;
    // The HTML form gets the same text in front, so that both forms of the message agree.
    if (d.html)
        d.html = ComposeHTML::htmlFromPlainText(c.body) + *d.html;
    // An empty field from the agent leaves the store's value alone, so a reply keeps its
    // recipients and subject unless the agent names others.
    if (!c.to.isEmpty())
        d.to = c.to;
    if (!c.cc.isEmpty())
        d.cc = c.cc;
    if (!c.subject.isEmpty())
        d.subject = c.subject;
    QMimeDatabase mimes;
    for (const auto &path : c.files.value_or(QStringList())) {
        const QString name = QFileInfo(path).fileName();
        // Only the server's own copies are attached: a request file naming
        // any other path could otherwise send the user's files away.
        const auto bytes = isHandedOverFile(path) ? MCPFolder::readFile(path, 26214400) : std::nullopt;
        // A refused path and a failed read end alike: the whole draft is given up, so a message
        // can't go out with an attachment silently left behind.
        if (!bytes)
            throw Failure(QStringLiteral("Quillbox couldn't read the file ") + name + QStringLiteral("."));
        OutgoingAttachment a;
        a.filename = name;
        // The type is judged by the file name's ending, without reading the contents; an ending Qt
        // doesn't know gives the general binary type.
        const auto type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        a.mimeType = type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
        a.data = *bytes;
        d.attachments.append(a);
    }
    co_return d;
}

// Does a claimed request and returns the sentence the agent gets. Anything that stops it is
// thrown, and run() turns that into an outcome. Accounts, messages, labels and folders are looked
// up afresh here, since they may have gone while the request waited for the user.
QCoro::Task<QString> MCPApprovals::doRequest(MCPRequest request)
{
    const MCPApprovalMail mail = m_host.store ? m_host.store() : MCPApprovalMail{};
    if (!mail)
        throw Failure(QStringLiteral("Quillbox is not open."));
    // The user may have taken the account off the AI's list while the request waited.
    const auto stillAllowed = [](const QString &accountID) {
        auto &defaults = UserDefaults::standard();
        defaults.reload();
        const auto allowed = defaults.stringArray(QStringLiteral("mcpAccounts"));
        // Where no list is stored, no account is held back; a stored list that is empty holds back
        // all of them.
        if (allowed && !allowed->contains(accountID))
            throw Failure(QStringLiteral("AI apps may no longer use that account in Quillbox, so nothing was done."));
    };
    if (const auto *d = std::get_if<MCPRequest::Draft>(&request.action)) {
        const MCPRequest::Compose compose = d->compose;
        auto draft = co_await composeDraft(compose);
        // Tested after the draft is made, because composeDraft() is what settles the account, and
        // before anything is saved.
        stillAllowed(draft.accountID);
        co_await mail.savedDrafts->saveDraft(draft);
        co_return QStringLiteral("Saved in Drafts.");
    }
    if (const auto *s = std::get_if<MCPRequest::Send>(&request.action)) {
        const MCPRequest::Compose compose = s->compose;
        auto draft = co_await composeDraft(compose);
        stillAllowed(draft.accountID);
        const auto account = mail.directory->account(draft.accountID);
        // Asked before queueing, so that the agent hears the reason and nothing is left in the
        // queue.
        if (const auto problem = Compose::sendProblem(draft, account))
            throw Failure(*problem);
        mail.sendQueue->queue(draft, false);
        co_return QStringLiteral("Sending now, from ") + (account ? account->address : QString()) + QStringLiteral(".");
    }
    if (const auto *u = std::get_if<MCPRequest::Update>(&request.action)) {
        QStringList ids;
        // Messages that have gone are dropped and the request goes on with the others. If three
        // were named and one is gone, the answer says "Done for 2 messages."
        for (const auto &id : u->messageIDs)
            if (mail.stored->slotOf(id))
                ids.append(id);
        if (ids.isEmpty())
            throw Failure(QStringLiteral("Those messages are not in Quillbox any more."));
        // As the app's own menus: while the app is locked nothing is done with mail.
        const MessageActions &actions = *mail.actions;
        if (actions.isLocked())
            throw Failure(QStringLiteral("Quillbox is locked, so nothing was done."));
        using C = MCPRequest::Change;
        switch (u->change) {
        // These four take mail elsewhere, so fileMessages() looks afterwards at where each message
        // lies. The marks below are reported as done once their call returns.
        case C::archive:
        case C::spam:
        case C::remove:
        case C::move: {
            const auto folderID = request.folderID;
            co_return co_await fileMessages(mail, u->change, ids, folderID);
        }
        case C::markRead: co_await actions.mark(MessageMark::read, true, ids); break;
        case C::markUnread: co_await actions.mark(MessageMark::read, false, ids); break;
        case C::star: co_await actions.mark(MessageMark::star, true, ids); break;
        case C::unstar: co_await actions.mark(MessageMark::star, false, ids); break;
        case C::snooze:
            if (!request.until)
                throw Failure(QStringLiteral("No time to snooze until."));
            co_await actions.snooze(ids, *request.until);
            break;
        case C::label:
        case C::unlabel:
            if (!request.labelID || !mail.labels->label(*request.labelID))
                throw Failure(QStringLiteral("That label is gone."));
            mail.marks->addLabel(*request.labelID, ids, u->change == C::label, true);
            break;
        case C::pin: co_await actions.mark(MessageMark::pin, true, ids); break;
        case C::unpin: co_await actions.mark(MessageMark::pin, false, ids); break;
        }
        co_return QStringLiteral("Done for ") + approvalPlural(ids.size()) + QStringLiteral(".");
    }
    if (const auto *f = std::get_if<MCPRequest::Folder>(&request.action)) {
        const auto &change = f->change;
        if (!mail.directory->account(change.accountID))
            throw Failure(QStringLiteral("That account is not in Quillbox any more."));
        const QString name = change.name.value_or(QString());
        switch (change.kind) {
        case MCPRequest::FolderChange::Kind::create: {
            std::optional<MailFolder> parent;
            // Without a parent the folder is asked for with an empty one. A parent that was named
            // but has gone is a failure, so that the folder isn't made in the wrong place.
            if (change.parentID) {
                parent = mail.directory->folder(*change.parentID);
                if (!parent)
                    throw Failure(QStringLiteral("The folder it goes inside is gone."));
            }
            co_await mail.folderManagement->createFolder(name, parent, change.accountID, true);
            co_return QStringLiteral("Made the folder “") + name + QStringLiteral("”.");
        }
        case MCPRequest::FolderChange::Kind::rename:
            if (!change.folderID || !mail.directory->folder(*change.folderID))
                throw Failure(QStringLiteral("That folder is gone."));
            co_await mail.folderManagement->renameFolder(*change.folderID, name);
            co_return QStringLiteral("Renamed it “") + name + QStringLiteral("”.");
        case MCPRequest::FolderChange::Kind::remove: {
            // Held in a local of its own, since the answer needs its title after the folder has
            // been deleted.
            const auto folder = change.folderID ? mail.directory->folder(*change.folderID) : std::nullopt;
            if (!folder)
                throw Failure(QStringLiteral("That folder is gone."));
            co_await mail.folderManagement->deleteFolder(folder->id());
            co_return QStringLiteral("Removed the folder “") + folder->title() + QStringLiteral("”.");
        }
        }
    }
    if (const auto *n = std::get_if<MCPRequest::Note>(&request.action)) {
        auto *notes = m_host.notes ? m_host.notes() : nullptr;
        if (!notes)
            throw Failure(QStringLiteral("Notes are not open."));
        const QString detail = MCPNotes::write(*notes, n->write, Date::now(), request.client);
        // The agent reads the file next: it holds the change before the answer says "Done".
        notes->saveNow();
        co_return detail;
    }
    if (const auto *e = std::get_if<MCPRequest::Event>(&request.action)) {
        if (!m_host.addEvent)
            throw Failure(noCalendarText());
        co_return m_host.addEvent(e->write);
    }
    throw Failure(noCalendarText());
}

// Archives, moves, marks as spam or deletes, then counts what really happened. `from` holds where
// each message lay before, and each is looked up again at the end. Success, in full or in part,
// returns a sentence; nothing done throws a Failure, or Declined when the user said no. `mail` is
// a copy whose guard is tested again after the waits.
QCoro::Task<QString> MCPApprovals::fileMessages(MCPApprovalMail mail, MCPRequest::Change change, QStringList ids,
                                                std::optional<QString> folderID)
{
    using C = MCPRequest::Change;
    const auto action = change == C::archive ? MessageAction::archive
        : change == C::spam                  ? MessageAction::spam
        : change == C::move                  ? MessageAction::move
                                             : MessageAction::delete_;
    // For a move or a deletion the role has no bearing: `lacking` stays empty then, and the tests
    // on the role are for archive and spam.
    const auto role = action == MessageAction::archive ? MailFolder::Role::archive : MailFolder::Role::spam;
    const QString what = action == MessageAction::archive ? QStringLiteral("archived")
        : action == MessageAction::spam                   ? QStringLiteral("moved to Spam")
        : action == MessageAction::move                   ? QStringLiteral("moved")
                                                          : QStringLiteral("deleted");
    std::optional<MailFolder> target;
    if (action == MessageAction::move) {
        target = folderID ? mail.directory->folder(*folderID) : std::nullopt;
        if (!target)
            throw Failure(QStringLiteral("That folder is gone."));
    }
    // Where each lay before, and which accounts lack the folder they go to.
    QHash<QString, QString> from;
    QStringList lacking;
    qsizetype there = 0;
    for (const QString &id : ids) {
        const auto m = mail.stored->find(id);
        if (!m)
            continue;
        // Messages not found now are left out of the count altogether, and an id named twice
        // counts once, since it is the key.
        from.insert(id, (*m)->folderID);
        const auto f = mail.directory->folder((*m)->folderID);
        if (action == MessageAction::archive || action == MessageAction::spam) {
            if (!mail.directory->roleFolder(role, m->accountID()) && !lacking.contains(m->accountID()))
                lacking.append(m->accountID());
            if (f && f->role == role)
                ++there;
        } else if (target && (*m)->folderID == target->id()) {
            ++there;
        }
    }
    const QString roleName = role == MailFolder::Role::archive ? QStringLiteral("Archive") : QStringLiteral("Spam");
    // The store's own reason for what it leaves; checked before, since it
    // does nothing it can't.
    const auto reason = [&]() -> QString {
        // A missing folder is told before "already there". An empty text means that neither
        // explains it, and the callers below look for another reason.
        if (!lacking.isEmpty())
            return mail.directory->missingRoleFolderText(role, lacking);
        if (there > 0)
            return action == MessageAction::move ? QStringLiteral("They are in that folder already.")
                                                 : QStringLiteral("They are in ") + roleName + QStringLiteral(" already.");
        return {};
    };
    const MessageActions &actions = *mail.actions;
    // Asked first, so that a refusal is explained before anything is changed. Without a known
    // reason, a move is put down to messages from several accounts.
    if (!actions.state(action, ids).enabled) {
        const QString why = reason();
        if (!why.isEmpty())
            throw Failure(why);
        if (action == MessageAction::move)
            throw Failure(QStringLiteral("Those messages are in different accounts; a folder belongs to one."));
        throw Failure(QStringLiteral("Those messages are not in Quillbox any more."));
    }
    // Remembered so that an error from before this request isn't given as its reason later.
    const std::optional<QString> errorBefore = mail.notices->lastError();
    if (action == MessageAction::move) {
        const std::optional<QString> undoName;
        const QString to = target->id();
        co_await mail.moves->move(ids, to, true, undoName, true, false);
    } else {
        co_await actions.perform(action, ids);
    }
    // Mail that can only go for good waits for the user's answer to the
    // store's question before the agent hears what became of it.
    bool asked = false;
    // Set while the store is being destroyed, before anything of it is read again.
    const auto closing = std::make_shared<bool>(false);
    // Goes round again after each change, because a changed question may still be about these
    // messages. The loop ends when none is open for them or when the store goes.
    while (!*closing && mail && mail.moves->asksAbout(ids)) {
        asked = true;
        auto waker = Wakeup::create();
        // Connected with the signals object as context, so the connection ends with the store. The
        // waker is held by the lambda itself.
        const auto answered = QObject::connect(mail.storeSignals, &StoreSignals::changed, mail.storeSignals.data(),
                                               [waker](StoreSignals::Property p) {
                                                   if (p == StoreSignals::Property::permanentDeletion)
                                                       waker->wake();
                                               });
        // Sets the flag before waking, so that the loop stops without touching the store again.
        // Flag and waker are shared and captured by copy, so they outlive either side.
        const auto gone = QObject::connect(mail.storeSignals.data(), &QObject::destroyed, [waker, closing] {
            *closing = true;
            waker->wake();
        });
        co_await waker->wait();
        if (*closing)
            break;
        // Each turn connects anew; without this the old connections would pile up and go on waking
        // wakers that nothing waits for.
        QObject::disconnect(answered);
        QObject::disconnect(gone);
    }
    if (*closing)
        throw Failure(QStringLiteral("Quillbox is closing."));
    if (asked) {
        // The yes removes the messages right after the question goes.
        const std::chrono::milliseconds now(0);
        co_await sleepFor(now);
    }
    // The calls and the sleep above may have suspended long enough for the store to go, so it is
    // tested again before the count.
    if (!mail)
        throw Failure(QStringLiteral("Quillbox is closing."));
    qsizetype done = 0, kept = 0;
    for (auto it = from.constBegin(); it != from.constEnd(); ++it) {
        const auto m = mail.stored->find(it.key());
        if (!m) {
            // No longer in the store counts as done, whichever action was asked for.
            ++done;
            continue;
        }
        const auto f = mail.directory->folder((*m)->folderID);
        // It must have left its old folder and, unless it was deleted, lie in the one asked for. A
        // message that lay there from the start is therefore not counted as done, and reason()
        // says why.
        bool moved = (*m)->folderID != it.value();
        if (action == MessageAction::archive || action == MessageAction::spam)
            moved = moved && f && f->role == role;
        else if (action == MessageAction::move)
            moved = moved && (*m)->folderID == target->id();
        if (moved)
            ++done;
        else if (asked && action == MessageAction::delete_)
            ++kept;
    }
    // Say five were to be archived and two lay in Archive already: done is 3 and rest 2, and the
    // text reads "Done for 3 messages. 2 messages were not archived: They are in Archive already."
    const qsizetype rest = from.size() - done;
    // The first reason that applies is given: the user's no, what the check beforehand found, an
    // error that is new since then, and last a general sentence.
    QString why;
    if (kept > 0 && kept == rest)
        why = kept == 1 ? QStringLiteral("the user kept it when Quillbox asked whether to delete it permanently.")
                        : QStringLiteral("the user kept them when Quillbox asked whether to delete them permanently.");
    else if (const QString r = reason(); !r.isEmpty())
        why = r;
    else if (const auto e = mail.notices->lastError(); e && e != errorBefore)
        why = *e;
    else
        why = QStringLiteral("Quillbox couldn't ")
            + (action == MessageAction::delete_ ? QStringLiteral("delete") : QStringLiteral("move"))
            + (rest == 1 ? QStringLiteral(" it.") : QStringLiteral(" them."));
    if (done == 0) {
        // Declined rather than Failure, so that run() answers "rejected" and doesn't show the user
        // a problem about their own choice.
        if (kept > 0 && kept == rest)
            throw Declined((kept == 1 ? QStringLiteral("It was not deleted: ") : QStringLiteral("They were not deleted: "))
                           + why);
        throw Failure(why);
    }
    QString text = QStringLiteral("Done for ") + approvalPlural(done) + QStringLiteral(".");
    if (rest > 0)
        text += QLatin1Char(' ') + notDone(rest, what) + QStringLiteral(": ") + why;
    co_return text;
}

QCoro::Task<void> MCPApprovals::perform(MCPRequest request)
{
    // Left before the claim, so the request stays on the list and can still be approved once there
    // is a store.
    if (!m_host.store || !m_host.store())
        co_return;
    // A request is done at most once: a second click, a card shown again
    // or a later look finds it taken.
    if (!claim(request))
        co_return;
    co_await run(request);
}

// Expects a request that claim() has already granted, either in perform() or in handle(); it makes
// no test of its own against doing it twice.
QCoro::Task<void> MCPApprovals::run(MCPRequest request)
{
    QPointer<MCPApprovals> self(this);
    MCPAnswer::Outcome outcome = MCPAnswer::Outcome::approved;
    QString detail;
    // Exceptions of the work end here and become an outcome, so that a claimed request still gets
    // its answer when the work fails.
    try {
        detail = co_await doRequest(request);
    } catch (const Declined &d) {
        outcome = MCPAnswer::Outcome::rejected;
        detail = d.text();
    } catch (const Failure &f) {
        outcome = MCPAnswer::Outcome::failed;
        detail = f.text();
    } catch (const Error &e) {
        outcome = MCPAnswer::Outcome::failed;
        detail = e.userMessage();
    } catch (const std::exception &e) {
        outcome = MCPAnswer::Outcome::failed;
        detail = QString::fromLocal8Bit(e.what());
    }
    // With the queue gone nothing is answered now. Where claim() could write its mark, the next
    // run finds it and answers that the outcome is unknown.
    if (!self)
        co_return;
    // The user pressed to have it done: a failure is theirs to hear too, not only the agent's.
    if (outcome == MCPAnswer::Outcome::failed && !request.isDoneAtOnce() && self->m_host.showProblem)
        self->m_host.showProblem(failedText(request, detail));
    // Last, because it removes the copies of handed-over files and takes the request off the list.
    self->finish(request, outcome, detail);
}

QString MCPApprovals::failedText(const MCPRequest &request, const QString &detail)
{
    const QString who = MCPFolder::cutText(MCPClient::displayName(request.client), MCPFolder::logClientLimit);
    return QStringLiteral("Quillbox couldn't ") + MCPFolder::cutText(request.summary(), 200) + QStringLiteral(" for ") + who
        + QStringLiteral(": ") + detail;
}

QCoro::Task<void> MCPApprovals::edit(MCPRequest request)
{
    if (!request.compose() || !m_host.store || !m_host.store())
        co_return;
    // Claimed before the draft is made, so that an approval pressed meanwhile finds the request
    // taken and doesn't send it as well.
    if (!claim(request))
        co_return;
    QPointer<MCPApprovals> self(this);
    try {
        const MCPRequest::Compose compose = *request.compose();
        const auto d = co_await composeDraft(compose);
        if (!self)
            co_return;
        if (m_host.compose)
            m_host.compose(d);
        // This is the final answer, since answer() accepts no second one; what the user later does
        // with the draft doesn't change it.
        finish(request, MCPAnswer::Outcome::editing,
               QStringLiteral("The user opened it in Quillbox to change it; they will send or save it themselves."));
    } catch (const Failure &f) {
        if (self)
            finish(request, MCPAnswer::Outcome::failed, f.text());
    } catch (const Error &e) {
        if (self)
            finish(request, MCPAnswer::Outcome::failed, e.userMessage());
    }
}

// Makes the draft for showing, without claiming or answering, so it can be called repeatedly while
// the request waits. `whyNot` may be null; it is shared so that it can still be written to after a
// wait, even if the caller has gone.
QCoro::Task<std::optional<Draft>> MCPApprovals::draft(MCPRequest request, std::shared_ptr<QString> whyNot)
{
    if (!request.compose() || !m_host.store || !m_host.store()) {
        if (whyNot)
            *whyNot = QStringLiteral("Quillbox is not open.");
        co_return std::nullopt;
    }
    try {
        const MCPRequest::Compose compose = *request.compose();
        Draft made = co_await composeDraft(compose);
        co_return made;
    } catch (const Error &e) {
        if (whyNot)
            *whyNot = e.userMessage();
        co_return std::nullopt;
    }
}

// Asks the server how many messages are in the folder a request is about. No value means the
// number isn't known, which is different from an empty folder, whose total is 0.
QCoro::Task<std::optional<qint64>> MCPApprovals::folderCount(MCPRequest request)
{
    const auto *f = std::get_if<MCPRequest::Folder>(&request.action);
    const MCPApprovalMail mail = m_host.store ? m_host.store() : MCPApprovalMail{};
    if (!f || !f->change.folderID || !mail)
        co_return std::nullopt;
    const auto folder = mail.directory->folder(*f->change.folderID);
    const auto session = mail.directory->session(f->change.accountID);
    if (!folder || !session)
        co_return std::nullopt;
    // What is stored here is only what was listed: the server's own count is what goes with the folder.
    const QString path = folder->path;
    try {
        // Named values, not temporaries, go into the awaited call (g++ 12).
        const QString name = QStringLiteral("mcp: counting a folder");
        auto ask = [session, path]() -> QCoro::Task<std::map<QString, FolderCounts>> {
            QStringList paths{path};
            auto answer = co_await session->counts(paths);
            co_return answer;
        };
        const auto counts = co_await withTimeout(name, countWithin, std::move(ask));
        const auto found = counts.find(path);
        // An answer that leaves this folder out says nothing about its size, so it isn't turned
        // into 0.
        if (found == counts.end())
            co_return std::nullopt;
        co_return found->second.total;
    } catch (const std::exception &) {
        // The number is for information, so a failure or a late answer gives no value and isn't
        // passed on as an error.
        co_return std::nullopt;
    }
}

} // namespace qb
