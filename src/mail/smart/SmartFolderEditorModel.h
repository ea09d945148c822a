#pragma once

#include "mail/model/SmartFolder.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace qb {

class SmartStore;

// The state and rules of the smart folder editor: a private copy of one
// folder edited until Save hands it to the store or Cancel drops it, and a
// live count of the messages that match now. The count goes over every
// stored message, so it runs off the GUI thread a moment after the last
// edit; a newer count always wins over an older one.
class SmartFolderEditorModel : public QObject {
    Q_OBJECT
public:
    SmartFolderEditorModel(SmartStore &store, SmartFolder folder, std::function<void()> close,
                           QObject *parent = nullptr);
    ~SmartFolderEditorModel() override;

    const SmartFolder &folder() const { return m_folder; }
    // "Edit Smart Folder" for a stored folder, else "New Smart Folder".
    QString title() const;

    void setName(const QString &name);
    void setMatchesAll(bool all);
    // A new From rule with an empty value at the end.
    void addRule();
    // Removes every rule with the id.
    void removeRule(const QString &ruleID);
    // A new field clears the value; Date Received starts at "7".
    void setRuleField(const QString &ruleID, SmartRule::Field field);
    void setRuleNegated(const QString &ruleID, bool negated);
    void setRuleValue(const QString &ruleID, const QString &value);
    // The days of a Date Received rule: its value read as a number, else 7.
    qint64 ruleDays(const QString &ruleID) const;
    // Stores the days, kept between 1 and 3,650.
    void setRuleDays(const QString &ruleID, qint64 days);
    static QString daysText(qint64 days);
    static constexpr qint64 minDays = 1;
    static constexpr qint64 maxDays = 3650;

    // A name that is not blank and at least one complete rule.
    bool canSave() const;
    // Saves the folder with its name trimmed, then closes.
    void save();
    void cancel();

    // The footer: the hint while no rule is complete, else the count
    // ("1 message matches now.", "12 messages match now."); empty until the
    // first count is known.
    QString matchCountText() const;
    std::optional<qsizetype> matchCount() const { return m_count; }
    bool isCounting() const { return m_watcher != nullptr; }
    // The pause after an edit before the count starts again.
    void setCountDelay(std::chrono::milliseconds delay) { m_countDelay.setInterval(delay); }

    // (value, title): "Choose an account" with an empty value, then every account.
    QList<std::pair<QString, QString>> accountChoices() const;
    struct LabelChoice {
        QString value;
        QString title;
        bool dividerBefore = false;
        friend bool operator==(const LabelChoice &, const LabelChoice &) = default;
    };
    // "Choose a label", the local labels, the Gmail labels after a divider,
    // and a chosen Gmail label that no longer exists.
    QList<LabelChoice> labelChoices(const QString &ruleID) const;

signals:
    void folderChanged();
    void matchCountChanged();

private:
    SmartRule *rule(const QString &id);
    const SmartRule *rule(const QString &id) const;
    void edited();
    void startCount();

    SmartStore &m_store;
    SmartFolder m_folder;
    std::function<void()> m_close;
    std::optional<qsizetype> m_count;
    QTimer m_countDelay;
    QFutureWatcher<qsizetype> *m_watcher = nullptr;
    bool m_countAgain = false;
    QMetaObject::Connection m_messagesChanged;
};

} // namespace qb
