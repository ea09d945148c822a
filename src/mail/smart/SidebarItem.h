#pragma once

#include "mail/model/Mailbox.h"
#include "mail/model/SidebarSection.h"
#include "mail/model/SmartFilter.h"

#include <QHash>
#include <QString>
#include <optional>
#include <variant>

namespace qb {

class PreferencesStore;

// One entry of the mail sidebar. Its key is the entry's only stored
// identity: the hidden set, the saved orders and drag payloads carry it.
// Keys are built and compared, never split back into an item.
class SidebarItem {
public:
    enum class Kind { section, mailbox, smart, label, account, folder };

    static SidebarItem section(SidebarSection s) { return SidebarItem(Kind::section, s); }
    static SidebarItem mailbox(const Mailbox &m) { return SidebarItem(Kind::mailbox, m); }
    static SidebarItem smart(const SmartFilter &f) { return SidebarItem(Kind::smart, f); }
    static SidebarItem label(const QString &id) { return SidebarItem(Kind::label, id); }
    static SidebarItem account(const QString &id) { return SidebarItem(Kind::account, id); }
    static SidebarItem folder(const QString &id) { return SidebarItem(Kind::folder, id); }

    Kind kind() const { return m_kind; }
    std::optional<SidebarSection> sectionValue() const;
    std::optional<Mailbox> mailboxValue() const;
    std::optional<SmartFilter> smartValue() const;
    // The label, account or folder id.
    std::optional<QString> idValue() const;

    // "section:smartFolders", "mailbox:all:sent", "smart:needsReply",
    // "label:<id>", "account:<id>", "folder:<id>".
    QString key() const;
    static QString mailboxKey(const Mailbox &mailbox);
    static QString smartKey(const SmartFilter &filter);

    // Visibility, kept in the settings "sidebarHidden",
    // "hiddenUnifiedMailboxes" and "sidebarShowsLabels".
    bool isHidden(const PreferencesStore &preferences) const;
    void setHidden(bool hidden, PreferencesStore &preferences) const;
    static bool anyHidden(const PreferencesStore &preferences);
    static void showAll(PreferencesStore &preferences);

    friend bool operator==(const SidebarItem &a, const SidebarItem &b)
    {
        return a.m_kind == b.m_kind && a.m_value == b.m_value;
    }

private:
    using Value = std::variant<SidebarSection, Mailbox, SmartFilter, QString>;
    SidebarItem(Kind kind, Value value) : m_kind(kind), m_value(std::move(value)) {}
    // The role of a unified mailbox (every folder of one role), if it is one.
    std::optional<MailFolder::Role> unifiedRole() const;

    Kind m_kind;
    Value m_value;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);

} // namespace qb
