// The session itself: its making, the label folders and their counts, the
// shared listing blocks, close and reset.

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailErrors.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "platform/base/Logging.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qb {

// Presents Gmail's labels as mail folders and turns lists of Gmail ids into messages with local
// numbers. folders() fills the map from path to label id and the label table; counts() and
// labelID() look paths up in that map, so a folder listing has to come before calls that take a
// path. A message listing runs from listMessageIDs or allMessageIDs through fetchMessages, which
// shares the requests among a few workers, to remoteMessages, which sorts the answers and asks the
// id store for their numbers. Running coroutines hold a shared pointer to the session, so it
// outlives their requests.
const QString GmailSession::allMailPath = QStringLiteral("[Gmail]/All Mail");
// All Mail has no label id, so this takes the id's place as the key its messages are numbered
// under.
const QString GmailSession::allMailKey = QStringLiteral("ALL");

namespace {

// Ties a system label to its folder. folders() matches on the id, so the path does not depend on
// the name Gmail sends.
struct SystemLabel {
    QLatin1StringView id;
    QLatin1StringView path;
    MailFolder::Role role;
};

// The only system labels that become folders.
constexpr std::array<SystemLabel, 7> systemLabels{{
    {QLatin1StringView("INBOX"), QLatin1StringView("INBOX"), MailFolder::Role::inbox},
    {QLatin1StringView("SENT"), QLatin1StringView("[Gmail]/Sent Mail"), MailFolder::Role::sent},
    {QLatin1StringView("DRAFT"), QLatin1StringView("[Gmail]/Drafts"), MailFolder::Role::drafts},
    {QLatin1StringView("SPAM"), QLatin1StringView("[Gmail]/Spam"), MailFolder::Role::spam},
    {QLatin1StringView("TRASH"), QLatin1StringView("[Gmail]/Trash"), MailFolder::Role::trash},
    {QLatin1StringView("STARRED"), QLatin1StringView("[Gmail]/Starred"), MailFolder::Role::custom},
    {QLatin1StringView("IMPORTANT"), QLatin1StringView("[Gmail]/Important"), MailFolder::Role::custom},
}};

RemoteFolder folderAt(const QString &path, MailFolder::Role role)
{
    return RemoteFolder{path, gmail::folderDisplayName(path), role, QStringLiteral("/")};
}

// A limit of 0 asks for 1 message and one of 800 for 500, the most Gmail lists in a page; a caller
// wanting more has to follow the page token.
int pageSize(int limit) { return std::clamp(limit, 1, 500); }

// The companion IMAP session as a doorbell.
class SessionDoorbell final : public GmailDoorbell {
public:
    explicit SessionDoorbell(std::shared_ptr<MailSession> session) : m_session(std::move(session)) {}
    QCoro::Task<FolderWatch> watch(QString folder) override { return m_session->watch(std::move(folder)); }
    QCoro::Task<void> close() override { return m_session->close(); }
    QCoro::Task<void> reset() override { return m_session->reset(); }

private:
    // Never null: of() makes no doorbell without a session, so the calls above use it unchecked.
    std::shared_ptr<MailSession> m_session;
};

} // namespace

GmailDoorbell::~GmailDoorbell() = default;

std::shared_ptr<GmailDoorbell> GmailDoorbell::of(std::shared_ptr<MailSession> session)
{
    // No companion session means no doorbell at all, which close() and reset() test for.
    if (!session)
        return nullptr;
    return std::make_shared<SessionDoorbell>(std::move(session));
}

// Members are set in the order the class declares them: m_client copies options.sleep before
// m_sleep, declared last of these, moves it away. Moving it earlier would leave the later one with
// a moved-from value.
GmailSession::GmailSession(GmailSessionParts parts, Options options)
    : m_accountID(std::move(parts.accountID)), m_ids(std::move(parts.ids)),
      m_client(GmailClient::Parts{std::move(parts.accessToken), std::move(parts.transport), options.sleep,
                                  std::move(options.tokenRefused)}),
      m_doorbell(options.doorbell ? std::move(options.doorbell) : GmailDoorbell::of(std::move(parts.doorbell))),
      m_sleep(std::move(options.sleep))
{
}

GmailSession::~GmailSession() = default;

// The constructor is private, so every session is owned by a shared_ptr from here;
// shared_from_this, which the coroutines call first, throws without such an owner.
std::shared_ptr<GmailSession> GmailSession::make(GmailSessionParts parts, Options options)
{
    if (!parts.transport)
        parts.transport = std::make_shared<URLSessionHTTPClient>();
    return std::shared_ptr<GmailSession>(new GmailSession(std::move(parts), std::move(options)));
}

void forgetGoogleAccessToken(const QString &accessToken) { GoogleOAuth::accessTokens()->forget(accessToken); }

QCoro::Task<void> GmailSession::prove(QString path, GmailQuery query)
{
    // Taken before the first suspension, so the caller may drop its own pointer while the request
    // is under way.
    auto self = shared_from_this();
    const std::optional<QJsonObject> noBody;
    const QByteArray answer = co_await self->m_client.send(QByteArrayLiteral("GET"), std::move(path), std::move(query), noBody);
    // The answer is not used, but it must be Google's JSON.
    try {
        json::parseObject(answer);
    } catch (const DecodingError &) {
        // Only an unreadable answer is translated here; what send() throws reaches the caller
        // unchanged.
        throw GmailError::badAnswer();
    }
}

// ---- folders ----

QCoro::Task<QList<RemoteFolder>> GmailSession::folders()
{
    auto self = shared_from_this();
    const GmailLabelList list = co_await self->m_client.get<GmailLabelList>(QStringLiteral("labels"));
    const QList<GmailLabel> labels = list.labels.value_or(QList<GmailLabel>());

    // Both maps are built aside and replaced whole at the end: a failed request leaves the last
    // listing in use, and labels gone from Gmail drop out.
    Labels byID;
    QHash<QString, std::optional<QString>> labelIDs;
    // Present but without an id: this is how labelID() tells All Mail from a path that was never
    // listed.
    labelIDs.insert(allMailPath, std::nullopt);
    QList<RemoteFolder> out;
    for (const GmailLabel &label : labels) {
        // Kept before anything is filtered out, so the table also knows labels that get no folder,
        // such as hidden ones.
        byID.insert(label.id, label);
        // A label whose type is absent counts as a user label.
        if (!label.isSystem()) {
            // A hidden label gets no entry in labelIDs either, so its name is an unknown folder to
            // labelID().
            if (label.name.startsWith(gmail::hiddenLabelPrefix))
                continue;
            out.append(folderAt(label.name, MailFolder::Role::custom));
            labelIDs.insert(label.name, label.id);
            continue;
        }
        const auto system = std::find_if(systemLabels.begin(), systemLabels.end(),
                                         [&](const SystemLabel &s) { return label.id == s.id; });
        // System labels outside the table, UNREAD for one, get no folder.
        if (system == systemLabels.end())
            continue;
        out.append(folderAt(QString(system->path), system->role));
        labelIDs.insert(QString(system->path), label.id);
    }
    out.append(RemoteFolder{allMailPath, QStringLiteral("All Mail"), MailFolder::Role::archive, QStringLiteral("/")});
    self->m_labels = std::move(byID);
    self->m_labelIDs = std::move(labelIDs);
    co_return out;
}

QCoro::Task<std::map<QString, FolderCounts>> GmailSession::counts(QStringList folders)
{
    auto self = shared_from_this();
    std::map<QString, FolderCounts> out;
    for (const QString &path : folders) {
        // An unlisted path and All Mail both give nothing here and are skipped, where labelID()
        // would throw for the first. The map is read anew on each turn because folders() may
        // replace it during a request.
        const auto id = self->m_labelIDs.value(path);
        if (!id)
            continue;
        std::optional<GmailLabel> label;
        try {
            label = co_await self->m_client.getOptional<GmailLabel>(QStringLiteral("labels/") + *id);
        } catch (const std::exception &e) {
            // A failure costs only this folder its count. The path is then missing from the
            // result, which means unknown, not zero.
            qCDebug(lcMail).noquote() << "gmail: no count for a folder:" << errorText(e);
        }
        if (!label)
            continue;
        out[path] = FolderCounts{label->messagesTotal.value_or(0), label->messagesUnread.value_or(0), std::nullopt};
    }
    co_return out;
}

std::optional<QString> GmailSession::labelID(const QString &path) const
{
    const auto it = m_labelIDs.constFind(path);
    // Nothing as a result means All Mail, so an unlisted path has to throw: returned as nothing,
    // it would widen a request from one folder to the whole mailbox.
    if (it == m_labelIDs.constEnd())
        throw GmailError::unknownFolder(path);
    return *it;
}

QString GmailSession::labelKey(const QString &path) const { return labelID(path).value_or(allMailKey); }

QCoro::Task<void> GmailSession::close()
{
    auto self = shared_from_this();
    if (self->m_doorbell)
        co_await self->m_doorbell->close();
}

QCoro::Task<void> GmailSession::reset()
{
    auto self = shared_from_this();
    // Only the doorbell is reset; the label maps, page tokens and learned previews stay.
    if (self->m_doorbell)
        co_await self->m_doorbell->reset();
}

// ---- shared listing blocks ----

QCoro::Task<GmailSession::IDPage> GmailSession::listMessageIDs(std::optional<QString> labelID,
                                                               std::optional<QString> query, int limit,
                                                               std::optional<QString> pageToken)
{
    auto self = shared_from_this();
    GmailQuery items{{QStringLiteral("maxResults"), QString::number(pageSize(limit))}};
    // Without a label id the listing is not narrowed to a label, which is how All Mail is listed.
    if (labelID)
        items.append({QStringLiteral("labelIds"), *labelID});
    if (query)
        items.append({QStringLiteral("q"), *query});
    if (pageToken)
        items.append({QStringLiteral("pageToken"), *pageToken});
    const GmailMessageList list = co_await self->m_client.get<GmailMessageList>(QStringLiteral("messages"), items);
    QStringList ids;
    // A page without a "messages" key counts as empty.
    for (const auto &reference : list.messages.value_or(QList<GmailMessageList::Reference>()))
        ids.append(reference.id);
    co_return IDPage{ids, list.nextPageToken};
}

QCoro::Task<QStringList> GmailSession::allMessageIDs(std::optional<QString> labelID, std::optional<QString> query)
{
    auto self = shared_from_this();
    QStringList ids;
    std::optional<QString> token;
    // The first request goes out without a token, and a page without one ends the loop. If a page
    // fails, the error passes on and no partial list is returned.
    do {
        const IDPage page = co_await self->listMessageIDs(labelID, query, 500, token);
        ids += page.first;
        token = page.second;
    } while (token);
    // Mail arriving between two requests can shift the pages, so an id may be listed twice; the
    // first place is kept.
    ids.removeDuplicates();
    co_return ids;
}

// Nothing when the profile's history id is absent or not a number, so callers have to handle a
// mailbox without a starting point.
QCoro::Task<std::optional<quint64>> GmailSession::currentHistoryID()
{
    auto self = shared_from_this();
    const GmailProfile profile = co_await self->m_client.get<GmailProfile>(QStringLiteral("profile"));
    co_return gmail::historyID(profile.historyId);
}

// Unlike counts(), a failed request throws here; only a total missing from the answer reads as 0.
QCoro::Task<qint64> GmailSession::messageTotal(std::optional<QString> labelID)
{
    auto self = shared_from_this();
    if (labelID) {
        const GmailLabel label = co_await self->m_client.get<GmailLabel>(QStringLiteral("labels/") + *labelID);
        co_return label.messagesTotal.value_or(0);
    }
    const GmailProfile profile = co_await self->m_client.get<GmailProfile>(QStringLiteral("profile"));
    co_return profile.messagesTotal.value_or(0);
}

QCoro::Task<QList<GmailMessage>> GmailSession::fetchMessages(QStringList ids, QString format)
{
    GmailQuery query{{QStringLiteral("format"), format}};
    // The parameter is repeated once per header and limits the answer to those named. Code that
    // reads another header from a metadata message needs it added here.
    if (format == QLatin1String("metadata")) {
        for (const char *name : {"From", "To", "Cc", "Bcc", "Reply-To", "Subject", "Date", "Message-ID", "In-Reply-To"})
            query.append({QStringLiteral("metadataHeaders"), QString::fromLatin1(name)});
    }
    return fetchMessages(std::move(ids), std::move(query));
}

QCoro::Task<QList<GmailMessage>> GmailSession::fetchMessages(QStringList ids, GmailQuery query)
{
    auto self = shared_from_this();
    // The lambda is no coroutine itself: it hands copies to the static fetchMessage, so a
    // suspended fetch never refers to the lambda's captures.
    Fetch fetch = [self, query](QString id) { return fetchMessage(self, std::move(id), query); };
    co_return co_await fetchConcurrently(std::move(ids), fetchesInFlight, std::move(fetch));
}

QCoro::Task<std::optional<GmailMessage>> GmailSession::fetchMessage(std::shared_ptr<GmailSession> self, QString id,
                                                                    GmailQuery query)
{
    try {
        co_return co_await self->m_client.get<GmailMessage>(QStringLiteral("messages/") + id, query);
    } catch (const GmailError &e) {
        // Deleted between the listing and this fetch: the others still count.
        if (e.errorCase() != GmailError::Case::status || e.statusCode() != 404)
            throw;
    }
    qCDebug(lcMail) << "gmail: a listed message is gone and is left out";
    co_return std::nullopt;
}

namespace {

// What the workers of one fetch share. They take turns on the event loop and switch only at a
// co_await, so no lock is needed.
struct FetchRun {
    QStringList ids;
    std::function<QCoro::Task<std::optional<GmailMessage>>(QString)> fetch;
    qsizetype next = 0;
    // One slot per id, filled by position, so answers arriving out of order still come out in the
    // order of the ids. A slot stays empty when its message is gone.
    std::vector<std::optional<GmailMessage>> fetched;
    std::exception_ptr error;
};

// Takes the next id while there is one and nothing failed.
QCoro::Task<void> fetchWorker(std::shared_ptr<FetchRun> run)
{
    while (!run->error && run->next < run->ids.size()) {
        // Claimed before the co_await below; were it advanced afterwards, two workers could fetch
        // the same id.
        const qsizetype position = run->next++;
        try {
            std::optional<GmailMessage> message = co_await run->fetch(run->ids.at(position));
            run->fetched[std::size_t(position)] = std::move(message);
        } catch (...) {
            // The first error is kept and later ones are dropped. Nothing leaves the worker as an
            // exception, and the others stop after the request they are in.
            if (!run->error)
                run->error = std::current_exception();
        }
    }
}

} // namespace

QCoro::Task<QList<GmailMessage>> GmailSession::fetchConcurrently(QStringList ids, int limit, Fetch fetch)
{
    if (ids.isEmpty())
        co_return QList<GmailMessage>{};
    auto run = std::make_shared<FetchRun>();
    run->ids = std::move(ids);
    run->fetch = std::move(fetch);
    run->fetched.resize(std::size_t(run->ids.size()));
    std::vector<QCoro::Task<void>> workers;
    // With a limit of 8, 20 ids get 8 workers and 3 ids get 3; a limit of 0 or below still gets
    // one.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 1), run->ids.size());
    // A QCoro task runs at once up to its first suspension, so the requests are already under way
    // together before the first worker is awaited.
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(fetchWorker(run));
    for (auto &worker : workers)
        co_await std::move(worker);
    // Thrown only after every worker has ended, so no request of this run is still going when the
    // caller sees the error.
    if (run->error)
        std::rethrow_exception(run->error);
    QList<GmailMessage> out;
    out.reserve(run->ids.size());
    // The result may be shorter than the ids, so callers must match messages by id, not by
    // position.
    for (auto &slot : run->fetched)
        if (slot)
            out.append(std::move(*slot));
    co_return out;
}

QList<RemoteMessage> GmailSession::remoteMessages(const QList<GmailMessage> &messages, const QString &key,
                                                  std::optional<int> limit)
{
    QList<GmailMessage> ordered = messages;
    // Newest first; messages of the same date keep the order they came in.
    std::stable_sort(ordered.begin(), ordered.end(), [](const GmailMessage &a, const GmailMessage &b) {
        return gmail::messageDate(a) > gmail::messageDate(b);
    });
    // Oldest first, so that newer messages get higher numbers. Those beyond
    // the limit are numbered too: told later, or paged to, they keep numbers
    // below the newer ones.
    QStringList oldestFirst;
    // With A from 10:00, B from 9:00 and C from 8:00, the store is given C, B, A.
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it)
        oldestFirst.append(it->id);
    QHash<QString, quint32> numbers;
    try {
        numbers = m_ids->localIDs(m_accountID, key, oldestFirst);
    } catch (const std::exception &e) {
        // The map then stays empty, so every message is left out below and the listing comes back
        // empty instead of failing.
        qCWarning(lcMail).noquote() << "gmail: the listed messages got no local numbers:" << errorText(e);
    }
    // Cutting at the end drops the oldest. A limit of 0 or below leaves none, and no limit keeps
    // all.
    if (limit && ordered.size() > std::max(*limit, 0))
        ordered.resize(std::max(*limit, 0));

    QList<RemoteMessage> out;
    out.reserve(ordered.size());
    int unnumbered = 0;
    for (const GmailMessage &message : ordered) {
        // Kept under the Gmail id, which needs no local number, so messages left out below are
        // learned too.
        m_learned.insert(message.id, gmail::preview(message));
        const quint32 uid = numbers.value(message.id, 0);
        // A message without a number would collide with every other one.
        if (uid == 0) {
            ++unnumbered;
            continue;
        }
        out.append(gmail::remoteMessage(message, uid, m_labels));
    }
    if (unnumbered > 0)
        qCWarning(lcMail).noquote() << "gmail:" << unnumbered << "listed messages got no local number and are left out";
    return out;
}

// The way back from local numbers to Gmail ids. The key must be the one the numbers were given
// under, since numbers are kept per account and label key.
QHash<MailSession::UID, QString> GmailSession::remoteIDs(const UIDs &uids, const QString &key) const
{
    if (uids.isEmpty())
        return {};
    return m_ids->remoteIDs(m_accountID, key, uids);
}

} // namespace qb
