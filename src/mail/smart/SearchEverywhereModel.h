#pragma once

#include "mail/model/MailSearchQuery.h"
#include "platform/base/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class MailCache;
class SmartStore;

// The state behind the search palette: one list of places, messages kept
// locally, messages the servers found, messages in trash folders and a row
// that asks the servers. The full-text query, the bodies it needs and the
// excerpts run off the GUI thread; every answer carries the generation of
// the run it belongs to and is dropped once a newer run has started.
class SearchEverywhereModel : public QObject {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { place, message, servers };
        Kind kind = Kind::servers;
        QString value; // the place key or the message id

        static Row place(const QString &key) { return {Kind::place, key}; }
        static Row message(const QString &id) { return {Kind::message, id}; }
        static Row servers() { return {Kind::servers, {}}; }
        // "place|<key>", the message id, or "servers".
        QString identity() const;
        friend bool operator==(const Row &, const Row &) = default;
    };

    struct ServerSearch {
        enum class State { notAsked, searching, done };
        State state = State::notAsked;
        int failed = 0; // with done: the folders that could not be searched
        friend bool operator==(const ServerSearch &, const ServerSearch &) = default;
    };

    static constexpr int shownLimit = 60;
    static constexpr int bodyLimit = 40;
    static constexpr int excerptLength = 140;

    // `cache` may be null (then the stored messages are searched instead).
    SearchEverywhereModel(SmartStore &store, MailCache *cache, std::function<void()> onClose,
                          std::function<void(const QStringList &)> onOpenInWindow, QObject *parent = nullptr);
    ~SearchEverywhereModel() override;

    // Supplied by the palette.
    std::function<QStringList(const QString &)> findPlaces;
    std::function<void(const QString &)> onPlace;
    std::function<void(const QString &)> onShowInList;

    // The database whose index it searches; none: the stored messages.
    MailCache *cache() const { return m_cache; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const MailSearchQuery &parsed() const { return m_parsed; }
    const QStringList &found() const { return m_found; }
    const QHash<QString, QString> &excerpts() const { return m_excerpts; }
    const QStringList &foundOnServers() const { return m_foundOnServers; }
    const QStringList &foundInTrash() const { return m_foundInTrash; }
    const ServerSearch &serverSearch() const { return m_serverSearch; }
    const std::optional<QString> &scope() const { return m_scope; }
    void setScope(const std::optional<QString> &accountID);
    const std::optional<QString> &pickedAccount() const { return m_pickedAccount; }
    void setPickedAccount(const std::optional<QString> &accountID);
    // On: the picked account becomes the scope; off: no scope.
    void setLimitsToPickedAccount(bool on);
    QString pickedAccountName() const;
    const QStringList &places() const { return m_places; }
    const std::optional<Row> &selected() const { return m_selected; }
    void setSelected(const std::optional<Row> &row);
    int keyboardMoves() const { return m_keyboardMoves; }
    quint64 generation() const { return m_generation; }

    QList<Row> rows() const;
    void moveSelection(int step);
    void openSelected(bool inNewWindow);
    void askServers();
    void showInList();
    void insertToken(const QString &token);
    // Where a message lies: "Account · Folder", the folder alone, or none.
    std::optional<QString> placeText(const MailMessage &message) const;

    // Whether a local search is running or a server ask is waiting.
    bool isSearching() const { return m_searching != nullptr; }
    bool isServerAskPending() const { return m_asking.isActive(); }
    // The pause after typing before the servers are asked by themselves.
    void setServerAskDelay(std::chrono::milliseconds delay) { m_asking.setInterval(delay); }

signals:
    // Any observed field changed value.
    void changed();

private:
    struct LocalResult {
        QStringList ids;
        QHash<QString, QString> excerpts;
    };
    struct Local;

    void restartSearch();
    void scheduleServerAsk();
    void startLocalSearch();
    void applyLocalResults(const QStringList &ids, const QHash<QString, QString> &excerpts);
    void applyServerResults(const QStringList &ids);
    void refreshTrash();
    QStringList collapseCopies(const QList<MailMessage> &messages) const;
    // The ids outside trash folders, and those in them.
    std::pair<QStringList, QStringList> splitTrash(const QStringList &ids) const;
    QList<MailMessage> storedOnly(const QStringList &ids) const;
    // Whether a message passes the scope, the paused accounts and the workspace.
    std::function<bool(const MailMessage &)> accountFilter() const;
    bool isInTrash(const MailMessage &message) const;
    QString copyKey(const MailMessage &message) const;

    template<typename T>
    void write(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    SmartStore &m_store;
    MailCache *m_cache;
    std::function<void()> m_onClose;
    std::function<void(const QStringList &)> m_onOpenInWindow;

    QString m_query;
    MailSearchQuery m_parsed;
    QStringList m_found;
    QHash<QString, QString> m_excerpts;
    QStringList m_foundOnServers;
    QStringList m_foundInTrash;
    ServerSearch m_serverSearch;
    std::optional<QString> m_scope;
    std::optional<QString> m_pickedAccount;
    QStringList m_places;
    std::optional<Row> m_selected;
    int m_keyboardMoves = 0;

    QStringList m_trashHere;
    QStringList m_trashOnServers;
    quint64 m_generation = 0;
    // The newest generation, read by work off the GUI thread so that a
    // superseded query is not started at all.
    std::shared_ptr<std::atomic<quint64>> m_latest;
    std::shared_ptr<Local> m_searching;
    QTimer m_asking;
    TaskHandle m_serverTask;
};

} // namespace qb
