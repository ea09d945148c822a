/*
 * Decides whether a message belongs to a smart folder. The constructor keeps the complete rules,
 * with their words folded and days parsed once, so testing a message parses no rule again. For
 * each message, matches asks ruleMatches rule by rule and stops at the first result that settles
 * the answer. ruleMatches takes the local test, lets a server find stand in for a failed text
 * test, and applies negation last.
 */
#include "mail/store/SmartFolderMatch.h"

#include "mail/store/SearchText.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

QStringList foldedWords(const QString &value)
{
    // Split at any white space, line breaks included.
    QStringList out;
    QString word;
    // The added space ends the last word too, which would otherwise never be appended.
    for (QChar c : value + QLatin1Char(' ')) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                out.append(foldForSearch(word));
            word.clear();
        } else {
            word.append(c);
        }
    }
    return out;
}

bool everyWordIn(const QStringList &words, const QStringList &candidates)
{
    // Without this, an empty word list would fall through the loop and match every message.
    if (words.isEmpty())
        return false;
    QStringList folded;
    folded.reserve(candidates.size());
    for (const QString &c : candidates)
        folded.append(foldForSearch(c));
    for (const QString &w : words) {
        bool found = false;
        // A word may lie anywhere inside a candidate, and different words may be found in
        // different candidates.
        for (const QString &c : folded)
            if (c.contains(w)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

bool isTextField(SmartRule::Field f)
{
    using F = SmartRule::Field;
    return f == F::from || f == F::to || f == F::subject || f == F::words;
}

} // namespace

// One leading sign is accepted: "+7" gives 7 and "-3" gives -3. "7d", a lone sign, an empty value
// or a number too large for 64 bits gives 0 with readable set to false.
qint64 smartRuleDays(const QString &value, bool *readable)
{
    bool ok = false;
    qsizetype i = 0;
    if (!value.isEmpty() && (value[0] == u'+' || value[0] == u'-'))
        i = 1;
    bool digits = i < value.size();
    for (qsizetype k = i; k < value.size(); ++k)
        if (value[k] < u'0' || value[k] > u'9')
            digits = false;
    qint64 days = digits ? value.toLongLong(&ok) : 0;
    if (!ok)
        days = 0;
    if (readable)
        *readable = ok;
    return days;
}

bool isCompleteRule(const SmartRule &rule)
{
    using F = SmartRule::Field;
    switch (rule.field) {
    case F::from:
    case F::to:
    case F::subject:
    case F::words:
    case F::account:
    case F::label: return !qb::text::trimmedSpacesAndTabs(rule.value).isEmpty();
    case F::unread:
    case F::starred:
    case F::attachments: return true;
    // Zero, negative and unreadable day counts all leave the rule out of matching.
    case F::received: return smartRuleDays(rule.value) > 0;
    }
    return false;
}

SmartFolderMatcher::SmartFolderMatcher(const SmartFolder &folder) : m_matchesAll(folder.matchesAll)
{
    for (const SmartRule &r : folder.rules)
        if (isCompleteRule(r))
            m_rules.append(Rule{r, foldedWords(r.value), smartRuleDays(r.value)});
}

bool SmartFolderMatcher::localTest(const Rule &r, const MailMessage &m, const SmartRuleContext &context) const
{
    using F = SmartRule::Field;
    switch (r.rule.field) {
    case F::from: {
        const QString display = m->from.name.isEmpty() ? m->from.email : m->from.name;
        return everyWordIn(r.words, {m->from.name, m->from.email, display});
    }
    case F::to: {
        QStringList candidates;
        for (const auto &a : m->to)
            candidates << a.name << a.email;
        for (const auto &a : m->cc)
            candidates << a.name << a.email;
        return !candidates.isEmpty() && everyWordIn(r.words, candidates);
    }
    case F::subject: return everyWordIn(r.words, {m->subject});
    case F::words: return everyWordIn(r.words, {m->subject, m->displaySnippet(), m->from.name, m->from.email});
    case F::account: return m.accountID() == r.rule.value;
    case F::label: return context.labelIDs && context.labelIDs(m).contains(r.rule.value);
    case F::unread: return m->isUnread;
    case F::starred: return m->isFlagged;
    case F::attachments: return m->hasAttachments;
    // A sliding window, not calendar days: 7 days reach back 604800 seconds from now, and a date
    // in the future passes as well.
    case F::received: return m->date >= context.now.addingSeconds(-double(r.days) * 86400.0);
    }
    return false;
}

bool SmartFolderMatcher::ruleMatches(qsizetype index, const MailMessage &m, const SmartRuleContext &context) const
{
    const Rule &r = m_rules[index];
    bool passes = localTest(r, m, context);
    if (!passes && isTextField(r.rule.field) && context.foundByServer) {
        auto it = context.foundByServer->constFind(m.id());
        passes = it != context.foundByServer->constEnd() && it->contains(r.rule.id);
    }
    // Negation comes after the server's finds, so a negated text rule rejects a message that only
    // the server found.
    return passes != r.rule.isNegated;
}

bool SmartFolderMatcher::matches(const MailMessage &m, const SmartRuleContext &context) const
{
    // With no complete rule the loop would not run, and a folder that matches all rules would take
    // every message.
    if (m_rules.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const bool passes = ruleMatches(i, m, context);
        if (m_matchesAll && !passes)
            return false;
        if (!m_matchesAll && passes)
            return true;
    }
    // Reaching the end means no rule failed when all must pass, or none passed when one would do.
    return m_matchesAll;
}

} // namespace qb
