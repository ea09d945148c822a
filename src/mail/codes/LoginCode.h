#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// What one message holds of sign-in mail: a one-time code, a sign-in or
// confirmation link, or both. The detector never hands out an empty one.
struct LoginCode {
    // Exactly as shown and copied, spaces removed.
    std::optional<QString> code;
    // An http or https link.
    std::optional<QUrl> link;
    // The message asks to confirm an address or account through the link.
    bool confirms = false;

    bool isEmpty() const { return !code && !link; }
    bool operator==(const LoginCode &) const = default;
};

size_t qHash(const LoginCode &code, size_t seed = 0) noexcept;

} // namespace qb
