/*
 * Keeps a map of stamped items in step with the other devices of a group through a server that
 * holds one sealed document per device. A round fetches the documents, opens them on a worker
 * pool, merges them with local changes, applies the result to the source, saves it and uploads
 * this device's document if the map changed. Local changes are found by comparing the source with
 * the snapshot kept from the last round. The engine or its key can change during any wait, so
 * coroutines check both before writing on. Only one round runs at a time.
 */
#include "sync/SyncEngine.h"

#include "mail/model/MailErrors.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"
#include "platform/keychain/SecretStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncDocument.h"
#include "sync/SyncError.h"
#include "sync/SyncServer.h"
#include "sync/SyncSource.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

using namespace std::chrono_literals;

namespace {

const QString deviceIDKey = QStringLiteral("syncDeviceID");
const QString stateFileName = QStringLiteral("sync-state.sealed");

qint64 wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QJsonObject snapshotToJson(const SyncSnapshot &s)
{
    QJsonObject o;
    for (auto it = s.begin(); it != s.end(); ++it)
        o.insert(it.key(), it.value().json());
    return o;
}

SyncSnapshot snapshotFromJson(const QJsonObject &o)
{
    SyncSnapshot s;
    for (auto it = o.begin(); it != o.end(); ++it)
        s.insert(it.key(), JSONValue::from(it.value()));
    return s;
}

// None stands for both "deleted in the map" and "not present here", so a deletion of something
// this device lacks counts as no difference.
bool sameValue(const std::optional<JSONValue> &a, const std::optional<JSONValue> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

// A document opened off the GUI thread.
struct Opened {
    QString device;
    // Milliseconds since 1970; the round divides by 1000 to make a date.
    double updated = 0;
    // Stays empty when the blob could not be opened or parsed.
    std::optional<SyncDocument> document;
};

// This device's document sealed off the GUI thread.
struct Sealed {
    QString blob;
    // The two flags tell the round which kind of error to throw once it is back from the worker.
    bool encodingFailed = false;
    bool sealingFailed = false;
};

} // namespace

SyncEngine::SyncEngine(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_source(m_options.source)
{
    // Used for stamps and the deletion horizon; the pacing of rounds runs on ContinuousClock
    // instead.
    m_nowMs = m_options.nowMs ? m_options.nowMs : std::function<qint64()>(wallClockMs);
    m_deviceName = m_options.deviceName;
    if (!m_options.transport)
        m_options.transport = std::make_shared<URLSessionHTTPClient>();
    // The id names this device's document on the server and marks its items, so it is kept across
    // starts. Without a defaults store each engine gets a new one.
    if (auto stored = m_options.defaults ? m_options.defaults->string(deviceIDKey) : std::nullopt) {
        m_deviceID = *stored;
    } else {
        m_deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        if (m_options.defaults)
            m_options.defaults->set(deviceIDKey, m_deviceID);
    }
    const QString folder = m_options.stateFolder.isEmpty() ? AppPaths::applicationSupport() : m_options.stateFolder;
    QDir().mkpath(folder);
    m_stateFile = QDir(folder).filePath(stateFileName);
}

SyncEngine::~SyncEngine() = default;

QCoro::Task<void> SyncEngine::load()
{
    QPointer<SyncEngine> self(this);
    auto *secrets = m_options.secrets;
    if (!secrets)
        co_return;
    std::optional<QString> stored = co_await secrets->read(SecretStore::syncKeyName());
    // A key adopted while the secret was being read wins over the stored one.
    if (!self || !stored || m_key)
        co_return;
    const auto bytes = crypto::decodeBase64Strict(stored->toLatin1());
    if (!bytes || bytes->size() != 32 || stored->toLatin1().size() != stored->size())
        co_return; // the secret stays; sync stays off
    m_key = SyncKey{*bytes};
    // Needs the key, because the state file is sealed under it. A failed restore does not stop
    // sync from being on.
    restore();
    setStatus(Status::syncing());
    emit keyChanged();
}

std::optional<QString> SyncEngine::activityChannel() const
{
    if (!m_key)
        return std::nullopt;
    return m_key->activityChannel();
}

// Gives each local change a stamp above the last one used or seen, even if the wall clock steps
// back. With last at 1000, a clock reading of 990 gives 1001 and one of 1500 gives 1500.
qint64 SyncEngine::nextStamp()
{
    const qint64 last = m_clock.last;
    // Merging refuses stamps past any clock, so this bound only guards the add.
    const qint64 next = last == std::numeric_limits<qint64>::max() ? last : last + 1;
    const qint64 t = std::max(nowMs(), next);
    m_clock.last = t;
    return t;
}

std::shared_ptr<SyncServer> SyncEngine::makeServer() const
{
    // Null tells callers there is nothing to talk to: no key, or no valid endpoint.
    if (!m_key || !m_options.endpoint || !m_options.endpoint->isValid())
        return nullptr;
    return std::make_shared<SyncServer>(*m_options.endpoint, *m_key, m_options.transport);
}

// Puts a new key in force and starts its bookkeeping afresh. A founder stamps all its items as its
// own, while a joining device leaves the map empty for its first round to fill from the group.
QCoro::Task<void> SyncEngine::adopt(SyncKey key, bool joining)
{
    QPointer<SyncEngine> self(this);
    m_key = key;
    emit keyChanged();
    // These describe the previous group; kept, they would make its items look like changes or
    // deletions in the new one.
    m_state.clear();
    m_lastLocal.clear();
    m_missingHere.clear();
    m_lastUpload.reset();
    m_hasJoined = !joining;
    if (!joining) {
        // Read before the items, so a later change shows as a moved counter instead of being
        // missed.
        const quint64 revision = m_source->revision();
        const auto items = m_source->items();
        for (auto it = items.begin(); it != items.end(); ++it)
            m_state.insert(it.key(), SyncItem{nextStamp(), m_deviceID, it.value()});
        m_lastLocal = items;
        m_lastLocalRevision = revision;
    }
    save();
    startLoop();
    // Memory and file already use the new key. If the write fails, sync goes on for this run, but
    // the key is not there to load at the next start.
    if (auto *secrets = m_options.secrets) {
        const QString text = QString::fromLatin1(key.data.toBase64());
        try {
            co_await secrets->write(text, SecretStore::syncKeyName());
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote() << "sync: the key could not be stored:" << userMessageOf(e);
        }
    }
    Q_UNUSED(self);
}

QCoro::Task<void> SyncEngine::join(SyncKey key)
{
    QPointer<SyncEngine> self(this);
    if (m_key == key) {
        co_await syncNow();
        co_return;
    }
    // Still built with the old key, so this must come before the new key is adopted. A failure to
    // leave is logged and does not stop the join.
    if (auto server = makeServer()) {
        try {
            co_await server->remove(m_deviceID);
        } catch (const std::exception &e) {
            qCInfo(lcApp).noquote() << "sync: leaving the old group failed:" << userMessageOf(e);
        }
        if (!self)
            co_return;
    }
    co_await adopt(key, true);
    if (!self)
        co_return;
    co_await syncNow();
}

QCoro::Task<void> SyncEngine::syncNow()
{
    QPointer<SyncEngine> self(this);
    auto server = makeServer();
    if (!server)
        co_return;
    // A call during a round only leaves a note and returns without waiting. Several such calls
    // lead to one further round, not one each.
    if (m_isRunning) {
        m_runAgain = true;
        co_return;
    }
    // The server object was built for this key, so a noted round repeats with it only while the
    // key is still the current one.
    const SyncKey key = *m_key;
    m_isRunning = true;
    m_runAgain = false;
    co_await round(key, server);
    if (!self)
        co_return;
    while (m_runAgain && m_key == key) {
        m_runAgain = false;
        co_await round(key, server);
        // The engine may have been destroyed during the wait; touching a member then would be use
        // after free.
        if (!self)
            co_return;
    }
    m_isRunning = false;
    emit roundFinished();
}

void SyncEngine::syncIfStale(std::chrono::milliseconds age)
{
    if (!m_key)
        return;
    // The time is taken when a round starts, so a failed pull counts as recent too. With no pull
    // yet, a round runs.
    if (m_lastPull && ContinuousClock::now() - *m_lastPull < age)
        return;
    syncNow(); // runs by itself
}

void SyncEngine::startLoop()
{
    // The timer doubles as the mark that the loop runs, which makes repeated calls harmless.
    if (!m_key || m_loop || !m_options.runsByItself)
        return;
    m_loop = new QTimer(this);
    m_loop->setInterval(m_options.checkInterval);
    connect(m_loop, &QTimer::timeout, this, &SyncEngine::check);
    m_loop->start();
    // Checks at once instead of waiting out the first interval.
    check();
}

bool SyncEngine::roundIsDue() const
{
    if (!m_key)
        return false;
    if (!m_lastPull)
        return true;
    const auto since = ContinuousClock::now() - *m_lastPull;
    // At 90 seconds since the last pull a round is due in front, but in the background only if the
    // source's counter moved.
    if (since >= (m_isInFront() ? 60s : 300s))
        return true;
    // The counter answers in constant time; only when it moved are the
    // items themselves compared.
    return m_source->revision() != m_lastLocalRevision;
}

void SyncEngine::check()
{
    // A tick during a round is dropped without a note, as the next tick asks again.
    if (m_isRunning || !roundIsDue())
        return;
    if (m_lastPull && ContinuousClock::now() - *m_lastPull < (m_isInFront() ? 60s : 300s)) {
        // Only the counter moved: a round only if the items really differ.
        const quint64 revision = m_source->revision();
        if (m_source->items() == m_lastLocal) {
            // Remembers the counter for equal items, so the following ticks do not compare them
            // all again.
            m_lastLocalRevision = revision;
            return;
        }
    }
    syncNow(); // runs by itself
}

QCoro::Task<void> SyncEngine::turnOff()
{
    QPointer<SyncEngine> self(this);
    if (!m_key)
        co_return;
    // Stopped before the first wait, so no tick can start a round while the document is being
    // removed.
    delete m_loop;
    m_loop = nullptr;
    // Needs the key, so the server is told before the key is dropped. Failure there does not keep
    // sync on.
    if (auto server = makeServer()) {
        try {
            co_await server->remove(m_deviceID);
        } catch (const std::exception &e) {
            qCInfo(lcApp).noquote() << "sync: removing this device's document failed:" << userMessageOf(e);
        }
        if (!self)
            co_return;
    }
    // A round still waiting sees that the key changed and stops without writing anything more.
    m_key.reset();
    m_state.clear();
    m_lastLocal.clear();
    m_missingHere.clear();
    m_lastUpload.reset();
    setPeers({});
    QFile::remove(m_stateFile);
    setStatus(Status::off());
    emit keyChanged();
    if (auto *secrets = m_options.secrets) {
        try {
            co_await secrets->remove(SecretStore::syncKeyName());
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote() << "sync: the key could not be removed:" << userMessageOf(e);
        }
    }
}

void SyncEngine::setStatus(Status s)
{
    // Listeners hear only of real changes, and the new value is in place before the signal goes
    // out.
    if (s == m_status)
        return;
    m_status = std::move(s);
    emit statusChanged();
}

void SyncEngine::setPeers(QList<Peer> p)
{
    if (p == m_peers)
        return;
    m_peers = std::move(p);
    emit peersChanged();
}

bool SyncEngine::isUnavailable(const QString &key) const
{
    const auto prefixes = m_source->unavailablePrefixes();
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return key.startsWith(p); });
}

// Records what changed here since the last snapshot. If that held a=1 and b=2 and the source now
// has a=1 and c=3, then a keeps its stamp, c gets a new one and b gets a new one without a value,
// which is how a deletion travels.
void SyncEngine::stampLocalChanges(const SyncSnapshot &snapshot, const QStringList &lost)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        const auto held = m_lastLocal.constFind(it.key());
        // Restamping an unchanged item would let it override a newer change made on another
        // device.
        if (held != m_lastLocal.constEnd() && held.value() == it.value())
            continue;
        m_state.insert(it.key(), SyncItem{nextStamp(), m_deviceID, it.value()});
    }
    const QStringList unavailable = m_source->unavailablePrefixes();
    for (auto it = m_lastLocal.begin(); it != m_lastLocal.end(); ++it) {
        // Absence of a "tracked:" item is never taken as a deletion.
        if (snapshot.contains(it.key()) || it.key().startsWith(QLatin1String("tracked:")))
            continue;
        // A kind whose file did not load is missing, not deleted; so is a
        // record lost with it, once the kind loads again without it: the
        // group's copy comes back.
        if (std::any_of(unavailable.begin(), unavailable.end(), [&](const QString &p) { return it.key().startsWith(p); }))
            continue;
        // Lost to damage here, at this start or an earlier one.
        if (std::any_of(lost.begin(), lost.end(), [&](const QString &p) { return it.key().startsWith(p); }))
            continue;
        // The last snapshot lists these only because they were carried over while their kind was
        // unavailable, so their absence proves no deletion.
        if (m_missingHere.contains(it.key()))
            continue;
        m_state.insert(it.key(), SyncItem{nextStamp(), m_deviceID, std::nullopt});
    }
}

void SyncEngine::takeSnapshotAsLastLocal()
{
    const quint64 revision = m_source->revision();
    SyncSnapshot snapshot = m_source->items();
    // A kind that loads again has had its lost records applied back.
    m_missingHere.removeIf([this](const QString &k) { return !isUnavailable(k); });
    // Keep what an unavailable kind had, so it is neither lost nor new.
    for (auto it = m_lastLocal.begin(); it != m_lastLocal.end(); ++it)
        if (!snapshot.contains(it.key()) && isUnavailable(it.key())) {
            // Carried over with its old value, so that it is not stamped as new when the kind
            // loads again; the set beside it keeps it from being stamped as deleted.
            snapshot.insert(it.key(), it.value());
            m_missingHere.insert(it.key());
        }
    m_lastLocal = std::move(snapshot);
    m_lastLocalRevision = revision;
}

QCoro::Task<void> SyncEngine::round(SyncKey key, std::shared_ptr<SyncServer> server)
{
    QPointer<SyncEngine> self(this);
    // Kept so that a passing network failure can bring back the status from before the round.
    const Status previous = m_status;
    setStatus(Status::syncing());
    // Set before the request, so a failing server is asked again only after the usual interval,
    // not at every tick.
    m_lastPull = ContinuousClock::now();
    ++m_roundsRun;
    try {
        QList<SyncServer::Stored> listing = co_await server->documents();
        // The same check follows each wait below: a changed key means this data belongs to a group
        // the device has left.
        if (!self || m_key != key)
            co_return;

        // Opening and parsing every document is heavy: off the GUI thread.
        const QString own = m_deviceID;
        // Captures copies only, so the worker never touches the engine, which may go away
        // meanwhile.
        auto openAll = [listing, key, own] {
            QList<Opened> out;
            for (const auto &entry : listing) {
                // This device's own document is skipped, since its map is already held here.
                if (entry.device == own)
                    continue;
                Opened o{entry.device, entry.updated, std::nullopt};
                try {
                    o.document = SyncDocument::open(entry.blob, key);
                } catch (const std::exception &) {
                }
                out.append(std::move(o));
            }
            return out;
        };
        QFuture<QList<Opened>> opening = QtConcurrent::run(&longJobs(), std::move(openAll));
        QList<Opened> opened = co_await opening;
        if (!self || m_key != key)
            co_return;

        SyncItems incoming;
        QList<Peer> peers;
        qsizetype refused = 0;
        for (auto &o : opened) {
            // One unreadable document is logged and left out; the others still merge.
            if (!o.document) {
                qCCritical(lcApp) << "sync: a document could not be opened";
                continue;
            }
            SyncItems items = std::move(o.document->items);
            // Dropped before merging: such a stamp could beat every honest change and would push
            // this device's clock up with it.
            const auto beyond = items.removeIf([](const SyncItems::iterator &it) { return it->t > latestStampMs; });
            if (beyond > 0)
                qCWarning(lcApp) << "sync:" << beyond << "items stamped past any clock were refused";
            refused += beyond;
            mergeSyncItems(items, incoming);
            peers.append(Peer{o.device, o.document->name, o.document->platform,
                              Date::fromSecondsSince1970(o.updated / 1000.0)});
        }
        // Must precede any new stamp in this round, so that a change made here ranks above
        // everything just received.
        for (const auto &item : incoming)
            m_clock.last = std::max(m_clock.last, item.t);
        // Latest first; equal times keep the listing's order.
        std::stable_sort(peers.begin(), peers.end(), [](const Peer &a, const Peer &b) { return a.updated > b.updated; });
        setPeers(std::move(peers));

        const SyncSnapshot snapshot = m_source->items();
        const QStringList lost = m_source->lostPrefixes();
        if (m_hasJoined) {
            // Local changes are stamped before the merge, so they take part in it instead of being
            // overwritten by the group's older values.
            stampLocalChanges(snapshot, lost);
            mergeSyncItems(incoming, m_state);
        } else {
            // On a first round the group's values win. With a=1 in the group and a=5 here, a
            // becomes 1; an item the group lacks or has deleted is added from here if the source
            // finds it worth sending.
            m_state = incoming;
            for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
                const auto group = incoming.constFind(it.key());
                if (group != incoming.constEnd() && group->hasValue())
                    continue;
                if (!m_source->isWorthSending(it.key(), it.value()))
                    continue;
                m_state.insert(it.key(), SyncItem{nextStamp(), m_deviceID, it.value()});
            }
            // Set only once the group's documents have been merged, so a round that fails earlier
            // is treated as a first round again.
            m_hasJoined = true;
        }

        QSet<QString> keys;
        for (auto it = m_state.begin(); it != m_state.end(); ++it) {
            const auto local = snapshot.constFind(it.key());
            const auto localValue = local == snapshot.constEnd() ? std::nullopt : std::optional<JSONValue>(*local);
            // Only keys whose value differs from the source's are applied, so an unchanged map
            // costs no write.
            if (!sameValue(it->v, localValue))
                keys.insert(it.key());
        }
        // Also hands over items held here that the map does not know, such as those not worth
        // sending.
        for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
            if (!m_state.contains(it.key()))
                keys.insert(it.key());
        // A kind that did not load cannot take changes now; its keys differ again in a later
        // round.
        keys.removeIf([this](const QString &k) { return isUnavailable(k); });

        if (!keys.isEmpty()) {
            // A copy for the source to keep through its wait, while the engine's own map stays in
            // place for saving.
            SyncItems state = m_state;
            co_await m_source->apply(std::move(keys), std::move(state));
            // Turned off or paired again meanwhile: the map now belongs to
            // another group (or none), so this round writes nothing more.
            if (!self || m_key != key)
                co_return;
        }
        // Comes after applying, so that values taken from the group do not look like local changes
        // in the next round.
        takeSnapshotAsLastLocal();
        // What was applied is in the application's data now: keep the state
        // that says so, even if the upload below fails. Once it is kept, what
        // a lost kind still lacks is no longer among the items this device
        // had, so no later start can take it for a deletion.
        if (save() && !lost.isEmpty())
            m_source->lostCameBack(lost);

        // Whole seconds, rounded down: a time of 1234567 ms counts as 1234 s before the horizon is
        // taken off.
        const qint64 horizon = (nowMs() / 1000 - deletionHorizonSeconds) * 1000;
        // Old deletions are dropped so the map does not grow forever; items with a value stay
        // whatever their age.
        m_state.removeIf([horizon](const SyncItems::iterator &it) { return !it->hasValue() && it->t <= horizon; });

        // Refused items leave the devices apart: that is no "synced".
        const auto finished = [&] {
            if (refused == 0)
                return Status::synced(Date::now());
            if (refused == 1)
                return Status::failed(QCoreApplication::translate("Sync", "A change from another device was left out: it is "
                                                                          "dated past any real date. Check the date on your "
                                                                          "other devices."));
            return Status::failed(QCoreApplication::translate("Sync", "%1 changes from another device were left out: they "
                                                                      "are dated past any real date. Check the date on "
                                                                      "your other devices.")
                                      .arg(refused));
        };
        // The last upload is not part of the state file, so the first full round after a start
        // uploads even an unchanged map.
        if (m_lastUpload && *m_lastUpload == m_state) {
            // Keeps the map without the deletions just dropped.
            save();
            setStatus(finished());
            co_return;
        }

        // The whole map goes out, including items that came from other devices, not just the
        // changes.
        SyncDocument document{1, m_deviceID, m_deviceName, m_options.platform, m_state};
        auto seal = [document, key] {
            Sealed s;
            try {
                s.blob = document.sealed(key);
            } catch (const SyncError &) {
                s.sealingFailed = true;
            } catch (const std::exception &) {
                s.encodingFailed = true;
            }
            return s;
        };
        QFuture<Sealed> sealing = QtConcurrent::run(&longJobs(), std::move(seal));
        Sealed sealed = co_await sealing;
        if (!self || m_key != key)
            co_return;
        if (sealed.sealingFailed)
            throw SyncError::sealing();
        if (sealed.encodingFailed)
            throw EncodingError(QStringLiteral("sync: this device's document could not be written"));
        const SyncItems uploaded = m_state;
        co_await server->upload(sealed.blob, m_deviceID);
        if (!self || m_key != key)
            co_return;
        // Set only after the upload succeeded; after a failure the maps still differ and the next
        // round sends again.
        m_lastUpload = uploaded;
        save();
        setStatus(finished());
    } catch (const std::exception &e) {
        // The error may arrive after the engine is gone, and then there is no status left to set.
        if (self)
            roundFailed(e, previous);
    }
}

void SyncEngine::roundFailed(const std::exception &e, const Status &previous)
{
    const QString host = m_options.endpoint ? m_options.endpoint->host() : QString();
    // Tested first because waiting does not help here: the user has to pair again.
    if (const auto *s = dynamic_cast<const SyncError *>(&e); s && s->kind() == SyncError::Kind::refused) {
        setStatus(Status::failed(
            host + QCoreApplication::translate("Sync", " no longer knows this device's key. Turn sync off and pair again.")));
        return;
    }
    const QString text = userMessageOf(e);
    if (dynamic_cast<const HTTPTransportError *>(&e) || isNetworkError(e)) {
        qCInfo(lcApp).noquote() << QStringLiteral("sync: %1 (passing, not shown)").arg(text);
        // A network failure passes, so "synced" stays as it was; any other status, an earlier
        // failure included, becomes "syncing".
        setStatus(previous.kind == Status::Kind::synced ? previous : Status::syncing());
        return;
    }
    qCInfo(lcApp).noquote() << QStringLiteral("sync: %1").arg(text);
    setStatus(Status::failed(text));
}

// Seals the map, the snapshot, the clock and the joining marks into one file, so that they match
// each other after a restart. The result matters to the round, which reports lost records as back
// only once the file is written.
bool SyncEngine::save()
{
    if (!m_key)
        return false;
    try {
        const QJsonObject saved{{QStringLiteral("state"), syncItemsToJson(m_state)},
                                {QStringLiteral("lastLocal"), snapshotToJson(m_lastLocal)},
                                {QStringLiteral("clock"), m_clock.toJson()},
                                {QStringLiteral("hasJoined"), m_hasJoined},
                                {QStringLiteral("missingHere"), QJsonArray::fromStringList(QStringList(m_missingHere.begin(), m_missingHere.end()))}};
        // Sealed under the group's key, so a file from another group does not open.
        const QByteArray sealed = m_key->seal(QJsonDocument(saved).toJson(QJsonDocument::Compact));
        if (const KeptFileOutcome written = writeKeptFile(m_stateFile, sealed, {false, m_options.stateWrites}); !written) {
            qCWarning(lcApp).noquote() << "sync: the state file could not be written:" << written.reason;
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcApp).noquote() << "sync: the state could not be sealed:" << userMessageOf(e);
        return false;
    }
}

bool SyncEngine::restore()
{
    if (!m_key)
        return false;
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        // Throws for a box made under another key, which ends as false like any other unreadable
        // file.
        const QByteArray plain = m_key->open(file.readAll());
        QJsonParseError error;
        const auto json = QJsonDocument::fromJson(plain, &error);
        if (error.error != QJsonParseError::NoError || !json.isObject())
            return false;
        const auto o = json.object();
        const auto state = o.value(QStringLiteral("state"));
        const auto lastLocal = o.value(QStringLiteral("lastLocal"));
        const auto clock = o.value(QStringLiteral("clock"));
        const auto hasJoined = o.value(QStringLiteral("hasJoined"));
        if (!state.isObject() || !lastLocal.isObject() || !clock.isObject() || !hasJoined.isBool())
            return false;
        // Items and clock are parsed into locals first, so an exception from either leaves the
        // engine's members as they were.
        SyncItems restoredState = syncItemsFromJson(state.toObject());
        SyncClock restoredClock = SyncClock::fromJson(clock.toObject());
        m_state = std::move(restoredState);
        m_lastLocal = snapshotFromJson(lastLocal.toObject());
        m_clock = restoredClock;
        m_hasJoined = hasJoined.toBool();
        // Absent from states saved before it was kept.
        m_missingHere.clear();
        for (const auto &k : o.value(QStringLiteral("missingHere")).toArray())
            if (k.isString())
                m_missingHere.insert(k.toString());
        // The counter is this process's own: the next check compares items.
        m_lastLocalRevision = m_source->revision() + 1;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace qb
