#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/SmartFolder.h"
#include "platform/base/FoldedText.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

namespace qb {

class MailMessage;
class MailMessageFields;
class MailLabels;

// A smart folder made ready to test many messages: the words of its rules
// folded once, its days read once, contact names taken once. Holds no
// reference to the folder, so it may be used on any thread.
class SmartFolderMatcher {
public:
    explicit SmartFolderMatcher(const SmartFolder &folder);
    // One rule tested as it stands, complete or not: blank words find
    // nothing locally, a days value that is no number counts as 0 days.
    static bool matchesRule(const SmartRule &rule, const MailMessage &message, const SmartRule::Context &context);

    // Whether the folder has any complete rule (without one it matches nothing).
    bool hasRules() const { return !m_rules.empty(); }
    bool matches(const MailMessage &message, const SmartRule::Context &context) const;
    // Whether the folder's answer changes with time (a Date Received rule).
    bool dependsOnTime() const { return m_dependsOnTime; }

private:
    struct Rule {
        SmartRule rule;
        std::vector<FoldedNeedle> words;
        qint64 days = 0;
    };
    SmartFolderMatcher() = default;
    static Rule prepare(const SmartRule &rule);
    bool matches(const Rule &rule, const MailMessage &message, const SmartRule::Context &context) const;
    bool localTest(const Rule &rule, const MailMessage &message, const SmartRule::Context &context) const;
    QString senderDisplay(const MailMessageFields &m) const;

    std::vector<Rule> m_rules;
    bool m_matchesAll = true;
    bool m_dependsOnTime = false;
    // Contact names taken once for a pass; without them each is looked up.
    std::optional<QHash<QString, QString>> m_contactNames;
};

// Whether a message in a folder of this role counts in a smart folder: not
// in spam or trash, and in a folder the store knows.
bool countsForSmartFolders(const std::optional<MailFolder::Role> &role);

// A rule context that holds copies of what it reads, for use on any thread:
// the local label assignments and the label list as they are now, the paths
// of the Gmail accounts' label folders by folder id, and the server finds.
SmartRule::Context makeSmartRuleContext(const MailLabels *labels, const QHash<QString, QString> &gmailFolderPaths,
                                        const QHash<QString, QSet<QString>> &serverFinds, Date now);

} // namespace qb
