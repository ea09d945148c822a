#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "ui/window/FrameTypes.h"
#include "ui/window/FrameViews.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <optional>

namespace qb {

// What a rail button draws as its icon.
struct RailIcon {
    enum class Kind {
        asset,      // a line icon by name, scaled with the text size
        picture,    // the account's own picture
        provider,   // the provider's brand mark, at a fixed 18 points
        initial,    // a letter on a grey tile (send-as addresses)
    };
    Kind kind = Kind::asset;
    QString name;              // asset: the icon's name
    QPixmap picture;           // picture
    MailProvider provider = MailProvider::other;
    QString initial;           // initial
};

// One button of the rail.
struct RailEntry {
    enum class Kind { screen, account, address, provider };
    Kind kind = Kind::screen;
    QString key;               // stable identity of the button
    QString title;
    bool selected = false;
    qint64 count = 0;
    RailIcon icon;
    Screen screen = Screen::mail;
    QString accountID;         // account, address
    QString address;           // address
    MailProvider provider = MailProvider::other;
};

// The rail's state and rules, without pixels: its buttons, which is
// selected, their counts (read from the store's counters), choosing a
// scope, dropping a scope that lost its button, and reordering accounts.
class RailModel : public QObject {
    Q_OBJECT
public:
    explicit RailModel(FrameContext &context, QObject *parent = nullptr);

    static inline const QString accountPayloadPrefix = QStringLiteral("quillbox-account\n");
    static QString accountPayload(const QString &accountID) { return accountPayloadPrefix + accountID; }

    // All Inboxes, then each screen not left out of the rail.
    QList<RailEntry> screenEntries() const;
    // The account column: accounts with their switched-on addresses, or providers.
    QList<RailEntry> accountEntries() const;
    bool showsDivider() const;

    // A button's click.
    void activate(const RailEntry &entry);
    void choose(const std::optional<store::AccountScope> &scope);
    // Drops the scope when its button is gone.
    void checkScope();

    // Account drag and drop.
    bool dropAccounts(const QStringList &items, const QString &targetID);
    void dropTargetChanged(bool targeted, const QString &accountID);
    const std::optional<QString> &dropTarget() const { return m_dropTarget; }
    bool canShift(const QString &accountID, int offset) const;
    void shift(const QString &accountID, int offset);

    // The entry form of railAddresses: account id, "|", address in lower case.
    static QString addressKey(const QString &accountID, const QString &address);
    // The picture chosen for the account in the rail, from
    // "Rail Marks/<id>.png" under the application's folder; read once.
    static QPixmap railPicture(const QString &accountID);
    static void forgetRailPictures();

    // Provider groups of the accounts, in provider order.
    static QList<QPair<MailProvider, QList<MailAccount>>> providerGroups(const QList<MailAccount> &accounts);

signals:
    void changed();

private:
    RailEntry accountEntry(const MailAccount &account) const;
    qint64 accountCount(const QString &accountID) const;
    bool isMailScope(const std::optional<store::AccountScope> &scope) const;
    void settingChanged(const QString &name);
    void accountsChanged();

    FrameContext &m_context;
    QStringList m_accountIDs;
    std::optional<QString> m_dropTarget;
};

} // namespace qb
