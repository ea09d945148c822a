#pragma once

#include "core/SoundChoice.h"
#include "mail/store/SoundEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QSoundEffect;

namespace qb {

class PreferencesStore;

QString soundEventName(SoundEvent event);
std::optional<SoundEvent> soundEventFromName(const QString &name);
QList<SoundEvent> allSoundEvents();
QString soundEventTitle(SoundEvent event);
QString soundEventDetail(SoundEvent event);

// The application's own sounds: 23 of them, a few for each event.
namespace AppSounds {
struct Sound {
    QString id;
    SoundEvent event;
    QString name;
    bool operator==(const Sound &) const = default;
};
const QList<Sound> &all();
std::optional<Sound> sound(const QString &id);
QString defaultID(SoundEvent event);
// The sound's file among the resources.
QString resource(const QString &id);
} // namespace AppSounds

// Plays the events' sounds: the user's pick of the built-in ones (Qt
// Multimedia, one prepared effect per sound) or of the desktop's named
// sounds (libcanberra, the freedesktop theme). Where there is no audio
// device nothing sounds and nothing fails. GUI thread.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(PreferencesStore *preferences, QObject *parent = nullptr);
    ~SoundPlayer() override;

    SoundChoice choice(SoundEvent event) const;
    void play(SoundEvent event);
    void play(const SoundChoice &choice, std::optional<double> volume = std::nullopt);
    // Loads the effects of the sounds the events use now.
    void prepareOwnSound();

    // What played last and how many effects are loaded (tests read them).
    const QStringList &played() const { return m_played; }
    qsizetype preparedCount() const { return m_effects.size(); }

private:
    QSoundEffect *effect(const QString &id);
    void playSystem(const QString &name, double volume);

    QPointer<PreferencesStore> m_preferences;
    QHash<QString, QSoundEffect *> m_effects;
    QStringList m_played;
};

} // namespace qb
