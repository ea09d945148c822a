/*
 * Decides whether a message belongs to a smart folder. A matcher prepares the folder's complete
 * rules once, then tests each message rule by rule: first against what is stored locally, then,
 * for text rules, against what a server search found, and last the rule's negation is applied. The
 * folder's and rule's own match methods build a matcher for a single call, so a pass over many
 * messages should share one. The context built at the end supplies the time, label ids and server
 * finds that the rules read.
 */
#include "mail/smart/SmartMatching.h"

#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"
#include "mail/text/ContactNames.h"

#include <algorithm>
#include <array>

namespace qb {

namespace {

// Every word found in at least one of the texts.
template<typename Texts>
bool everyWordFound(const std::vector<FoldedNeedle> &words, const Texts &texts)
{
    // With no words this is true for any texts, which is why the callers turn away an empty word
    // list first.
    return std::all_of(words.begin(), words.end(), [&](const FoldedNeedle &w) {
        return std::any_of(texts.begin(), texts.end(), [&](QStringView t) { return w.isFoundIn(t); });
    });
}

} // namespace

SmartFolderMatcher::Rule SmartFolderMatcher::prepare(const SmartRule &rule)
{
    // Words are split only for text fields, and days are read only for a received rule; other
    // fields are compared by their raw value or by a flag.
    Rule prepared{rule, {}, 0};
    if (SmartRule::isTextField(rule.field))
        for (const QString &w : SmartRule::words(rule.value))
            prepared.words.emplace_back(w);
    if (rule.field == SmartRule::Field::received)
        prepared.days = SmartRule::readDays(rule.value).value_or(0);
    return prepared;
}

SmartFolderMatcher::SmartFolderMatcher(const SmartFolder &folder) : m_matchesAll(folder.matchesAll)
{
    bool needsNames = false;
    for (const SmartRule &r : folder.completeRules()) {
        needsNames = needsNames || r.field == SmartRule::Field::from;
        m_dependsOnTime = m_dependsOnTime || r.field == SmartRule::Field::received;
        m_rules.push_back(prepare(r));
    }
    // The snapshot is taken only when a From rule needs it, because no other field looks at
    // contact names.
    if (needsNames)
        m_contactNames = ContactNames::snapshot();
}

bool SmartFolderMatcher::matchesRule(const SmartRule &rule, const MailMessage &message, const SmartRule::Context &context)
{
    // This matcher has no rules and no name snapshot, so the prepared rule is passed in directly
    // and contact names are looked up one at a time.
    const SmartFolderMatcher plain;
    return plain.matches(prepare(rule), message, context);
}

QString SmartFolderMatcher::senderDisplay(const MailMessageFields &m) const
{
    const QString address = m.from->email.toLower();
    // An address missing from the snapshot gives an empty string, just as a failed lookup does,
    // and then the name in the message or the bare address is used.
    QString name = m_contactNames ? m_contactNames->value(address) : ContactNames::name(address).value_or(QString());
    if (!name.isEmpty())
        return name;
    return m.from->name.isEmpty() ? m.from->email : m.from->name;
}

bool SmartFolderMatcher::matches(const MailMessage &message, const SmartRule::Context &context) const
{
    // Needed because a test that all rules pass would be true for an empty list, and a folder
    // without rules would then take in every message.
    if (m_rules.empty())
        return false;
    if (m_matchesAll)
        return std::all_of(m_rules.begin(), m_rules.end(), [&](const Rule &r) { return matches(r, message, context); });
    return std::any_of(m_rules.begin(), m_rules.end(), [&](const Rule &r) { return matches(r, message, context); });
}

bool SmartFolderMatcher::matches(const Rule &rule, const MailMessage &message, const SmartRule::Context &context) const
{
    bool passed = localTest(rule, message, context);
    // A server find counts as a pass before negation. For a negated subject rule that the server
    // found, passed becomes true, true != true is false, and the message stays out.
    if (!passed && SmartRule::isTextField(rule.rule.field) && context.foundByServer)
        passed = context.foundByServer(message.id()).contains(rule.rule.id);
    return passed != rule.rule.isNegated;
}

bool SmartFolderMatcher::localTest(const Rule &rule, const MailMessage &message, const SmartRule::Context &context) const
{
    using F = SmartRule::Field;
    const MailMessageFields &m = message.fields();
    switch (rule.rule.field) {
    case F::from: {
        if (rule.words.empty())
            return false;
        const QString display = senderDisplay(m);
        // The words may be spread over these texts: one can be in the name and another in the
        // address, as long as each is found somewhere.
        const std::array<QStringView, 3> texts{m.from->name, m.from->email, display};
        return everyWordFound(rule.words, texts);
    }
    case F::to: {
        if (rule.words.empty() || (m.to.isEmpty() && m.cc.isEmpty()))
            return false;
        std::vector<QStringView> texts;
        texts.reserve(std::size_t(m.to.size() + m.cc.size()) * 2);
        for (const auto *list : {&m.to.list(), &m.cc.list()})
            for (const MailAddress &a : *list) {
                texts.push_back(a.name);
                texts.push_back(a.email);
            }
        return everyWordFound(rule.words, texts);
    }
    case F::subject: {
        if (rule.words.empty())
            return false;
        const QString subject = m.subject.text();
        const std::array<QStringView, 1> texts{subject};
        return everyWordFound(rule.words, texts);
    }
    case F::words: {
        if (rule.words.empty())
            return false;
        // The preview may need its HTML reduced: worked out only for words
        // the cheap texts do not hold.
        const QString subject = m.subject.text();
        const std::array<QStringView, 3> cheap{subject, m.from->name, m.from->email};
        // Filled at most once per call, by the first word that the cheap texts lack, and reused
        // for the words after it.
        std::optional<QString> preview;
        return std::all_of(rule.words.begin(), rule.words.end(), [&](const FoldedNeedle &w) {
            if (std::any_of(cheap.begin(), cheap.end(), [&](QStringView t) { return w.isFoundIn(t); }))
                return true;
            if (!preview)
                preview = m.displaySnippet();
            return w.isFoundIn(*preview);
        });
    }
    case F::account: return m.accountID() == rule.rule.value;
    case F::label: return context.labelIDs && context.labelIDs(message).contains(rule.rule.value);
    case F::unread: return m.isUnread;
    case F::starred: return m.isFlagged;
    case F::attachments: return m.hasAttachments;
    // The cutoff itself is included: a message dated exactly at it still matches.
    case F::received: return m.date >= SmartRule::receivedCutoff(context.now, rule.days);
    }
    return false;
}

bool SmartRule::matches(const MailMessage &message, const Context &context) const
{
    return SmartFolderMatcher::matchesRule(*this, message, context);
}

bool SmartFolder::matches(const MailMessage &message, const SmartRule::Context &context) const
{
    return SmartFolderMatcher(*this).matches(message, context);
}

bool countsForSmartFolders(const std::optional<MailFolder::Role> &role)
{
    return role && *role != MailFolder::Role::spam && *role != MailFolder::Role::trash;
}

SmartRule::Context makeSmartRuleContext(const MailLabels *labels, const QHash<QString, QString> &gmailFolderPaths,
                                        const QHash<QString, QSet<QString>> &serverFinds, Date now)
{
    // Local label ids per message key, keeping only labels that exist.
    QHash<QString, QStringList> labelsByKey;
    // Without a label list the hash stays empty, and only the Gmail ids below can match a label
    // rule.
    if (labels) {
        QSet<QString> existing;
        for (const MailLabel &l : labels->labels())
            existing.insert(l.id);
        for (const auto &[key, ids] : labels->assignments()) {
            QStringList kept;
            for (const QString &id : ids)
                if (existing.contains(id) && !kept.contains(id))
                    kept.append(id);
            if (!kept.isEmpty())
                labelsByKey.insert(key, kept);
        }
    }
    SmartRule::Context context;
    context.now = now;
    context.labelIDs = [labelsByKey, gmailFolderPaths](const MailMessage &m) {
        QSet<QString> out;
        for (const QString &id : labelsByKey.value(MailLabels::messageKey(m)))
            out.insert(id);
        if (m->gmailLabels)
            for (const QString &g : *m->gmailLabels)
                out.insert(QStringLiteral("gmail:") + g);
        // A message in a Gmail label folder counts as having that label, even when its own label
        // list does not name it. A folder path "Work" gives "gmail:Work", the same form as above,
        // so the set holds it once.
        if (const auto it = gmailFolderPaths.constFind(m->folderID); it != gmailFolderPaths.constEnd())
            out.insert(QStringLiteral("gmail:") + *it);
        return out;
    };
    // An id without server finds yields an empty set, so the rule's local result stands.
    context.foundByServer = [serverFinds](const QString &id) { return serverFinds.value(id); };
    return context;
}

} // namespace qb
