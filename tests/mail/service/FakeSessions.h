/*
 * Fills in a mail session on top of whichever base class it is given, so a fake derived from it
 * writes only what its test exercises. Operations on folders and messages throw an Error as soon
 * as they are called, instead of quietly returning empty data. Questions about abilities get a
 * fixed no, while closing and resetting complete normally. The class adds no state, so the order
 * of calls does not matter.
 */
#pragma once

// Sessions for the tests of opening: every mail operation fails, only what
// the service itself calls works.

#include "mail/service/SessionMakers.h"
#include "platform/base/Error.h"

namespace qb::test {

// Base has to declare these functions virtual with the same parameter types, or override will not
// compile; a change to the session interface has to be repeated here.
template<typename Base>
class NoMail : public Base {
public:
    using UID = MailSession::UID;
    using UIDs = MailSession::UIDs;

    // Because it is marked noreturn, the functions below can end without returning a value.
    [[noreturn]] static void unused() { throw Error("not used in this test"); }

    // Without co_await or co_return in the body this is an ordinary function, not a coroutine: the
    // Error leaves the call itself, before there is a task to await.
    QCoro::Task<QList<RemoteFolder>> folders() override { unused(); }
    QCoro::Task<FolderPage> recentMessages(QString, int) override { unused(); }
    QCoro::Task<std::optional<FolderChanges>> changes(QString, UID, UIDs, quint32, std::optional<quint64>, int) override { unused(); }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString, UID, int) override { unused(); }
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString, QString, int) override { unused(); }
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString, int) override { unused(); }
    QCoro::Task<void> markAllSeen(QString) override { unused(); }
    QCoro::Task<void> deleteAll(QString) override { unused(); }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs, QString) override { unused(); }
    QCoro::Task<RemoteBody> body(UID, QString) override { unused(); }
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs, QString) override { unused(); }
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs, QString, qint64) override { unused(); }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs, QString) override { unused(); }
    QCoro::Task<QByteArray> attachment(MailAttachment, UID, QString) override { unused(); }
    QCoro::Task<void> move(UIDs, QString, QString) override { unused(); }
    QCoro::Task<void> setSeen(bool, UIDs, QString) override { unused(); }
    QCoro::Task<void> setFlagged(bool, UIDs, QString) override { unused(); }
    QCoro::Task<void> setKeywords(std::set<QString>, bool, UIDs, QString) override { unused(); }
    QCoro::Task<void> deletePermanently(UIDs, QString) override { unused(); }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList) override { unused(); }
    QCoro::Task<void> createFolder(QString) override { unused(); }
    QCoro::Task<void> renameFolder(QString, QString) override { unused(); }
    QCoro::Task<void> deleteFolder(QString) override { unused(); }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage, QString, bool) override { unused(); }
    QCoro::Task<QByteArray> rawMessage(UID, QString) override { unused(); }
    bool canAppendRaw() const override { return false; }
    bool isIMAP() const override { return false; }
    bool searchesPerFolder() const override { return false; }
    std::shared_ptr<MailUsage> usage() const override { return nullptr; }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray, QString, bool, bool, std::optional<Date>) override { unused(); }
    QCoro::Task<FolderWatch> watch(QString) override { unused(); }
    // Here co_return does make a coroutine, so the caller gets a task that finishes without an
    // error.
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<void> reset() override { co_return; }
};

} // namespace qb::test
