#pragma once

#include <QString>
#include <optional>

namespace qb {

enum class SoundEvent;

// What the user picked for one event: one of the application's own sounds,
// a named desktop sound, the notification service's own, or none.
struct SoundChoice {
    enum class Kind { own, system, notificationDefault, none };
    Kind kind = Kind::none;
    QString value;   // own: the sound id; system: the desktop sound's name
    static SoundChoice own(QString id) { return {Kind::own, std::move(id)}; }
    static SoundChoice system(QString name) { return {Kind::system, std::move(name)}; }
    static SoundChoice notificationDefault() { return {Kind::notificationDefault, {}}; }
    static SoundChoice none() { return {Kind::none, {}}; }
    bool operator==(const SoundChoice &) const = default;

    // Both live with the sound player, which knows the events' own sounds.
    static SoundChoice parse(const QString &text);
    // None: the event's entry goes (its own default sound).
    std::optional<QString> storedText(SoundEvent event) const;
};

} // namespace qb
