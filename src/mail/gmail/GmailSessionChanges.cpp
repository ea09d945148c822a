// Changes of existing messages, all label changes or deletions in batches of
// at most 1000 ids, and labels created, renamed and deleted as folders.

#include "mail/gmail/GmailSession.h"

#include "mail/model/LabelKeyword.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

// Gmail's system labels have fixed ids equal to these names, so they can be sent as label ids
// without looking them up in m_labels.
const QString kUnread = QStringLiteral("UNREAD");
const QString kStarred = QStringLiteral("STARRED");
const QString kSent = QStringLiteral("SENT");
const QString kDraft = QStringLiteral("DRAFT");
const QString kTrash = QStringLiteral("TRASH");

// With size 1000, 2500 ids give lists of 1000, 1000 and 500, as mid() stops at the end. An empty
// input gives no list, so the callers' loops send nothing. The size must be positive, or the loop
// would not advance.
QList<QStringList> chunks(const QStringList &ids, qsizetype size)
{
    QList<QStringList> out;
    for (qsizetype i = 0; i < ids.size(); i += size)
        out.append(ids.mid(i, size));
    return out;
}

// labelIDNamed() answers with an empty string for a label that does not exist. Such entries are
// dropped here so that they never reach a request as a label id.
QStringList withoutEmpty(QStringList list)
{
    list.removeAll(QString());
    return list;
}

} // namespace

QCoro::Task<void> GmailSession::batchModify(QStringList ids, QStringList add, QStringList remove)
{
    auto self = shared_from_this();
    // A change that adds and removes nothing ends here without a request. setKeywords() and move()
    // can both arrive with two empty lists and count on this.
    if (ids.isEmpty() || (add.isEmpty() && remove.isEmpty()))
        co_return;
    // The batches go out one after another, each awaited. If one fails, the exception ends the
    // loop and the earlier batches stay changed, so the whole is not atomic.
    for (const QStringList &chunk : chunks(ids, largestBatch)) {
        QJsonObject body{{QStringLiteral("ids"), QJsonArray::fromStringList(chunk)}};
        if (!add.isEmpty())
            body.insert(QStringLiteral("addLabelIds"), QJsonArray::fromStringList(add));
        if (!remove.isEmpty())
            body.insert(QStringLiteral("removeLabelIds"), QJsonArray::fromStringList(remove));
        co_await self->m_client.send(QByteArrayLiteral("POST"), QStringLiteral("messages/batchModify"), body);
    }
}

// Gmail's batchDelete removes messages for good and does not pass through Trash. An empty list
// sends nothing, since chunks() then yields no batch. As in batchModify(), batches before a failed
// one stay done.
QCoro::Task<void> GmailSession::batchDelete(QStringList ids)
{
    auto self = shared_from_this();
    for (const QStringList &chunk : chunks(ids, largestBatch)) {
        const QJsonObject body{{QStringLiteral("ids"), QJsonArray::fromStringList(chunk)}};
        co_await self->m_client.send(QByteArrayLiteral("POST"), QStringLiteral("messages/batchDelete"), body);
    }
}

QCoro::Task<void> GmailSession::changeLabels(UIDs uids, QString folder, QStringList add, QStringList remove)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    // values() comes in no particular order, which does not matter here: every message gets the
    // same change.
    const QStringList ids = self->remoteIDs(uids, key).values();
    co_await self->batchModify(ids, withoutEmpty(add), withoutEmpty(remove));
}

QCoro::Task<void> GmailSession::setSeen(bool seen, UIDs uids, QString folder)
{
    // Gmail marks the unread state, not the read one, so the direction is reversed: setSeen(true)
    // removes UNREAD and setSeen(false) adds it.
    const QStringList unread{kUnread};
    return changeLabels(std::move(uids), std::move(folder), seen ? QStringList() : unread, seen ? unread : QStringList());
}

QCoro::Task<void> GmailSession::setFlagged(bool flagged, UIDs uids, QString folder)
{
    // Here label and flag point the same way: flagging adds STARRED, unflagging removes it.
    const QStringList starred{kStarred};
    return changeLabels(std::move(uids), std::move(folder), flagged ? starred : QStringList(),
                        flagged ? QStringList() : starred);
}

QCoro::Task<QString> GmailSession::labelIDNamed(QString name, bool create)
{
    auto self = shared_from_this();
    // Searched in the labels already held by the session, without a request. Letter case is
    // ignored because Gmail would refuse a second label that differs only in case.
    for (const GmailLabel &label : std::as_const(self->m_labels))
        if (label.name.compare(name, Qt::CaseInsensitive) == 0)
            co_return QString(label.id);
    // An empty string, not an error, tells that there is no such label. To remove a label that
    // does not exist is thus harmless: changeLabels() filters the empty id out.
    if (!create)
        co_return QString();
    co_return co_await self->createLabel(name, false);
}

QCoro::Task<QString> GmailSession::createLabel(QString name, bool shown)
{
    auto self = shared_from_this();
    // A label made for a keyword passes shown = false and is hidden both in Gmail's label list and
    // on its messages; one made as a folder is visible in both.
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("labelListVisibility"), shown ? QStringLiteral("labelShow") : QStringLiteral("labelHide")},
                           {QStringLiteral("messageListVisibility"), shown ? QStringLiteral("show") : QStringLiteral("hide")}};
    const std::optional<QJsonObject> payload = body;
    // The lookup that can tell, after a failed request, whether the label was made after all. Its
    // answer is decoded as a GmailLabel like a normal one.
    GmailExisting existing = self->labelNamed(name);
    const GmailQuery noQuery;
    const GmailLabel label = co_await self->m_client.request<GmailLabel>(
        QByteArrayLiteral("POST"), QStringLiteral("labels"), noQuery, payload, std::move(existing));
    // Remembered at once, so the next labelIDNamed() for this name finds it and does not create it
    // a second time.
    self->m_labels.insert(label.id, label);
    co_return label.id;
}

GmailExisting GmailSession::labelNamed(QString name)
{
    return [self = shared_from_this(), name] { return findLabel(self, name); };
}

// Looks the label up by id, not by name: the id stays the same through a rename, so the name found
// under it shows whether the change took effect.
GmailExisting GmailSession::labelRenamed(QString labelID, QString name)
{
    return [self = shared_from_this(), labelID, name] { return findRenamed(self, labelID, name); };
}

GmailExisting GmailSession::labelGone(QString labelID)
{
    return [self = shared_from_this(), labelID] { return findGone(self, labelID); };
}

QCoro::Task<std::optional<QByteArray>> GmailSession::findLabel(std::shared_ptr<GmailSession> self, QString name)
{
    const GmailLabelList list = co_await self->m_client.get<GmailLabelList>(QStringLiteral("labels"));
    // Gmail keeps label names unique regardless of letter case.
    for (const GmailLabel &label : list.labels.value_or(QList<GmailLabel>())) {
        if (label.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        qCInfo(lcMail) << "gmail: a label Google made despite a server error is kept, not made again";
        // Rebuilt as a single label object, because the caller expects the answer of a create
        // request and not an entry of a list.
        QJsonObject found{{QStringLiteral("id"), label.id}, {QStringLiteral("name"), label.name}};
        if (label.type)
            found.insert(QStringLiteral("type"), *label.type);
        co_return QJsonDocument(found).toJson(QJsonDocument::Compact);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> GmailSession::findRenamed(std::shared_ptr<GmailSession> self, QString labelID,
                                                                 QString name)
{
    const QByteArray answer = co_await self->m_client.send(QByteArrayLiteral("GET"), QStringLiteral("labels/") + labelID);
    const GmailLabel label = GmailClient::decoded<GmailLabel>(answer);
    // Compared with letter case, unlike findLabel(): renaming "work" to "Work" is a real change,
    // and ignoring case would report it as done while the old name still stands.
    if (label.name != name)
        co_return std::nullopt;
    co_return answer;
}

// Here the failure is the proof: a 404 for the label means the deletion went through. Any other
// error says nothing about the label and is passed on.
QCoro::Task<std::optional<QByteArray>> GmailSession::findGone(std::shared_ptr<GmailSession> self, QString labelID)
{
    bool gone = false;
    try {
        const QByteArray label = co_await self->m_client.send(QByteArrayLiteral("GET"), QStringLiteral("labels/") + labelID);
        Q_UNUSED(label);
    } catch (const GmailError &e) {
        if (e.errorCase() != GmailError::Case::status || e.statusCode() != 404)
            throw;
        gone = true;
    }
    if (!gone)
        co_return std::nullopt;
    // An empty array inside a filled optional: its presence means "done", and deleteFolder() reads
    // no content from it. An empty optional above means the label is still there.
    co_return QByteArray();
}

QCoro::Task<void> GmailSession::setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (keywords.empty() || uids.isEmpty())
        co_return;
    QStringList labelIDs;
    for (const QString &keyword : keywords) {
        // Keywords that stand for no label are skipped. If none is left, the change below has
        // nothing to add or remove and ends in batchModify() without a request.
        const std::optional<QString> name = labelNameFromKeyword(keyword);
        if (!name)
            continue;
        // Labels are created only when adding. When removing, an unknown one yields an empty id
        // that changeLabels() drops.
        labelIDs.append(co_await self->labelIDNamed(QString(gmail::hiddenLabelPrefix) + *name, add));
    }
    const QStringList none;
    co_await self->changeLabels(uids, folder, add ? labelIDs : none, add ? none : labelIDs);
}

QCoro::Task<void> GmailSession::setGmailLabel(QString label, bool add, UIDs uids, QStringList, QString folder)
{
    auto self = shared_from_this();
    // Two cases end in the same error: a path that is not known, and a known folder that has no
    // label id, which could be neither added nor removed.
    const auto it = self->m_labelIDs.constFind(label);
    if (it == self->m_labelIDs.constEnd() || !*it)
        throw GmailError::unknownFolder(label);
    const QStringList id{**it};
    const QStringList none;
    co_await self->changeLabels(uids, folder, add ? id : none, add ? none : id);
}

QCoro::Task<void> GmailSession::move(UIDs uids, QString from, QString to)
{
    auto self = shared_from_this();
    // Either side may have no label, as All Mail has none. Moving from Inbox to All Mail adds
    // nothing and removes INBOX, which is how Gmail archives; moving out of All Mail removes
    // nothing.
    const std::optional<QString> source = self->labelID(from);
    const std::optional<QString> target = self->labelID(to);
    // Gmail gives and takes SENT and DRAFT itself and refuses them in a
    // change: a sent message stays in Sent Mail wherever else it goes, a
    // draft thrown away goes to Trash still a draft, and either comes back
    // by losing only the label it went to.
    const bool ownTarget = target == kSent || target == kDraft;
    // From Trash to Sent Mail this gives add = [] and remove = [TRASH]: the message shows up in
    // Sent Mail again because it never lost SENT.
    QStringList add;
    QStringList remove;
    if (target && !ownTarget)
        add.append(*target);
    if (source && *source != kSent && *source != kDraft)
        remove.append(*source);
    // Must come before the change. SENT and DRAFT cannot be added, so a message lacking the label
    // would lose its source label and not arrive in the target; the exception leaves it where it
    // was.
    if (ownTarget)
        co_await self->requireLabel(self->remoteIDs(uids, self->labelKey(from)).values(), *target, source, to);
    co_await self->changeLabels(uids, from, add, remove);
}

QCoro::Task<void> GmailSession::requireLabel(QStringList messageIDs, QString label, std::optional<QString> alongside,
                                             QString folder)
{
    auto self = shared_from_this();
    if (messageIDs.isEmpty())
        co_return;
    // One listing of the messages under both labels checks many at once: a
    // get costs five quota units, and the Undo of deleting 2,000 sent
    // messages would spend 10,000, past a minute's quota. Only those the
    // listing lacks are got, to tell one without the label from one gone.
    if (messageIDs.size() > 1) {
        // Starts with all ids and shrinks as the listing names them; what remains at the end has
        // not been shown to carry the label.
        QSet<QString> unseen(messageIDs.begin(), messageIDs.end());
        std::optional<QString> token;
        do {
            GmailQuery items{{QStringLiteral("maxResults"), QStringLiteral("500")}, {QStringLiteral("labelIds"), label}};
            // Repeated labelIds are combined with "and", so the listing holds only messages under
            // both labels. That keeps it short when the source is a small folder such as Trash.
            if (alongside && *alongside != label)
                items.append({QStringLiteral("labelIds"), *alongside});
            if (token)
                items.append({QStringLiteral("pageToken"), *token});
            const GmailMessageList list = co_await self->m_client.get<GmailMessageList>(QStringLiteral("messages"), items);
            for (const auto &reference : list.messages.value_or(QList<GmailMessageList::Reference>()))
                unseen.remove(reference.id);
            // Paging stops early once every id has been seen. At 500 a page, 2,000 messages under
            // both labels need at least 4 listings instead of 2,000 gets.
            token = list.nextPageToken;
        } while (token && !unseen.isEmpty());
        messageIDs = QStringList(unseen.begin(), unseen.end());
        if (messageIDs.isEmpty())
            co_return;
    }
    const QList<GmailMessage> messages = co_await self->fetchMessages(messageIDs, QStringLiteral("minimal"));
    // Only a message that was returned and lacks the label raises the error. One that
    // fetchMessages() does not return is passed over.
    for (const GmailMessage &m : messages)
        if (!m.hasLabel(label))
            throw GmailError::keptByGmail(folder.section(QLatin1Char('/'), -1));   // "Sent Mail", not "[Gmail]/Sent Mail"
}

QCoro::Task<void> GmailSession::deletePermanently(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    // The folder serves only to translate the UIDs. The messages themselves are deleted, so they
    // vanish from every other label too.
    co_await self->batchDelete(self->remoteIDs(uids, key).values());
}

QCoro::Task<void> GmailSession::markAllSeen(QString folder)
{
    auto self = shared_from_this();
    const std::optional<QString> id = self->labelID(folder);
    // Every page first, then the changes: changing while paging would move
    // messages out of the pages still to come.
    const QStringList ids = co_await self->allMessageIDs(id, QStringLiteral("is:unread"));
    const QStringList none;
    const QStringList unread{kUnread};
    co_await self->batchModify(ids, none, unread);
}

QCoro::Task<void> GmailSession::deleteAll(QString folder)
{
    auto self = shared_from_this();
    // Stays empty for a folder without a label. An empty optional equals neither of the two names
    // below, so such a folder is refused as well.
    const std::optional<QString> id = self->labelID(folder);
    // All Mail has no label to list by, and a user label's messages may be
    // filed elsewhere too: only what is already thrown away goes for good.
    if (id != QLatin1String("TRASH") && id != QLatin1String("SPAM"))
        throw GmailError::cannotEmpty(folder);
    // All ids are collected before the first deletion, so paging is not disturbed by messages
    // disappearing.
    const QStringList ids = co_await self->allMessageIDs(id, std::nullopt);
    co_await self->batchDelete(ids);
}

// ---- labels as folders ----

QCoro::Task<void> GmailSession::createFolder(QString path)
{
    auto self = shared_from_this();
    co_await self->createLabel(path, true);
}

QCoro::Task<void> GmailSession::renameFolder(QString path, QString newPath)
{
    auto self = shared_from_this();
    // value() gives an empty optional for an unknown path, so that case and a folder without a
    // label share one test.
    const std::optional<QString> id = self->m_labelIDs.value(path);
    if (!id)
        throw GmailError::unknownFolder(path);
    const QJsonObject body{{QStringLiteral("name"), newPath}};
    const std::optional<QJsonObject> payload = body;
    GmailExisting existing = self->labelRenamed(*id, newPath);
    const GmailQuery noQuery;
    const GmailLabel label = co_await self->m_client.request<GmailLabel>(
        QByteArrayLiteral("PATCH"), QStringLiteral("labels/") + *id, noQuery, payload, std::move(existing));
    // The id does not change with the name, so this replaces the old entry. It runs only after
    // Gmail has answered; a failed rename leaves the held label as it was.
    self->m_labels.insert(label.id, label);
}

QCoro::Task<void> GmailSession::deleteFolder(QString path)
{
    auto self = shared_from_this();
    const std::optional<QString> id = self->m_labelIDs.value(path);
    if (!id)
        throw GmailError::unknownFolder(path);
    const std::optional<QJsonObject> noBody;
    // Without this lookup, a deletion that succeeded behind a server error would look failed, and
    // a repeated one would meet a 404.
    GmailExisting existing = self->labelGone(*id);
    const GmailQuery noQuery;
    co_await self->m_client.send(QByteArrayLiteral("DELETE"), QStringLiteral("labels/") + *id, noQuery, noBody,
                                 std::move(existing));
    // Forgotten only once the deletion is confirmed. Deleting a label in Gmail does not delete its
    // messages; they merely lose it.
    self->m_labels.remove(*id);
}

} // namespace qb
