/*
 * Stands in for the mail store so that the smart models can be tested without accounts or a
 * network. A test fills the public containers, the overrides answer a model by scanning them, and
 * what the model opens or saves is appended to lists the test reads back. A server search becomes
 * an Ask whose shared flags let the test feed finds and end the search when it likes.
 */
#pragma once

#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"
#include "mail/smart/SmartMatching.h"
#include "mail/smart/SmartStore.h"

#include <QObject>

namespace qb::test {

// The mail store as the smart models see it: messages, folders and accounts
// set by the test, and a record of what the models asked of it.
class FakeSmartStore : public QObject, public SmartStore {
    Q_OBJECT
public:
    QList<MailMessage> messages;
    QList<MailFolder> folderList;
    QList<MailAccount> accountList;
    QStringList pausedOrInactive;
    std::optional<QSet<QString>> workspace;
    std::optional<QString> composeAccountID;
    // Not owned. A test that points this at a local object has to clear it before that object
    // goes, as the store belongs to the fixture and outlives the test body.
    PreferencesStore *prefs = nullptr;
    MailLabels labelStore;
    QHash<QString, QSet<QString>> serverFinds;
    QList<SmartFolder> smartFolders;
    QList<std::pair<QString, QString>> gmailChoices;

    // What the models asked.
    QStringList opened;
    QList<SmartFolder> saved;
    // Copies share the three flags through their pointers, so a copy taken out of asks still ends
    // the same running search, even after asks has grown.
    struct Ask {
        QString plainText;
        QString rawText;
        std::optional<QStringList> accounts;
        std::function<void(const QStringList &)> found;
        std::shared_ptr<bool> finish = std::make_shared<bool>(false);
        // Becomes the result of searchEverywhere, read once after finish is seen. Set it before
        // finish.
        std::shared_ptr<int> failed = std::make_shared<int>(0);
        // Set as the search ends, right before its caller takes the answer.
        std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    };
    QList<Ask> asks;

    // The list is replaced before the signal goes out, so a directly connected listener already
    // reads the new messages. Writing to the field itself tells nobody.
    void setMessages(const QList<MailMessage> &list)
    {
        messages = list;
        emit messagesChanged();
    }

    QList<MailMessage> storedMessages() const override { return messages; }
    std::optional<MailMessage> message(const QString &id) const override
    {
        for (const MailMessage &m : messages)
            if (m.id() == id)
                return m;
        return std::nullopt;
    }
    // With context as the receiver, Qt drops the connection when that object is destroyed, so the
    // callback cannot outlive it.
    QMetaObject::Connection onMessagesChanged(QObject *context, std::function<void()> changed) override
    {
        return connect(this, &FakeSmartStore::messagesChanged, context, std::move(changed));
    }
    std::optional<MailFolder> folder(const QString &id) const override
    {
        for (const MailFolder &f : folderList)
            if (f.id() == id)
                return f;
        return std::nullopt;
    }
    QList<MailFolder> folders() const override { return folderList; }
    std::optional<MailAccount> account(const QString &id) const override
    {
        for (const MailAccount &a : accountList)
            if (a.id == id)
                return a;
        return std::nullopt;
    }
    QList<MailAccount> accounts() const override { return accountList; }
    QList<MailAccount> activeAccounts() const override
    {
        QList<MailAccount> out;
        for (const MailAccount &a : accountList)
            if (!pausedOrInactive.contains(a.id))
                out.append(a);
        return out;
    }
    std::optional<QSet<QString>> workspaceAccountIDs() const override { return workspace; }
    // Goes through account(), so an id missing from accountList gives no account, just as an unset
    // id does.
    std::optional<MailAccount> composeAccount() const override
    {
        return composeAccountID ? account(*composeAccountID) : std::nullopt;
    }
    QString folderPath(const MailFolder &f) const override { return f.displayPath(); }
    PreferencesStore *preferences() const override { return prefs; }
    MailLabels *labels() const override { return const_cast<MailLabels *>(&labelStore); }
    // Built anew on each call, so changes to labels and server finds show at once and the time is
    // that of the call.
    SmartRule::Context smartRuleContext() const override
    {
        return makeSmartRuleContext(&labelStore, {}, serverFinds, Date::now());
    }
    std::optional<SmartFolder> smartFolder(const QString &id) const override
    {
        for (const SmartFolder &f : smartFolders)
            if (f.id == id)
                return f;
        return std::nullopt;
    }
    void saveSmartFolder(const SmartFolder &f) override { saved.append(f); }
    QList<std::pair<QString, QString>> gmailLabelChoices() const override { return gmailChoices; }
    void openMessage(const QString &id) override { opened.append(id); }
    QCoro::Task<int> searchEverywhere(QString plainText, QString rawText, std::optional<QStringList> accountIDs,
                                      std::function<void(const QStringList &)> found) override;
    QList<MailAddress> sendAsCandidates(const QString &, int) const override { return {}; }

signals:
    void messagesChanged();
    void askFinished();
};

} // namespace qb::test
