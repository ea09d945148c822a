/*
 * Answers the SmartStore calls from one MailStore, mostly by passing them to the part that holds
 * the data: the directory, the stored messages, the list state, the searches or the smart inbox.
 * The reader caches nothing, so two calls may see different states if the store changed between
 * them. Work of its own lies in reading the message table by parts, choosing the account to write
 * from, collecting Gmail labels for rules and choices, and ranking sender addresses found in sent
 * mail.
 */
#include "mail/store/StoreSmartReader.h"
#include "mail/settings/StorePreferences.h"

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/ListState.h"
#include "mail/store/Searches.h"
#include "mail/store/SmartInbox.h"

#include <algorithm>

namespace qb {

QList<MailMessage> StoreSmartReader::storedMessages() const { return m_store.storedMessages().all(); }

// Reads by slot, not by message: at most `most` slots are looked at, and empty ones among them add
// nothing, so a part may append fewer messages or none. The result is the slot to go on from, or
// nullopt once the end is reached. With 1200 slots and `most` 500, the calls start at 0, 500 and
// 1000 and return 500, 1000 and nullopt.
std::optional<qsizetype> StoreSmartReader::storedMessagesPart(qsizetype from, qsizetype most, QList<MailMessage> &out) const
{
    const StoredMessages &table = m_store.storedMessages();
    const qsizetype end = std::min<qsizetype>(table.endSlot(), from + most);
    // Only the first part finds `out` empty as a rule, so room for the whole table is made once
    // rather than at each part.
    if (out.isEmpty())
        out.reserve(table.size());
    for (StoredMessages::Slot s = StoredMessages::Slot(from); s < end; ++s)
        if (table.isLive(s))
            out.append(table.at(s));
    return end < table.endSlot() ? std::optional<qsizetype>(end) : std::nullopt;
}

quint64 StoreSmartReader::storedNumbering() const { return m_store.storedMessages().generation(); }

std::optional<MailMessage> StoreSmartReader::message(const QString &id) const { return m_store.message(id); }

QMetaObject::Connection StoreSmartReader::onMessagesChanged(QObject *context, std::function<void()> changed)
{
    // The connection ends by itself when `context` or the signals object is destroyed, so
    // `changed` may use what lives as long as `context`.
    return QObject::connect(&m_store.storeSignals(), &StoreSignals::messagesTickChanged, context, std::move(changed));
}

std::optional<MailFolder> StoreSmartReader::folder(const QString &id) const { return m_store.directory().folder(id); }

QList<MailFolder> StoreSmartReader::folders() const { return m_store.directory().folders(); }

std::optional<MailAccount> StoreSmartReader::account(const QString &id) const { return m_store.directory().account(id); }

QList<MailAccount> StoreSmartReader::accounts() const { return m_store.directory().accounts(); }

QList<MailAccount> StoreSmartReader::activeAccounts() const { return m_store.directory().activeAccounts(); }

std::optional<QSet<QString>> StoreSmartReader::workspaceAccountIDs() const { return m_store.directory().workspaceAccountIDs(); }

std::optional<MailAccount> StoreSmartReader::composeAccount() const
{
    const Mailbox &selected = m_store.listState().selectedMailbox();
    // A selected folder decides alone: if its account is not found the answer is none, without
    // trying the scope. Only a folder the directory no longer knows falls through to the scope.
    if (selected.kind() == Mailbox::Kind::folder)
        if (const auto f = m_store.directory().folder(selected.id()))
            return m_store.directory().account(f->accountID());
    const QList<MailAccount> scoped = m_store.listState().scopedAccounts();
    // With two or more accounts in scope there is no single one to prefer, so the choice is left
    // to the caller.
    if (scoped.size() == 1)
        return scoped.front();
    return std::nullopt;
}

QString StoreSmartReader::folderPath(const MailFolder &folder) const { return m_store.directory().folderPath(folder); }

PreferencesStore *StoreSmartReader::preferences() const { return m_store.preferences(); }

MailLabels *StoreSmartReader::labels() const { return &m_store.labels(); }

QList<MailFolder> StoreSmartReader::gmailLabelFolders() const
{
    QList<MailFolder> labels;
    // Goes through all the accounts, not just the active ones, so the labels come grouped in
    // account order.
    for (const MailAccount &a : m_store.directory().accounts())
        labels.append(m_store.gmailLabels().folders(a.id));
    return labels;
}

SmartRule::Context StoreSmartReader::smartRuleContext() const
{
    // Copies, so that counting may run off the GUI thread.
    QHash<QString, QString> paths;
    for (const MailFolder &f : gmailLabelFolders())
        paths.insert(f.id(), f.path);
    // The time comes from the tuning's clock rather than the system's, so a test that sets its own
    // clock also governs rules that depend on the date.
    return makeSmartRuleContext(&m_store.labels(), paths, m_store.search().smartServerFinds(),
                                m_store.tuning().clock.now());
}

std::optional<SmartFolder> StoreSmartReader::smartFolder(const QString &id) const
{
    return m_store.smartInbox().smartFolder(id);
}

void StoreSmartReader::saveSmartFolder(const SmartFolder &folder) { m_store.smartInbox().saveSmartFolder(folder); }

QList<std::pair<QString, QString>> StoreSmartReader::gmailLabelChoices() const
{
    QList<std::pair<QString, QString>> choices;
    // The first of each pair is the value, the second the text to show: a label with path Work
    // gives gmail:Work beside its folder path. Accounts sharing a label path each add a pair with
    // the same value.
    for (const MailFolder &f : gmailLabelFolders())
        choices.append({QStringLiteral("gmail:") + f.path, m_store.directory().folderPath(f)});
    return choices;
}

void StoreSmartReader::openMessage(const QString &id) { m_store.listState().openMessage(id); }

QCoro::Task<int> StoreSmartReader::searchEverywhere(QString plainText, QString rawText,
                                                    std::optional<QStringList> accountIDs,
                                                    std::function<void(const QStringList &ids)> found)
{
    // An empty raw text becomes an absent query, not an empty one. The parameters are taken by
    // value because a coroutine's reference parameters could dangle after a suspension.
    std::optional<QString> gmailQuery;
    if (!rawText.isEmpty())
        gmailQuery = std::move(rawText);
    const int failures = co_await m_store.search().searchEverywhere(std::move(plainText), std::move(gmailQuery),
                                                           std::move(accountIDs), std::move(found));
    co_return failures;
}

// Ranks the From addresses of the account's stored sent mail that are not the user's own, the most
// used first. Without a sent folder, or with `count` zero or less, the list is empty.
QList<MailAddress> StoreSmartReader::sendAsCandidates(const QString &accountID, int count) const
{
    const auto sent = m_store.directory().roleFolder(MailFolder::Role::sent, accountID);
    if (!sent || count <= 0)
        return {};
    const QSet<QString> own = m_store.directory().ownAddresses();
    struct Seen {
        MailAddress address;
        int uses = 0;
        qsizetype first = 0;
    };
    QHash<QString, Seen> seen;
    const StoredMessages &messages = m_store.storedMessages();
    for (const auto slot : messages.inFolder(sent->id())) {
        const MailAddress &from = messages.at(slot)->from;
        // Addresses are compared in lower case, so spellings that differ only in case count as
        // one; leaving out the user's own relies on ownAddresses() giving lower-cased ones too.
        const QString key = from.email.toLower();
        if (key.isEmpty() || own.contains(key))
            continue;
        auto it = seen.find(key);
        // The first message met with an address supplies the form that is returned, name included.
        // The size before insertion numbers the addresses 0, 1, 2 in the order met.
        if (it == seen.end())
            it = seen.insert(key, Seen{from, 0, seen.size()});
        ++it->uses;
    }
    QList<Seen> ranked = seen.values();
    // QHash gives its values in no fixed order, so ties go by `first`, which is unique and keeps
    // the result steady. Uses of 3, 5 and 3, in the order met, come out as second, first, third.
    std::sort(ranked.begin(), ranked.end(), [](const Seen &a, const Seen &b) {
        return a.uses != b.uses ? a.uses > b.uses : a.first < b.first;
    });
    QList<MailAddress> out;
    for (qsizetype i = 0; i < ranked.size() && i < count; ++i)
        out.append(ranked[i].address);
    return out;
}

} // namespace qb
