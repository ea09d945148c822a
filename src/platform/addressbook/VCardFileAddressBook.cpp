#include "platform/addressbook/AddressBook.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QPointer>

namespace qb {

VCardFileAddressBook::VCardFileAddressBook(std::optional<QString> path, QObject *parent)
    : AddressBook(parent), m_path(std::move(path))
{
}

AddressBook::Authorization VCardFileAddressBook::authorization() const
{
    if (m_path)
        return Authorization::authorized;
    return m_refused ? Authorization::denied : Authorization::notDetermined;
}

QCoro::Task<AddressBook::Authorization> VCardFileAddressBook::requestAccess()
{
    if (m_path || !m_choose)
        co_return authorization();
    QPointer<VCardFileAddressBook> self(this);
    const std::optional<QString> chosen = co_await m_choose();
    if (!self)
        co_return Authorization::denied;
    if (!chosen) {
        m_refused = true;
    } else {
        m_refused = false;
        m_path = chosen;
        emit pathChosen(*chosen);
    }
    co_return authorization();
}

QList<AddressCard> VCardFileAddressBook::readCards() const
{
    if (!m_path)
        return {};
    QFile file(*m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw AddressBookError(file.errorString());
    return readVCards(file.readAll());
}

void VCardFileAddressBook::watch()
{
    if (m_watcher || !m_path)
        return;
    auto *watcher = new QFileSystemWatcher(this);
    watcher->addPath(*m_path);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this, watcher](const QString &path) {
        // A file replaced whole leaves the watch: watch the new one.
        if (!watcher->files().contains(path) && QFile::exists(path))
            watcher->addPath(path);
        emit changed();
    });
    m_watcher = watcher;
}

} // namespace qb
