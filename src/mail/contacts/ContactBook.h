#pragma once

#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace qb {

class MailStore;

// Recipient completions: who the user has written with, best first. Lookups
// go through a prefix index of addresses and name words, so a keystroke never
// walks every correspondent; the index is rebuilt off the GUI thread a little
// after the stored mail changes, and answers from the last one meanwhile.
class ContactBook : public QObject
{
    Q_OBJECT
public:
    // What the index is built from. Taken on the GUI thread, so it must be
    // cheap: the correspondents are an implicitly shared copy.
    struct Snapshot {
        QHash<QString, Correspondent> correspondents;
        QStringList recentRecipients;
        QSet<QString> ownAddresses; // lower-case
    };
    using Source = std::function<Snapshot()>;

    static constexpr int limit = 8;

    explicit ContactBook(Source source, QObject *parent = nullptr);
    ~ContactBook() override;

    // A book over the store's correspondents that follows its changes.
    static ContactBook *forStore(MailStore &store, QObject *parent = nullptr);

    // At most `limit` suggestion texts for the typed text (trimmed by the
    // caller), each a name with the address in angle brackets or a bare
    // address. Empty until the first index is built (see `fallback`).
    QStringList suggestions(const QString &typed) const;

    // Answers while no index has been built yet (the store's own lookup).
    void setFallback(std::function<QStringList(const QString &)> fallback) { m_fallback = std::move(fallback); }

    // The stored mail changed: rebuild after a quiet spell.
    void noteChanged();
    // Rebuild now (start, tests).
    void rebuild();
    bool isBuilding() const { return m_building; }
    bool hasIndex() const { return bool(m_index); }
    void setQuietSpell(int milliseconds) { m_debounce.setInterval(milliseconds); }

    // A contact's name as a suggestion shows it: runs of commas, semicolons,
    // double quotes and angle brackets become a space; white space collapses.
    static QString cleanedName(const QString &name);

    struct Index;

signals:
    void rebuilt();

private:
    void startBuild();

    Source m_source;
    std::function<QStringList(const QString &)> m_fallback;
    std::shared_ptr<const Index> m_index;
    QTimer m_debounce;
    bool m_building = false;
    bool m_changedWhileBuilding = false;
};

} // namespace qb
