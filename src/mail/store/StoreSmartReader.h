/*
 * Declares the adapter that lets code written against SmartStore work on a MailStore. It holds one
 * reference and no data, so every answer comes from the store at the time of the call, and a
 * caller that needs a steady picture has to keep its own copy. Most calls only read;
 * saveSmartFolder, openMessage and searchEverywhere make the store act.
 */
#pragma once

#include "mail/smart/SmartStore.h"

namespace qb {

class MailStore;

// The smart-organisation models' view of the mail store: they read and ask
// through this, and never hold the store's own types.
class StoreSmartReader : public SmartStore {
public:
    explicit StoreSmartReader(MailStore &store) : m_store(store) {}

    QList<MailMessage> storedMessages() const override;
    // Start with `from` 0 and an empty `out`, then pass each returned value as the next `from`
    // with the same list, until nullopt comes back.
    std::optional<qsizetype> storedMessagesPart(qsizetype from, qsizetype most, QList<MailMessage> &out) const override;
    quint64 storedNumbering() const override;
    std::optional<MailMessage> message(const QString &id) const override;
    QMetaObject::Connection onMessagesChanged(QObject *context, std::function<void()> changed) override;

    std::optional<MailFolder> folder(const QString &id) const override;
    QList<MailFolder> folders() const override;
    std::optional<MailAccount> account(const QString &id) const override;
    QList<MailAccount> accounts() const override;
    QList<MailAccount> activeAccounts() const override;
    std::optional<QSet<QString>> workspaceAccountIDs() const override;
    std::optional<MailAccount> composeAccount() const override;
    QString folderPath(const MailFolder &folder) const override;

    PreferencesStore *preferences() const override;
    MailLabels *labels() const override;

    SmartRule::Context smartRuleContext() const override;
    std::optional<SmartFolder> smartFolder(const QString &id) const override;
    void saveSmartFolder(const SmartFolder &folder) override;
    QList<std::pair<QString, QString>> gmailLabelChoices() const override;

    void openMessage(const QString &id) override;
    QCoro::Task<int> searchEverywhere(QString plainText, QString rawText, std::optional<QStringList> accountIDs,
                                      std::function<void(const QStringList &ids)> found) override;
    QList<MailAddress> sendAsCandidates(const QString &accountID, int count) const override;

private:
    // The custom folders of Gmail accounts: their labels.
    QList<MailFolder> gmailLabelFolders() const;

    // Not owned: the store must outlive the reader. Being a reference, it lets const methods hand
    // out mutable parts such as labels().
    MailStore &m_store;
};

} // namespace qb
