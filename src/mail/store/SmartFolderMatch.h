#pragma once

#include "mail/model/MailMessage.h"
#include "mail/text/SmartFolder.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace qb {

// What smart-folder matching needs of the mail store.
struct SmartRuleContext {
    // The label ids a message carries: local label ids, and "gmail:" with a
    // Gmail label or with the path of the Gmail folder the message lies in.
    std::function<QSet<QString>(const MailMessage &)> labelIDs;
    // Message id -> ids of the rules whose server search found the message.
    const QHash<QString, QSet<QString>> *foundByServer = nullptr;
    Date now = Date::now();
};

// Whether a rule takes part in matching.
bool isCompleteRule(const SmartRule &rule);

// One smart folder made ready for many messages: its complete rules, with
// their words folded once.
class SmartFolderMatcher {
public:
    explicit SmartFolderMatcher(const SmartFolder &folder);

    bool matches(const MailMessage &message, const SmartRuleContext &context) const;
    bool ruleMatches(qsizetype index, const MailMessage &message, const SmartRuleContext &context) const;
    qsizetype ruleCount() const { return m_rules.size(); }

private:
    struct Rule {
        SmartRule rule;
        QStringList words;   // folded
        qint64 days = 0;
    };
    bool localTest(const Rule &rule, const MailMessage &message, const SmartRuleContext &context) const;

    bool m_matchesAll = true;
    QList<Rule> m_rules;
};

// The days of a Date Received rule: a decimal whole number, 0 when unreadable.
qint64 smartRuleDays(const QString &value, bool *readable = nullptr);

} // namespace qb
