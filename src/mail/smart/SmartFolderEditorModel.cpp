/*
 * Holds a working copy of one smart folder while the user edits it, and shows how many stored
 * messages it would match. The setters change the copy and go through edited(), which restarts a
 * short delay; when it runs out, startCount() counts on a worker with the same countAll() that the
 * sidebar's counts use. Changed messages in the store restart the same delay. One count runs at a
 * time, and a request made meanwhile leads to another after it. The store gets the folder only in
 * save(); cancel() just closes.
 */
#include "mail/smart/SmartFolderEditorModel.h"

#include "mail/model/Localized.h"
#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"
#include "mail/smart/SmartFolderCounts.h"
#include "mail/smart/SmartStore.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"

#include <QtConcurrent/QtConcurrentRun>

namespace qb {

SmartFolderEditorModel::SmartFolderEditorModel(SmartStore &store, SmartFolder folder, std::function<void()> close,
                                               QObject *parent)
    : QObject(parent), m_store(store), m_folder(std::move(folder)), m_close(std::move(close))
{
    // Each edit starts the delay anew, so a burst leads to one count: five letters typed 100 ms
    // apart are counted once, 150 ms after the last.
    m_countDelay.setSingleShot(true);
    m_countDelay.setInterval(std::chrono::milliseconds(150));
    connect(&m_countDelay, &QTimer::timeout, this, &SmartFolderEditorModel::startCount);
    m_messagesChanged = m_store.onMessagesChanged(this, [this] { m_countDelay.start(); });
    startCount();
}

SmartFolderEditorModel::~SmartFolderEditorModel() { disconnect(m_messagesChanged); }

QString SmartFolderEditorModel::title() const
{
    // Whether the folder is new is asked of the store by id, so the title follows what is saved at
    // that moment.
    if (m_store.smartFolder(m_folder.id))
        return localized("Edit Smart Folder");
    return localized("New Smart Folder");
}

// The pointer leads into the rule list and is good only until rules are added or removed. Null if
// no rule has the id.
SmartRule *SmartFolderEditorModel::rule(const QString &id)
{
    for (SmartRule &r : m_folder.rules)
        if (r.id == id)
            return &r;
    return nullptr;
}

const SmartRule *SmartFolderEditorModel::rule(const QString &id) const
{
    return const_cast<SmartFolderEditorModel *>(this)->rule(id);
}

void SmartFolderEditorModel::edited()
{
    emit folderChanged();
    m_countDelay.start();
}

void SmartFolderEditorModel::setName(const QString &name)
{
    // An unchanged value ends here, as in the other setters, so a view that writes back what it
    // was just told sets off no further signal.
    if (name == m_folder.name)
        return;
    m_folder.name = name;
    emit folderChanged(); // the name plays no part in the count
}

void SmartFolderEditorModel::setMatchesAll(bool all)
{
    if (all == m_folder.matchesAll)
        return;
    m_folder.matchesAll = all;
    edited();
}

void SmartFolderEditorModel::addRule()
{
    m_folder.rules.append(SmartRule{SmartFolder::newID(), SmartRule::Field::from, false, QString()});
    edited();
}

void SmartFolderEditorModel::removeRule(const QString &ruleID)
{
    if (m_folder.rules.removeIf([&](const SmartRule &r) { return r.id == ruleID; }) > 0)
        edited();
}

void SmartFolderEditorModel::setRuleField(const QString &ruleID, SmartRule::Field field)
{
    SmartRule *r = rule(ruleID);
    if (!r || r->field == field)
        return;
    r->field = field;
    // What a value means depends on the field, so the old one is not carried over. A date rule
    // starts with 7 days, the number ruleDays() also falls back to.
    r->value = field == SmartRule::Field::received ? QStringLiteral("7") : QString();
    edited();
}

void SmartFolderEditorModel::setRuleNegated(const QString &ruleID, bool negated)
{
    SmartRule *r = rule(ruleID);
    if (!r || r->isNegated == negated)
        return;
    r->isNegated = negated;
    edited();
}

void SmartFolderEditorModel::setRuleValue(const QString &ruleID, const QString &value)
{
    SmartRule *r = rule(ruleID);
    if (!r || r->value == value)
        return;
    r->value = value;
    edited();
}

qint64 SmartFolderEditorModel::ruleDays(const QString &ruleID) const
{
    const SmartRule *r = rule(ruleID);
    // An unknown rule and a value that cannot be read as days both give 7.
    return r ? SmartRule::readDays(r->value).value_or(7) : 7;
}

void SmartFolderEditorModel::setRuleDays(const QString &ruleID, qint64 days)
{
    // The days are stored as text like any other value, and setRuleValue() takes care of the
    // signal and of an unknown id.
    setRuleValue(ruleID, QString::number(std::clamp(days, minDays, maxDays)));
}

QString SmartFolderEditorModel::daysText(qint64 days)
{
    if (days == 1)
        return localized("1 day");
    return localized("%lld days", {QString::number(days)});
}

bool SmartFolderEditorModel::canSave() const
{
    return !text::trimmedSpacesAndTabs(m_folder.name).isEmpty() && !m_folder.completeRules().isEmpty();
}

void SmartFolderEditorModel::save()
{
    if (!canSave())
        return;
    // The name is trimmed in a copy, so the text being edited does not change under the user. The
    // rules are handed over as they stand, not just the complete ones.
    SmartFolder saved = m_folder;
    saved.name = text::trimmedWhitespaceAndNewlines(saved.name);
    m_store.saveSmartFolder(saved);
    // Calling an empty std::function throws, so the callback is tested first.
    if (m_close)
        m_close();
}

void SmartFolderEditorModel::cancel()
{
    if (m_close)
        m_close();
}

void SmartFolderEditorModel::startCount()
{
    if (m_folder.completeRules().isEmpty()) {
        // Nothing to count: the footer shows the hint.
        m_countAgain = false;
        emit matchCountChanged();
        return;
    }
    if (m_watcher) {
        m_countAgain = true; // the running count's answer is dropped for a new one
        return;
    }
    auto *watcher = new QFutureWatcher<qsizetype>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // The watcher is still sending its signal here, so it is deleted later, and its result can
        // still be read below. m_watcher is cleared before startCount(), which would otherwise see
        // a count still running and only ask for another.
        watcher->deleteLater();
        m_watcher = nullptr;
        if (std::exchange(m_countAgain, false)) {
            startCount();
            return;
        }
        m_count = watcher->result();
        emit matchCountChanged();
    });
    QHash<QString, MailFolder::Role> roles;
    for (const MailFolder &f : m_store.folders())
        roles.insert(f.id(), f.role);
    // Built from the working copy, so edits that are not saved yet are counted too. The worker
    // gets its own values and does not touch the model.
    const QList<std::pair<QString, SmartFolderMatcher>> matchers{{m_folder.id, SmartFolderMatcher(m_folder)}};
    watcher->setFuture(QtConcurrent::run(&longJobs(), [messages = m_store.storedMessages(), roles = std::move(roles),
                                          context = m_store.smartRuleContext(), matchers] {
        return SmartFolderCounts::countAll(messages, roles, context, matchers).value(matchers.first().first).size();
    }));
}

QString SmartFolderEditorModel::matchCountText() const
{
    // Tested before m_count, which may still hold the number for earlier rules.
    if (m_folder.completeRules().isEmpty())
        return localized("Add a rule: a sender, words, an account, a label, unread or starred, a date.");
    // Empty until the first answer; after that the last number stays up while a new count runs.
    if (!m_count)
        return QString();
    if (*m_count == 1)
        return localized("1 message matches now.");
    return localized("%lld messages match now.", {QString::number(*m_count)});
}

QList<std::pair<QString, QString>> SmartFolderEditorModel::accountChoices() const
{
    // The entry with the empty value stands for no choice made yet.
    QList<std::pair<QString, QString>> out{{QString(), localized("Choose an account")}};
    for (const MailAccount &a : m_store.accounts())
        out.append({a.id, a.displayName()});
    return out;
}

QList<SmartFolderEditorModel::LabelChoice> SmartFolderEditorModel::labelChoices(const QString &ruleID) const
{
    QList<LabelChoice> out{{QString(), localized("Choose a label"), false}};
    if (const MailLabels *labels = m_store.labels())
        for (const MailLabel &l : labels->labels())
            out.append({l.id, l.name, false});
    const auto gmail = m_store.gmailLabelChoices();
    // The flag is set for the first Gmail label alone, where that group begins.
    for (qsizetype i = 0; i < gmail.size(); ++i)
        out.append({gmail[i].first, gmail[i].second, i == 0});
    const SmartRule *r = rule(ruleID);
    const QString prefix = QStringLiteral("gmail:");
    // The rule may name a Gmail label that the store does not list now. It is added so that the
    // current value is still among the choices: "gmail:Work" appears as "Work".
    if (r && r->value.startsWith(prefix)
        && std::none_of(out.begin(), out.end(), [&](const LabelChoice &c) { return c.value == r->value; }))
        out.append({r->value, r->value.mid(prefix.size()), false});
    return out;
}

} // namespace qb
