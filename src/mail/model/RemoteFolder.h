#pragma once

#include "mail/model/MailFolder.h"

#include <QString>
#include <optional>
#include <set>

namespace qb {

// A folder as a back-end names it.
struct RemoteFolder {
    QString path;        // the folder argument of every session operation
    QString name;        // the name to show
    MailFolder::Role role = MailFolder::Role::custom;
    std::optional<QString> delimiter;

    friend bool operator==(const RemoteFolder &a, const RemoteFolder &b);
};

size_t qHash(const RemoteFolder &f, size_t seed = 0);

// IMAP special-use attributes (RFC 6154); `inbox` marks the listed inbox.
enum class SpecialUse { inbox, sent, drafts, archive, all, junk, trash };

// One entry of an IMAP folder listing, before roles are given.
struct ListedFolder {
    QString path;
    std::optional<QString> delimiter;
    std::set<SpecialUse> specialUse;

    friend bool operator==(const ListedFolder &a, const ListedFolder &b);
};

size_t qHash(const ListedFolder &f, size_t seed = 0);

} // namespace qb
