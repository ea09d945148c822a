/*
 * Pairs a connection state with a failure's text, which the factories set for failed only.
 */
#pragma once

#include <QString>

namespace qb::store {

// How an account's connection stands.
struct AccountStatus {
    enum class Kind { failed, connecting, ready };
    Kind kind = Kind::connecting;
    QString message;   // for `failed`

    static AccountStatus failed(QString message) { return {Kind::failed, std::move(message)}; }
    static AccountStatus connecting() { return {Kind::connecting, {}}; }
    static AccountStatus ready() { return {Kind::ready, {}}; }
    // Compares the message too, so two failures with different texts differ.
    bool operator==(const AccountStatus &) const = default;
};

} // namespace qb::store
