// The mail kinds of the application's sync items: accounts and their
// passwords, the account order, labels with their order and assignments,
// pins, snoozes and tracked messages.
#include "sync/AppSyncSource.h"

#include "tracking/MailTracker.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Snoozes.h"
#include "mail/settings/MailPreferences.h"
#include "platform/keychain/SecretStore.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonDocument>

#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <chrono>

namespace qb {

namespace {

using namespace std::chrono_literals;

// Keys name accounts by lower-cased address and not by id, because each device gives an account an
// id of its own. Sending turns ids into addresses and applying turns them back.
const QString accountPrefix = QStringLiteral("account:");
const QString secretPrefix = QStringLiteral("secret:");
const QString accountOrderKey = QStringLiteral("accountOrder");
const QString labelPrefix = QStringLiteral("label:");
const QString labelOrderKey = QStringLiteral("labelOrder");
const QString labelledPrefix = QStringLiteral("labelled:");
const QString pinPrefix = QStringLiteral("pin:");
const QString snoozePrefix = QStringLiteral("snooze:");
const QString trackedPrefix = QStringLiteral("tracked:");
// Used both to leave old records out of the snapshot and to notice when one has become too old;
// the two have to agree.
constexpr double trackedWindowSeconds = 2592000; // 30 days

// Lower-cased address -> local id, the first account of an address keeping it.
QHash<QString, QString> idsByAddress(const QList<MailAccount> &accounts)
{
    QHash<QString, QString> out;
    for (const auto &a : accounts) {
        const QString address = a.address.toLower();
        if (!out.contains(address))
            out.insert(address, a.id);
    }
    return out;
}

// The way back from idsByAddress(), used when local records, which hold account ids, are coded for
// other devices.
QHash<QString, QString> addressesByID(const QList<MailAccount> &accounts)
{
    QHash<QString, QString> out;
    for (const auto &a : accounts)
        if (!out.contains(a.id))
            out.insert(a.id, a.address.toLower());
    return out;
}

// `address` has to be in lower case already, as it is in the keys; only the account's side is
// lowered here.
std::optional<MailAccount> localAccount(const MailStore &mail, const QString &address)
{
    for (const auto &a : mail.directory().accounts())
        if (a.address.toLower() == address)
            return a;
    return std::nullopt;
}

// None both for a key that is not in the map and for an item kept without a value. The apply
// methods read either as a removal.
std::optional<JSONValue> valueOf(const SyncItems &state, const QString &key)
{
    const auto it = state.constFind(key);
    if (it == state.constEnd())
        return std::nullopt;
    return it->v;
}

// The account a received value describes, under this device's id for it.
std::optional<MailAccount> accountFromValue(const JSONValue &value, const QString &id)
{
    if (!value.json().isObject())
        return std::nullopt;
    // Replaces any id in the received value, so that a foreign id cannot get into the local
    // account list.
    QJsonObject o = value.json().toObject();
    o.insert(QStringLiteral("id"), id);
    try {
        return MailAccount::fromJson(o);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Splits "address|rest" at its first bar; none without one.
std::optional<std::pair<QString, QString>> splitRef(const QString &text)
{
    // Only the first bar divides, so a message id may hold bars itself: "ann|m|1" gives "ann" and
    // "m|1".
    const auto bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    return std::pair{text.left(bar), text.mid(bar + 1)};
}

struct BuiltInLabel {
    const char *name;
    MailLabel::Tint tint;
};
// A label that matches one of these in both name and tint is not worth sending; see
// isWorthSending().
constexpr BuiltInLabel builtInLabels[] = {
    {"Work", MailLabel::Tint::blue},         {"Personal", MailLabel::Tint::green},
    {"Newsletters", MailLabel::Tint::purple}, {"Purchases", MailLabel::Tint::orange},
    {"Social", MailLabel::Tint::pink},       {"Promotions", MailLabel::Tint::yellow},
};

} // namespace

double AppSyncSource::now() const
{
    return m_options.now ? m_options.now() : Date::now().secondsSince1970();
}

void AppSyncSource::mailChanged()
{
    // This counter makes mailItems() code its snapshot afresh at the next call. A change to mail
    // state that does not come through here leaves the old snapshot in use.
    ++m_mailCounter;
    ++m_revision;
}

bool AppSyncSource::accountsUnreadable() const
{
    MailPreferences *p = m_options.preferences;
    if (!p || !m_options.mail)
        return false;
    // The list is parsed again only after the preferences counter has moved, as accountsLost()
    // asks this often.
    if (m_accountsCheckedAt == m_prefsCounter)
        return m_accountsUnreadable;
    m_accountsCheckedAt = m_prefsCounter;
    m_accountsUnreadable = [&] {
        const UserDefaults &d = p->defaults();
        const QString key = QStringLiteral("mailAccounts");
        // No list at all is not a damaged one: a device without accounts is fine.
        if (!d.contains(key))
            return false;
        // The key is there but does not hold data, so something was stored that cannot be read as
        // a list.
        const auto bytes = d.data(key);
        if (!bytes)
            return true;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return true;
        // One entry that cannot be read is enough to call the whole list unreadable, since the
        // accounts that do load would then be fewer than those stored.
        for (const auto &e : doc.array()) {
            if (!e.isObject())
                return true;
            try {
                MailAccount::fromJson(e.toObject());
            } catch (const std::exception &) {
                return true;
            }
        }
        return false;
    }();
    return m_accountsUnreadable;
}

namespace {

// Kept in the settings file with the list itself, so that no write of the
// list can reach the disk without it.
const QString accountsLostKey = QStringLiteral("syncAccountsLost");

} // namespace

bool AppSyncSource::accountsLost() const
{
    if (!m_options.preferences || !m_options.mail)
        return false;
    // True while the list cannot be read and also afterwards, as long as the mark is set. Once a
    // new list is written over the damaged one it reads well again, yet the accounts it lost are
    // still missing.
    return accountsUnreadable() || m_options.preferences->defaults().boolStrict(accountsLostKey).value_or(false);
}

void AppSyncSource::markAccountsLost()
{
    // Works only while the damage can still be seen, so it has to be called before a new list is
    // written over the old one.
    if (!m_options.preferences || !m_options.mail || !accountsUnreadable())
        return;
    UserDefaults &d = m_options.preferences->defaults();
    if (!d.boolStrict(accountsLostKey).value_or(false))
        d.set(accountsLostKey, true);
}

QStringList AppSyncSource::lostMailPrefixes() const
{
    if (!accountsLost())
        return {};
    // Everything named by an account: what the lost one had comes back with it.
    return {accountPrefix, secretPrefix, accountOrderKey, labelledPrefix, pinPrefix, snoozePrefix};
}

void AppSyncSource::mailCameBack(const QStringList &prefixes)
{
    // The mark goes only when the accounts themselves are among what came back and the list can be
    // read; other prefixes leave it in place.
    if (!prefixes.contains(accountPrefix) || !m_options.preferences || accountsUnreadable())
        return;
    UserDefaults &d = m_options.preferences->defaults();
    if (!d.contains(accountsLostKey))
        return;
    d.remove(accountsLostKey);
    mailChanged(); // the account order is coded again
}

bool AppSyncSource::secretsPending() const
{
    if (!m_options.mail || !m_options.secrets)
        return false;
    // An account counts as read once it has an entry, even one that says there is no password. A
    // keyring that failed to answer leaves no entry, so the account stays pending.
    for (const auto &a : m_options.mail->directory().accounts())
        if (!m_secretsRead.contains(a.id))
            return true;
    return false;
}

QCoro::Task<void> AppSyncSource::readSecrets()
{
    if (!m_options.mail || !m_options.secrets)
        co_return;
    // One run at a time. A call during a run only asks it for another round, which picks up
    // accounts added since its list was made.
    if (m_readingSecrets) {
        m_readAgain = true;
        co_return;
    }
    // This object may be destroyed while the keyring is being asked. The weak pointer, a local of
    // the coroutine, tells so without touching a member.
    const std::weak_ptr<bool> alive = m_alive;
    SecretStore *secrets = m_options.secrets;
    m_readingSecrets = true;
    do {
        m_readAgain = false;
        // The ids are gathered before the first wait, because the account list may change while
        // the loop below is suspended.
        QStringList due;
        const auto at = ContinuousClock::now();
        for (const auto &a : m_options.mail->directory().accounts()) {
            const auto known = m_secretsRead.constFind(a.id);
            if (known == m_secretsRead.constEnd() || at - known->at >= m_options.secretLife)
                due.append(a.id);
        }
        bool changed = false;
        for (const auto &id : std::as_const(due)) {
            SecretLookup found;
            try {
                found = co_await secrets->lookUp(SecretStore::accountPasswordName(id));
            } catch (const std::exception &) {
                found.keyringError = true;
            }
            // Has to come straight after the wait: everything below uses members.
            if (alive.expired())
                co_return;
            // A keyring that could not answer says nothing about the secret.
            if (found.keyringError)
                continue;
            // Looked up again and not kept from before the wait, as applyMail() may have changed
            // the entry meanwhile. A first reading counts as a change even when there is no
            // password.
            const auto known = m_secretsRead.constFind(id);
            if (known == m_secretsRead.constEnd() || known->value != found.value)
                changed = true;
            m_secretsRead.insert(id, SecretRead{found.value, ContinuousClock::now()});
        }
        // Reported once a round, however many passwords differ, so the snapshot is not coded again
        // for each of them.
        if (changed)
            mailChanged();
    } while (m_readAgain);
    m_readingSecrets = false;
}

bool AppSyncSource::isWorthSending(const QString &key, const JSONValue &value) const
{
    if (!key.startsWith(labelPrefix) || !value.json().isObject())
        return true;
    const QJsonObject o = value.json().toObject();
    const QJsonValue name = o.value(QStringLiteral("name")), tint = o.value(QStringLiteral("tint"));
    if (!name.isString() || !tint.isString())
        return true;
    // A built-in label with its usual tint is held back, while a changed tint makes it worth
    // sending: "Work" in blue is not sent, "Work" in pink is. Case counts, so "work" is sent too.
    for (const auto &b : builtInLabels)
        if (name.toString() == QLatin1String(b.name) && tint.toString() == MailLabel::rawValue(b.tint))
            return false;
    return true;
}

void AppSyncSource::noteTime()
{
    MailStore *mail = m_options.mail;
    if (!mail)
        return;
    // Passwords read more than a minute ago are read again in the background.
    if (m_options.secrets && !m_readingSecrets) {
        const auto at = ContinuousClock::now();
        // An account whose password has not been read yet is stale as well, so this also starts
        // the first reading and repeats one the keyring did not answer.
        const bool stale = std::any_of(mail->directory().accounts().begin(), mail->directory().accounts().end(), [&](const MailAccount &a) {
            const auto known = m_secretsRead.constFind(a.id);
            return known == m_secretsRead.constEnd() || at - known->at >= m_options.secretLife;
        });
        if (stale)
            readSecrets(); // runs by itself
    }
    // Time alone can make the snapshot wrong, without any change to the mail. A message sent at
    // second 1,000,000 leaves the window at second 3,592,000; from then on the snapshot is due
    // again. The test matches the one in mailItems(), which leaves such a record out.
    if (m_oldestTracked && *m_oldestTracked <= now() - trackedWindowSeconds)
        mailChanged();
}

SyncSnapshot AppSyncSource::mailItems()
{
    MailStore *mail = m_options.mail;
    if (!mail)
        return {};
    // Nothing has changed since the last coding, so the kept snapshot is still right.
    if (m_mail.codedAt == m_mailCounter)
        return m_mail.items;

    SyncSnapshot out;
    const QList<MailAccount> accounts = mail->directory().accounts();
    const auto addresses = addressesByID(accounts);

    // Built anew on each coding and swapped in below, so the values of removed accounts do not
    // linger.
    QHash<QString, std::pair<MailAccount, JSONValue>> values;
    QJsonArray order;
    for (const auto &a : accounts) {
        const QString address = a.address.toLower();
        order.append(address);
        const auto known = m_accountValues.constFind(a.id);
        std::optional<JSONValue> value;
        // An account equal to the one coded last time keeps its value, which saves coding it
        // again.
        if (known != m_accountValues.constEnd() && known->first == a) {
            value = known->second;
        } else {
            try {
                QJsonObject o = a.toJson();
                // The id means something on this device only; accountFromValue() puts the
                // receiver's own in its place.
                o.remove(QStringLiteral("id"));
                value = JSONValue::from(o);
            } catch (const std::exception &) {
            }
        }
        // An account that could not be coded has no item of its own, but its address is still in
        // the order.
        if (value) {
            values.insert(a.id, {a, *value});
            out.insert(accountPrefix + address, *value);
        }
        // No item is made for a password that is not yet read, missing or empty, so none of these
        // is sent as an empty password.
        const auto secret = m_secretsRead.constFind(a.id);
        if (secret != m_secretsRead.constEnd() && secret->value && !secret->value->isEmpty())
            out.insert(secretPrefix + address, JSONValue::from(*secret->value));
    }
    m_accountValues = std::move(values);
    // An order without the lost accounts would override the group's.
    if (!accountsLost())
        out.insert(accountOrderKey, JSONValue::from(order));

    MailLabels &labels = mail->labels();
    QJsonArray labelOrder;
    for (const auto &l : labels.labels()) {
        QJsonObject o{{QStringLiteral("name"), l.name}, {QStringLiteral("tint"), MailLabel::rawValue(l.tint)}};
        // The former name lets a receiver rename its label and so keep what hangs on it, where a
        // new key alone would look like a new label.
        if (const auto was = labels.formerName(l.id))
            o.insert(QStringLiteral("was"), *was);
        out.insert(labelPrefix + l.name.toLower(), JSONValue::from(o));
        labelOrder.append(l.name.toLower());
    }
    out.insert(labelOrderKey, JSONValue::from(labelOrder));
    for (const auto &assigned : labels.labelledByName(mail->keywords().keywordlessAccountIDs())) {
        const auto address = addresses.constFind(assigned.accountID);
        // Assignments whose account is not in the list have no address to be sent under and are
        // left out; pins, snoozes and tracked messages below are treated alike.
        if (address == addresses.constEnd())
            continue;
        out.insert(labelledPrefix + *address + QLatin1Char('|') + assigned.messageID,
                   JSONValue::from(QJsonArray::fromStringList(assigned.names)));
    }

    // A pin is kept here as "id|message" and sent as "address|message"; one without a bar cannot
    // be translated and is skipped.
    for (const auto &pin : mail->listState().pins()) {
        const auto ref = splitRef(pin);
        if (!ref)
            continue;
        const auto address = addresses.constFind(ref->first);
        if (address != addresses.constEnd())
            out.insert(pinPrefix + *address + QLatin1Char('|') + ref->second, JSONValue::from(true));
    }

    for (const auto &s : mail->snoozing().records()) {
        const auto address = addresses.constFind(s.accountID);
        if (address == addresses.constEnd())
            continue;
        out.insert(snoozePrefix + *address + QLatin1Char('|') + s.messageID,
                   JSONValue::from(QJsonObject{{QStringLiteral("until"), s.until.secondsSince1970()},
                                               {QStringLiteral("returnPath"), s.returnPath},
                                               {QStringLiteral("subject"), s.subject}}));
    }

    // Found afresh below from the records that are really sent. Left empty when there are none, it
    // keeps noteTime() from asking for new snapshots.
    m_oldestTracked.reset();
    if (MailTracker *tracker = m_options.tracker) {
        const double cutoff = now() - trackedWindowSeconds;
        for (const auto &t : tracker->tracked()) {
            const double sent = t.sentAt.secondsSince1970();
            const auto address = addresses.constFind(t.accountID);
            // A record sent exactly at the cutoff is already too old.
            if (sent <= cutoff || address == addresses.constEnd())
                continue;
            try {
                QJsonObject o = t.toJson();
                o.remove(QStringLiteral("accountID"));
                // Unlike pins and snoozes, a tracked message is keyed by its own id, so the
                // address has to travel inside the value.
                out.insert(trackedPrefix + t.id,
                           JSONValue::from(QJsonObject{{QStringLiteral("tracked"), o}, {QStringLiteral("address"), *address}}));
                // Comes after the coding, so a record that could not be coded does not set the
                // time of the next snapshot.
                m_oldestTracked = std::min(m_oldestTracked.value_or(sent), sent);
            } catch (const std::exception &) {
            }
        }
    }

    m_mail.items = out;
    // Ties the snapshot to the counter's present value; the next mailChanged() makes it out of
    // date.
    m_mail.codedAt = m_mailCounter;
    return out;
}

// `keys` says what to look at and `state` holds the whole map. A key that has no value there
// stands for something removed. Accounts come first, because the other kinds can be applied only
// to accounts this device has.
QCoro::Task<void> AppSyncSource::applyMail(const QSet<QString> &keys, const SyncItems &state)
{
    MailStore *mail = m_options.mail;
    if (!mail)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    QPointer<MailStore> store(mail);
    // Both this object and the store may go away during a wait, so this is asked after each one,
    // before either is used again.
    auto gone = [&] { return alive.expired() || !store; };
    auto keysWith = [&](const QString &prefix) {
        QStringList out;
        for (const auto &k : keys)
            if (k.startsWith(prefix))
                out.append(k);
        // A set has no fixed order; sorting makes each run apply the same keys in the same order.
        std::sort(out.begin(), out.end());
        return out;
    };

    // Accounts: updated, added with their password, or removed.
    QList<MailAccount> added;
    for (const auto &key : keysWith(accountPrefix)) {
        const QString address = key.mid(accountPrefix.size());
        const auto local = localAccount(*mail, address);
        const auto value = valueOf(state, key);
        // The account keeps its local id, so what is stored under that id here stays with it.
        if (value && local) {
            if (auto account = accountFromValue(*value, local->id)) {
                try {
                    co_await mail->accountChanges().applySyncedAccount(*account);
                } catch (const std::exception &) {
                    // Its sign-in failing shows as the account's status.
                }
            }
        } else if (value) {
            const auto secret = valueOf(state, secretPrefix + address);
            // Adding the account without a password would leave it unable to sign in, so nothing
            // is done for it in this round.
            if (!secret || !secret->json().isString() || secret->json().toString().isEmpty())
                continue; // waits for its password
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            if (auto account = accountFromValue(*value, id)) {
                QList<store::TransferItem> item;
                item.append(store::TransferItem{*account, secret->json().toString()});
                QList<MailAccount> taken;
                try {
                    taken = co_await mail->accountChanges().addSyncedAccount(std::move(item));
                } catch (const std::exception &) {
                    // The keyring refused its password: offered again next round.
                }
                if (gone())
                    co_return;
                // The password is known from the item, so it is noted as read: secretsPending()
                // does not wait for it and the next snapshot can include it.
                for (const auto &a : taken)
                    m_secretsRead.insert(a.id, SecretRead{secret->json().toString(), ContinuousClock::now()});
                added += taken;
            }
        } else if (local) {
            try {
                co_await mail->accountChanges().removeAccount(local->id);
            } catch (const std::exception &) {
            }
            if (gone())
                co_return;
            m_secretsRead.remove(local->id);
        }
        if (gone())
            co_return;
    }

    // Passwords of accounts this device has.
    for (const auto &key : keysWith(secretPrefix)) {
        // A missing or empty password is skipped and never wipes the one stored here; removing the
        // account is the way a password goes.
        const auto value = valueOf(state, key);
        if (!value || !value->json().isString() || value->json().toString().isEmpty())
            continue;
        const auto local = localAccount(*mail, key.mid(secretPrefix.size()));
        // Accounts added above were given this password with the account, so it is not saved a
        // second time.
        if (!local || std::any_of(added.begin(), added.end(), [&](const MailAccount &a) { return a.id == local->id; }))
            continue;
        const QString secret = value->json().toString();
        bool saved = true;
        try {
            co_await mail->accountChanges().savePassword(secret, local->id);
        } catch (const std::exception &) {
            saved = false; // the keyring refused: offered again next round
        }
        if (gone())
            co_return;
        // Noted only after the keyring took it, so that the record does not claim a password this
        // device has not stored.
        if (saved)
            m_secretsRead.insert(local->id, SecretRead{secret, ContinuousClock::now()});
    }

    // Runs after the accounts are settled and without further waits, so messages of an account
    // added just now already find its id.
    applyMailKinds(keys, state, !added.isEmpty());
    mailChanged();
}

void AppSyncSource::applyMailKinds(const QSet<QString> &keys, const SyncItems &state, bool accountsAdded)
{
    MailStore *mail = m_options.mail;
    auto keysWith = [&](const QString &prefix) {
        QStringList out;
        for (const auto &k : keys)
            if (k.startsWith(prefix))
                out.append(k);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The order is also applied when accounts were added, even if its own key did not change: it
    // may have named them before they existed here.
    if (keys.contains(accountOrderKey) || accountsAdded) {
        if (const auto value = valueOf(state, accountOrderKey))
            if (const auto addresses = value->strings()) {
                const auto ids = idsByAddress(mail->directory().accounts());
                QStringList order;
                // Addresses that this device has no account for are left out, and the rest keep
                // their order among themselves.
                for (const auto &a : *addresses)
                    if (const auto it = ids.constFind(a); it != ids.constEnd())
                        order.append(*it);
                mail->accountChanges().setAccountOrder(order);
            }
    }

    // Labels: additions and renames first, then removals, then the order.
    MailLabels &labels = mail->labels();
    const QStringList labelKeys = keysWith(labelPrefix);
    for (const auto &key : labelKeys) {
        const auto value = valueOf(state, key);
        if (!value || !value->json().isObject())
            continue;
        const QJsonObject o = value->json().toObject();
        const QJsonValue name = o.value(QStringLiteral("name")), tint = o.value(QStringLiteral("tint")),
                         was = o.value(QStringLiteral("was"));
        // A value that cannot be read is passed over, and so is an unknown tint. Neither counts as
        // a removal, since the loop that deletes goes by missing values only.
        if (!name.isString() || !tint.isString())
            continue;
        const auto t = MailLabel::tintFromRawValue(tint.toString());
        if (!t)
            continue;
        labels.findOrAddLabel(name.toString(), *t, was.isString() ? std::optional<QString>(was.toString()) : std::nullopt);
    }
    // A rename arrives as a new key whose value names the old label, together with the old key
    // without a value. Deleting first would take the label away before the rename could find it.
    for (const auto &key : labelKeys)
        if (!valueOf(state, key))
            labels.deleteLabelNamed(key.mid(labelPrefix.size()));
    // The short prefix is meant broadly: it matches "label:", "labelOrder" and "labelled:" keys,
    // so the order is applied again after a change to any of these.
    if (std::any_of(keys.begin(), keys.end(), [](const QString &k) { return k.startsWith(QLatin1String("label")); }))
        if (const auto value = valueOf(state, labelOrderKey))
            if (const auto names = value->strings())
                labels.applyOrder(*names);

    const QStringList labelledKeys = keysWith(labelledPrefix);
    if (!labelledKeys.isEmpty()) {
        const auto ids = idsByAddress(mail->directory().accounts());
        // Gathered for all messages first and handed over in one call, keyed "id|message" as the
        // store names them.
        std::map<QString, QStringList> assigned;
        for (const auto &key : labelledKeys) {
            const auto ref = splitRef(key.mid(labelledPrefix.size()));
            if (!ref || ref->second.isEmpty())
                continue;
            const auto id = ids.constFind(ref->first);
            if (id == ids.constEnd())
                continue;
            const auto value = valueOf(state, key);
            // An empty list stands for a message without labels. It comes from a removed item and
            // also from a value that is not a list of strings.
            assigned[*id + QLatin1Char('|') + ref->second] =
                value ? value->strings().value_or(QStringList()) : QStringList();
        }
        labels.applySynced(assigned);
    }

    // Pins: all of them again, from the whole map, oldest first.
    if (!keysWith(pinPrefix).isEmpty()) {
        QList<std::pair<QString, SyncItem>> pins;
        // Relies on the map being sorted by key: the pins lie side by side, from the first key not
        // below the prefix to the first that no longer begins with it.
        for (auto it = state.lowerBound(pinPrefix); it != state.end() && it.key().startsWith(pinPrefix); ++it)
            if (it->v && it->v->json().isBool() && it->v->json().toBool())
                pins.append({it.key(), *it});
        // The order comes from the items' times, as the keys carry none. Pins with equal times
        // stay in key order, so the same map gives the same list each time.
        std::stable_sort(pins.begin(), pins.end(), [](const auto &a, const auto &b) { return a.second.t < b.second.t; });
        const auto ids = idsByAddress(mail->directory().accounts());
        QStringList local;
        for (const auto &[key, item] : pins) {
            const auto ref = splitRef(key.mid(pinPrefix.size()));
            if (!ref)
                continue;
            if (const auto id = ids.constFind(ref->first); id != ids.constEnd())
                local.append(*id + QLatin1Char('|') + ref->second);
        }
        // Saved only when the list differs, order included, so receiving what is already here
        // writes nothing.
        if (local != mail->listState().pins())
            mail->marks().savePins(local);
    }

    const QStringList snoozeKeys = keysWith(snoozePrefix);
    if (!snoozeKeys.isEmpty()) {
        const auto ids = idsByAddress(mail->directory().accounts());
        QList<Snooze> received;
        QStringList removed;
        for (const auto &key : snoozeKeys) {
            const auto ref = splitRef(key.mid(snoozePrefix.size()));
            if (!ref)
                continue;
            const auto id = ids.constFind(ref->first);
            if (id == ids.constEnd())
                continue;
            const auto value = valueOf(state, key);
            // Only a missing value ends the snooze. One that is there but cannot be read is
            // skipped further down and leaves the local snooze alone.
            if (!value) {
                removed.append(*id + QLatin1Char('|') + ref->second);
                continue;
            }
            const QJsonObject o = value->json().toObject();
            const QJsonValue until = o.value(QStringLiteral("until")), path = o.value(QStringLiteral("returnPath")),
                             subject = o.value(QStringLiteral("subject"));
            // The time and the return path are required, and the time must be a finite number to
            // make a date. A missing subject is taken as empty.
            if (!until.isDouble() || !std::isfinite(until.toDouble()) || !path.isString())
                continue;
            received.append(Snooze{*id, ref->second, Date::fromSecondsSince1970(until.toDouble()), path.toString(),
                                   subject.isString() ? subject.toString() : QString()});
        }
        // Arrivals and removals go in one call, and none is made if every key was skipped.
        if (!received.isEmpty() || !removed.isEmpty())
            mail->snoozing().save(received, removed);
    }

    if (MailTracker *tracker = m_options.tracker) {
        const auto ids = idsByAddress(mail->directory().accounts());
        QList<MailTracker::Tracked> received;
        for (const auto &key : keysWith(trackedPrefix)) {
            const auto value = valueOf(state, key);
            // A missing value does not delete the local record: records drop out of a snapshot
            // merely by growing too old, so their absence says nothing about a removal.
            if (!value)
                continue;
            const QJsonObject o = value->json().toObject();
            const QJsonValue tracked = o.value(QStringLiteral("tracked")), address = o.value(QStringLiteral("address"));
            if (!tracked.isObject() || !address.isString())
                continue;
            // The address is compared as it came; mailItems() has put it in lower case, like the
            // keys of this table.
            const auto id = ids.constFind(address.toString());
            if (id == ids.constEnd())
                continue;
            QJsonObject record = tracked.toObject();
            // Puts back, with this device's id, the field that mailItems() took out before
            // sending.
            record.insert(QStringLiteral("accountID"), *id);
            try {
                received.append(MailTracker::Tracked::fromJson(record));
            } catch (const std::exception &) {
            }
        }
        if (!received.isEmpty())
            tracker->addSynced(received);
    }
}

} // namespace qb
