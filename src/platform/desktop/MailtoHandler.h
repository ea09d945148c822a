#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Which program opens mailto: links, from the XDG MIME handler database:
// the [Default Applications] of the mimeapps.list files, the user's first.
class MailtoHandler {
public:
    static inline const QString scheme = QStringLiteral("x-scheme-handler/mailto");

    // `lists`: the mimeapps.list files in the order they count; the first
    // is the user's own, where a new default is written.
    explicit MailtoHandler(QStringList lists);
    static MailtoHandler standard();

    // The desktop entry ("quillbox.desktop") that opens mailto: links, or none.
    std::optional<QString> current() const;
    bool isDefault(const QString &desktopID) const { return current() == desktopID; }
    // Makes `desktopID` the default in the user's list, keeping the rest of
    // it; false when the list can't be written.
    bool makeDefault(const QString &desktopID) const;

private:
    QStringList m_lists;
};

} // namespace qb
