/*
 * Turns an event of the application into something audible. An event goes through choice(), which
 * reads the stored text from the preferences, parses it and settles on a sound this computer can
 * play, with the event's built-in default as the fallback. play() then hands built-in sounds to
 * cached QSoundEffect objects and desktop sounds to libcanberra. The event names and sound ids in
 * the tables tie the parts together: a name is the key of a stored pick, and an id is also the
 * stem of a resource's file name.
 */
#include "ui/palette/SoundPlayer.h"

#include "platform/sounds/DesktopSounds.h"
#include "settings/PreferencesStore.h"

#include <canberra.h>

#include <QCoreApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>
#include <cmath>

// Outside the namespace, as the resource's own initialiser is.
static void initSoundResources()
{
    // Runs at most twice in a process, as AppSounds::resource() and the SoundPlayer constructor
    // each guard their call with a static of their own.
    Q_INIT_RESOURCE(sounds);
}

namespace qb {

namespace {

// The desktop's sounds go through one context for the whole process, made
// at the first and never destroyed: libcanberra plays each sound on a
// thread of its backend's, and destroying a context unloads the backend
// while those threads are still on their way out, which crashed the
// process a moment later. Used from the GUI thread only.
ca_context *desktopSoundContext()
{
    static ca_context *context = nullptr;
    // A failed creation leaves the static null, so the next call tries again and the caller has to
    // cope with a null result.
    if (!context) {
        ca_context *made = nullptr;
        if (ca_context_create(&made) == CA_SUCCESS)
            context = made;
    }
    return context;
}

} // namespace

// choice() looks up the user's stored pick under this name, so changing a name cuts existing picks
// off from their event.
QString soundEventName(SoundEvent event)
{
    switch (event) {
    case SoundEvent::send: return QStringLiteral("send");
    case SoundEvent::newMail: return QStringLiteral("new-mail");
    case SoundEvent::reminder: return QStringLiteral("reminder");
    case SoundEvent::error: return QStringLiteral("error");
    case SoundEvent::archive: return QStringLiteral("archive");
    case SoundEvent::delete_: return QStringLiteral("delete");
    case SoundEvent::undo: return QStringLiteral("undo");
    }
    return {};
}

// soundEventFromName() and prepareOwnSound() go through this list, so a new event has to be added
// here by hand or both pass it over.
QList<SoundEvent> allSoundEvents()
{
    return {SoundEvent::send,    SoundEvent::newMail, SoundEvent::reminder, SoundEvent::error,
            SoundEvent::archive, SoundEvent::delete_, SoundEvent::undo};
}

std::optional<SoundEvent> soundEventFromName(const QString &name)
{
    for (SoundEvent e : allSoundEvents())
        if (soundEventName(e) == name)
            return e;
    return std::nullopt;
}

QString soundEventTitle(SoundEvent event)
{
    // The second string is Qt's disambiguation: translators see it, and it takes part in the
    // lookup beside the text.
    const auto tr = [](const char *s, const char *c) { return QCoreApplication::translate("SoundEvent", s, c); };
    switch (event) {
    case SoundEvent::send: return tr("Send", "Settings → Sounds: the sound when a message goes.");
    case SoundEvent::newMail: return tr("New Mail", "Settings → Sounds: the sound of a new mail notification.");
    case SoundEvent::reminder: return tr("Reminder", "Settings → Sounds: no reply yet, or back from snooze.");
    case SoundEvent::error: return tr("Error", "Settings → Sounds: something could not be done.");
    case SoundEvent::archive: return tr("Archive", "Settings → Sounds: a message archived.");
    case SoundEvent::delete_: return tr("Delete", "Settings → Sounds: a message deleted.");
    case SoundEvent::undo: return tr("Undo", "Settings → Sounds: something undone.");
    }
    return {};
}

QString soundEventDetail(SoundEvent event)
{
    const auto tr = [](const char *s) { return QCoreApplication::translate("SoundEvent", s); };
    switch (event) {
    case SoundEvent::send: return tr("When a message has gone");
    case SoundEvent::newMail: return tr("With a new mail notification");
    case SoundEvent::reminder: return tr("When nobody replied, or mail is back from snooze");
    case SoundEvent::error: return tr("When something couldn't be sent or done");
    case SoundEvent::archive: return tr("When mail is archived");
    case SoundEvent::delete_: return tr("When mail is deleted");
    case SoundEvent::undo: return tr("When something is undone");
    }
    return {};
}

namespace AppSounds {

const QList<Sound> &all()
{
    using E = SoundEvent;
    // An id serves both as the file name's stem in resource() and as the value storedText()
    // writes, so it has to stay as it is once users have picked it. The ids defaultID() returns
    // must be in this list.
    static const QList<Sound> sounds{
        {"send-a", E::send, "Paper Plane"},      {"send-b", E::send, "Whoosh"},
        {"send-c", E::send, "Flying Note"},      {"new-mail-a", E::newMail, "Chime"},
        {"new-mail-b", E::newMail, "Crystal"},   {"new-mail-c", E::newMail, "Marimba"},
        {"new-mail-d", E::newMail, "Knock"},     {"new-mail-e", E::newMail, "Pop"},
        {"reminder-a", E::reminder, "Double Tap"}, {"reminder-b", E::reminder, "Small Bell"},
        {"reminder-c", E::reminder, "Rising"},   {"error-a", E::error, "Falling Pair"},
        {"error-b", E::error, "Thud"},           {"error-c", E::error, "Double Click"},
        {"archive-a", E::archive, "Slide"},      {"archive-b", E::archive, "Click"},
        {"archive-c", E::archive, "Tuck"},       {"delete-a", E::delete_, "Crumple"},
        {"delete-b", E::delete_, "Drop"},        {"delete-c", E::delete_, "Bin"},
        {"undo-a", E::undo, "Rewind"},           {"undo-b", E::undo, "Note Back"},
        {"undo-c", E::undo, "Click Back"},
    };
    return sounds;
}

std::optional<Sound> sound(const QString &id)
{
    for (const Sound &s : all())
        if (s.id == id)
            return s;
    return std::nullopt;
}

// choice() falls back to these without a further check. The default isn't always the first of its
// event: new mail takes "new-mail-c".
QString defaultID(SoundEvent event)
{
    switch (event) {
    case SoundEvent::send: return QStringLiteral("send-a");
    case SoundEvent::newMail: return QStringLiteral("new-mail-c");
    case SoundEvent::reminder: return QStringLiteral("reminder-a");
    case SoundEvent::error: return QStringLiteral("error-c");
    case SoundEvent::archive: return QStringLiteral("archive-a");
    case SoundEvent::delete_: return QStringLiteral("delete-c");
    case SoundEvent::undo: return QStringLiteral("undo-c");
    }
    return {};
}

QString resource(const QString &id)
{
    // Registered here as well as in the constructor, so that a path can be used before a
    // SoundPlayer exists.
    static const bool registered = [] {
        initSoundResources();
        return true;
    }();
    Q_UNUSED(registered);
    // "send-a" gives ":/sounds/send-a.wav". The id isn't checked here; effect() does that.
    return QStringLiteral(":/sounds/") + id + QStringLiteral(".wav");
}

} // namespace AppSounds

SoundChoice SoundChoice::parse(const QString &text)
{
    if (text == QLatin1String("none"))
        return none();
    if (text == QLatin1String("default"))
        return notificationDefault();
    // The prefix is 7 characters long, so "system:bell" leaves the name "bell".
    if (text.startsWith(QLatin1String("system:")))
        return system(text.mid(7));
    if (text.startsWith(QLatin1String("own:")))
        return own(text.mid(4));
    // Text without a known prefix counts as a bare id: "send-b" reads the same as "own:send-b". An
    // id that isn't in the table is caught later, in choice().
    return own(text);
}

// An empty result means there is nothing to store, because the choice is the event's default. For
// the send event "send-a" gives no text, while "send-b" gives "own:send-b".
std::optional<QString> SoundChoice::storedText(SoundEvent event) const
{
    switch (kind) {
    case Kind::system: return QStringLiteral("system:") + value;
    case Kind::notificationDefault: return QStringLiteral("default");
    case Kind::none: return QStringLiteral("none");
    case Kind::own:
        if (value == AppSounds::defaultID(event))
            return std::nullopt;
        return QStringLiteral("own:") + value;
    }
    return std::nullopt;
}

SoundPlayer::SoundPlayer(PreferencesStore *preferences, QObject *parent) : QObject(parent), m_preferences(preferences)
{
    static const bool registered = [] {
        initSoundResources();
        return true;
    }();
    Q_UNUSED(registered);
}

SoundPlayer::~SoundPlayer() = default;

// Resolves to a choice of kind own, system or none; a stored "default" comes back as the event's
// own default sound.
SoundChoice SoundPlayer::choice(SoundEvent event) const
{
    const QString fallback = AppSounds::defaultID(event);
    if (!m_preferences)
        return SoundChoice::own(fallback);
    const auto &stored = m_preferences->soundChoices();
    const auto it = stored.find(soundEventName(event));
    if (it == stored.end())
        return SoundChoice::own(fallback);
    const SoundChoice picked = SoundChoice::parse(it->second);
    switch (picked.kind) {
    // A stored id that isn't in the table falls back to the event's default.
    case SoundChoice::Kind::own: return AppSounds::sound(picked.value) ? picked : SoundChoice::own(fallback);
    case SoundChoice::Kind::system: {
        // The stored name stays as it is (it may come from another computer);
        // here it plays the theme's sound for it, or the event's own when the
        // theme has none.
        const std::optional<QString> here = DesktopSounds::standIn(picked.value);
        return here ? SoundChoice::system(*here) : SoundChoice::own(fallback);
    }
    case SoundChoice::Kind::notificationDefault: return SoundChoice::own(fallback);
    case SoundChoice::Kind::none: return picked;
    }
    return SoundChoice::own(fallback);
}

// Only this overload looks at the preference that turns sounds on; the one taking a SoundChoice
// plays whatever that says.
void SoundPlayer::play(SoundEvent event)
{
    if (!m_preferences || !m_preferences->playsSounds())
        return;
    play(choice(event));
}

void SoundPlayer::play(const SoundChoice &choice, std::optional<double> volume)
{
    // An explicit volume wins over the preference, and 0.8 stands in without preferences. The
    // clamp turns 1.5 into 1.0.
    const double v = std::clamp(volume.value_or(m_preferences ? m_preferences->soundVolume() : 0.8), 0.0, 1.0);
    switch (choice.kind) {
    case SoundChoice::Kind::own:
        if (QSoundEffect *e = effect(choice.value)) {
            e->setVolume(float(v));
            // Stopping first makes a sound that is still playing start again from its beginning.
            e->stop();
            e->play();
            m_played.append(choice.value);
        }
        return;
    case SoundChoice::Kind::system:
        playSystem(DesktopSounds::standIn(choice.value).value_or(choice.value), v);
        return;
    case SoundChoice::Kind::notificationDefault:
    case SoundChoice::Kind::none: return;
    }
}

QSoundEffect *SoundPlayer::effect(const QString &id)
{
    // value() gives null for an id that has no effect yet. Failures aren't cached, so a later call
    // checks again.
    if (QSoundEffect *e = m_effects.value(id))
        return e;
    if (!AppSounds::sound(id) || !QFile::exists(AppSounds::resource(id)))
        return nullptr;
    // The player is the parent and so the owner; the hash only refers to the effect.
    auto *e = new QSoundEffect(this);
    e->setSource(QUrl(QStringLiteral("qrc") + AppSounds::resource(id)));
    m_effects.insert(id, e);
    return e;
}

void SoundPlayer::playSystem(const QString &name, double volume)
{
    if (name.isEmpty())
        return;
    ca_context *const context = desktopSoundContext();
    if (!context)
        return;
    // Volume in decibels; a name the theme doesn't have plays nothing.
    const QByteArray db = QByteArray::number(volume > 0 ? 20 * std::log10(volume) : -96.0, 'f', 1);
    // Both byte arrays are named variables so that the pointers passed below stay valid throughout
    // the call, whose property list ends at the nullptr.
    const QByteArray id = name.toUtf8();
    if (ca_context_play(context, 0, CA_PROP_EVENT_ID, id.constData(),
                        CA_PROP_CANBERRA_VOLUME, db.constData(), nullptr)
        == CA_SUCCESS)
        m_played.append(QStringLiteral("system:") + name);
}

// Goes through choice(), so the effect loaded is the one play() will ask for, fallbacks included.
// It does nothing while sounds are turned off.
void SoundPlayer::prepareOwnSound()
{
    if (!m_preferences || !m_preferences->playsSounds())
        return;
    for (SoundEvent e : allSoundEvents()) {
        const SoundChoice c = choice(e);
        if (c.kind == SoundChoice::Kind::own)
            effect(c.value);
    }
}

} // namespace qb
