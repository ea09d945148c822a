// The queue of kept writes: keeping, the widening schedule and its timer,
// giving up and telling, letting go writes whose folder changed, and the
// rows in the "later" table that carry them across quitting.

#include "mail/store/KeptWrites.h"

#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

// Queues server writes that failed for a passing reason and sends them again until they go through
// or are given up. keep stamps a write, stores its row and arms one timer for the earliest due
// write; the timer runs retry, which sends the due writes one after another, settles or
// reschedules them, and arms the timer again. A write with a kind also has a row in the cache,
// from which restore rebuilds it after a restart with the functions registered for that kind.
// Passes never overlap: a call during one only asks for another pass after it.
ContinuousClock::duration keptSpan(std::chrono::seconds s)
{
    return std::chrono::duration_cast<ContinuousClock::duration>(s);
}

// For spans with fractions, such as the waited time read from a row; what is smaller than a tick
// of the clock is cut off.
ContinuousClock::duration keptSpan(double seconds)
{
    return std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(seconds));
}

bool isThrottledByService(const std::exception &error)
{
    const auto *e = dynamic_cast<const MailServiceError *>(&error);
    return e && e->errorCase() == MailServiceError::Case::throttled;
}

// A failure about signing in that only the user can mend.
bool isSignInTrouble(const std::exception &error)
{
    // Ruled out first, so that a sign-in that failed only because the connection did is retried as
    // a network failure and doesn't wait for the user.
    if (isNetworkError(error))
        return false;
    const auto *e = dynamic_cast<const MailServiceError *>(&error);
    if (e && e->errorCase() == MailServiceError::Case::signInRefused)
        return true;
    return loginFailureText(error).has_value();
}

} // namespace

QString KeptWrites::rowKind()
{
    // Rows are stored, loaded and deleted under this name; with another one, restore would no
    // longer find the rows already written.
    return QStringLiteral("keptwrite");
}

KeptWrites::KeptWrites(MailCache *cache, const StoreTuning &tuning, const StoreDirectory &directory,
                       const FolderSyncState &listing, Notices &notices, const store::StoreHooks &hooks,
                       InboxWatches &watches)
    : m_cache(cache), m_tuning(tuning), m_directory(directory), m_listing(listing), m_notices(notices),
      m_hooks(hooks), m_watches(watches), m_alive(std::make_shared<KeptWrites *>(this))
{
    // Both registrations hand out this object's address, so the destructor has to take both back.
    m_watches.tellAway(this);
    m_watches.tellChecked(this);
}

QCoro::Task<void> KeptWrites::resumed()
{
    // Tries every queued write now, whether or not its next time has come.
    co_await retry(true);
}

bool KeptWrites::isAway() const { return m_watches.isAway(); }

void KeptWrites::reportQuietly(const std::exception &error, const QString &function,
                               const std::optional<QString> &accountID, const QVariantMap &extras) const
{
    m_notices.reportError(error, function, accountID ? m_directory.account(*accountID) : std::nullopt, false, true,
                          extras);
}

KeptWrites::~KeptWrites()
{
    m_watches.stopTellingAway(this);
    m_watches.stopTellingChecked(this);
    m_timer.cancel();
}

std::chrono::seconds KeptWrites::firstDelay() const
{
    // Five minutes when no delays are configured; lastDelay falls back to the same.
    return m_tuning.keptWriteDelays.isEmpty() ? std::chrono::seconds(300) : m_tuning.keptWriteDelays.first();
}

std::chrono::seconds KeptWrites::lastDelay() const
{
    return m_tuning.keptWriteDelays.isEmpty() ? std::chrono::seconds(300) : m_tuning.keptWriteDelays.last();
}

void KeptWrites::tell(const QString &text, store::ErrorKind kind) const
{
    m_notices.setError(text, kind);
}

QString KeptWrites::accountSuffix(const std::optional<QString> &accountID) const
{
    return m_directory.accountNameSuffix(accountID.value_or(QString()));
}

// Starts the write's count afresh: the day it may be tried and its failed tries run from here. A
// key given earlier by writeDown is kept, so the same row is used. The write joins the queue
// before save, which skips writes that aren't in it.
std::shared_ptr<KeptWrites::Write> KeptWrites::keep(Write write)
{
    auto kept = std::make_shared<Write>(std::move(write));
    const auto at = now();
    kept->since = at;
    kept->tries = 0;
    kept->said = false;
    kept->next = at + keptSpan(firstDelay());
    if (!kept->kind.isEmpty() && kept->key.isEmpty())
        kept->key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_writes.append(kept);
    save(kept);
    arm();
    return kept;
}

// Sorts a first failure three ways: a cancelled write is undone without a word, a hopeless one is
// undone and reported, and anything else is queued with its local change left standing.
void KeptWrites::keepFailed(Write write, const std::exception &error, const QString &function)
{
    if (isCancellation(error)) {
        if (write.undo)
            write.undo();
        return;
    }
    if (isPermanentFailure(error)) {
        if (write.undo)
            write.undo();
        store::reportUndoneWrite(m_notices, m_directory, m_hooks, write.what, error, write.accountID, function);
        return;
    }
    reportQuietly(error, function, write.accountID, {});
    qCInfo(lcMail).noquote()
        << QStringLiteral("kept: %1: %2; tried again in the background").arg(write.what, describeMailError(error));
    keep(std::move(write));
}

void KeptWrites::drop(const std::shared_ptr<Write> &write, bool undoing)
{
    // Being in the queue is the guard: a second drop of the same write finds nothing to remove and
    // returns, so undo can't run twice through here.
    if (!write || !m_writes.removeOne(write))
        return;
    if (m_cache && !write->key.isEmpty())
        m_cache->deleteLater(rowKind(), write->key);
    if (undoing && write->undo)
        write->undo();
}

void KeptWrites::done(const std::shared_ptr<Write> &write)
{
    drop(write, false);
    if (write->done)
        write->done();
}

void KeptWrites::save(const std::shared_ptr<Write> &write)
{
    // A write that has left the queue must not get its row back, or the next start would send it
    // again.
    if (!m_cache || write->kind.isEmpty() || !m_writes.contains(write))
        return;
    (void)saveRow(*write);
}

// Stores the row of a write that need not be in the queue, and lets the caller wait until that is
// finished. The pointer is taken by value so that the write lives through the await.
QCoro::Task<void> KeptWrites::writeDown(std::shared_ptr<Write> write)
{
    if (!m_cache || write->kind.isEmpty())
        co_return;
    if (write->key.isEmpty())
        write->key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An unset time would count as waiting since the clock's zero point, and the row would get a
    // false date.
    if (write->since == Write::Clock::time_point())
        write->since = now();
    co_await saveRow(*write);
}

void KeptWrites::eraseRow(const QString &key)
{
    // A row whose write is still queued is left alone; it goes when that write is dropped.
    if (m_cache && !key.isEmpty()
        && std::none_of(m_writes.cbegin(), m_writes.cend(), [&](const auto &w) { return w->key == key; }))
        m_cache->deleteLater(rowKind(), key);
}

// Not a coroutine itself: the values are copied into the function below before this returns, so
// the write may change or go away afterwards. A write that has waited 90 seconds is stored with a
// date 90 seconds before now, which restore turns back into an instant.
QCoro::Task<bool> KeptWrites::saveRow(const Write &write)
{
    // The queue's instants are on a clock that restarts with the machine:
    // the row keeps how long the write has waited as a date.
    const double waited = std::chrono::duration<double>(now() - write.since).count();
    // The row, a thousand ids long for a thousand archived, is made where it
    // is written: the values are copied here, the JSON made there.
    auto row = [kind = write.kind, key = write.key, record = write.record, lists = write.recordLists,
                what = write.what, accountID = write.accountID, matters = write.matters, ids = write.ids,
                keptAt = m_tuning.clock.now().addingSeconds(-waited).secondsSinceReferenceDate(), tries = write.tries,
                said = write.said, unsentFrom = write.unsentFrom] {
        // The lists are added to a copy, so the record held in the queue stays small.
        QJsonObject whole = record;
        if (lists)
            lists(whole);
        QJsonObject row;
        row.insert(QStringLiteral("kind"), kind);
        row.insert(QStringLiteral("key"), key);
        row.insert(QStringLiteral("record"), whole);
        row.insert(QStringLiteral("what"), what);
        // Left out when unset, so that restore can tell no account from an empty id; unsentFrom
        // works the same way.
        if (accountID)
            row.insert(QStringLiteral("accountID"), *accountID);
        row.insert(QStringLiteral("matters"), matters);
        row.insert(QStringLiteral("ids"), QJsonArray::fromStringList(ids));
        row.insert(QStringLiteral("keptAt"), keptAt);
        row.insert(QStringLiteral("tries"), tries);
        row.insert(QStringLiteral("said"), said);
        if (unsentFrom)
            row.insert(QStringLiteral("unsentFrom"), *unsentFrom);
        return row;
    };
    return m_cache->saveLaterMade(std::move(row), rowKind(), write.key);
}

// Rebuilds the queue from the rows. The kinds must be registered before this runs, since a row of
// an unknown kind is passed over. Tries and waiting time carry on from the row, so time spent quit
// counts towards the day a write may be tried.
void KeptWrites::restore()
{
    if (!m_cache)
        return;
    const auto at = now();
    const Date today = m_tuning.clock.now();
    int restored = 0;
    for (const QByteArray &bytes : m_cache->loadLaterJson(rowKind())) {
        QJsonParseError parse;
        const QJsonObject row = QJsonDocument::fromJson(bytes, &parse).object();
        Write write;
        write.kind = row.value(QStringLiteral("kind")).toString();
        write.record = row.value(QStringLiteral("record")).toObject();
        write.what = row.value(QStringLiteral("what")).toString();
        if (row.contains(QStringLiteral("accountID")))
            write.accountID = row.value(QStringLiteral("accountID")).toString();
        write.matters = row.value(QStringLiteral("matters")).toBool();
        for (const auto &id : row.value(QStringLiteral("ids")).toArray())
            write.ids.append(id.toString());
        // A date an hour back gives an instant an hour before now. A date in the future, after the
        // device's clock was set back, would give a negative wait and counts as zero.
        const double waited = std::max(0.0, today.secondsSince(Date(row.value(QStringLiteral("keptAt")).toDouble())));
        write.since = at - keptSpan(waited);
        write.tries = row.value(QStringLiteral("tries")).toInt();
        write.said = row.value(QStringLiteral("said")).toBool();
        if (row.contains(QStringLiteral("unsentFrom")))
            write.unsentFrom = row.value(QStringLiteral("unsentFrom")).toString();
        const auto rebuild = m_kinds.constFind(write.kind);
        if (parse.error != QJsonParseError::NoError || write.ids.isEmpty() || rebuild == m_kinds.constEnd()) {
            // Not ours to read (a later version's kind): it stays in the table.
            continue;
        }
        write.key = row.value(QStringLiteral("key")).toString();
        if (write.key.isEmpty())
            continue;
        // The row holds only values; the kind's function has to put the actions back. If it
        // refuses, the write can't be sent, and its row goes.
        if (!(*rebuild)(write)) {
            m_cache->deleteLater(rowKind(), write.key);
            continue;
        }
        // The next time isn't stored: after a start each write waits the first delay, however many
        // tries it has had.
        write.next = at + keptSpan(firstDelay());
        m_writes.append(std::make_shared<Write>(std::move(write)));
        ++restored;
    }
    if (restored)
        qCInfo(lcMail).noquote() << QStringLiteral("kept: %1 writes kept before quitting wait for their server").arg(restored);
    arm();
}

void KeptWrites::disarm()
{
    m_timer.cancel();
    m_timer = TaskHandle();
}

// Replaces the running timer with one for the earliest due write. While away or with an empty
// queue none is set.
void KeptWrites::arm()
{
    disarm();
    if (isAway() || m_writes.isEmpty())
        return;
    auto earliest = m_writes.first()->next;
    for (const auto &w : std::as_const(m_writes))
        earliest = std::min(earliest, w->next);
    // A write that is already overdue gives a negative span, which becomes zero: the timer then
    // fires at once.
    const auto wait = std::max(ContinuousClock::duration::zero(), earliest - now());
    const std::weak_ptr<KeptWrites *> alive = m_alive;
    m_timer = TaskHandle::spawn([alive, wait](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (const CancelledError &) {
        }
        // The queue may have gone during the sleep, so it is reached through the weak pointer and
        // not through a captured this. A cancelled sleep ends here too, as another timer may have
        // taken its place.
        KeptWrites *queue = liveOwner(alive);
        if (token.isCancelled() || !queue)
            co_return;
        co_await queue->retry(false);
    });
}

QCoro::Task<void> KeptWrites::retry(bool all)
{
    if (isAway() || m_writes.isEmpty())
        co_return;
    if (m_isRetrying) {
        // Asked during a pass (an account just signed in): one more pass
        // follows, or what this pass already tried would wait minutes.
        m_retryAgain = m_retryAgain.value_or(false) || all;
        co_return;
    }
    m_isRetrying = true;
    const std::weak_ptr<KeptWrites *> alive = m_alive;
    const QString function = QStringLiteral("retryKeptWrites(all:)");
    // A copy, because writes are kept and dropped while a send is awaited. It also keeps each
    // write alive until the pass is over.
    const QList<std::shared_ptr<Write>> snapshot = m_writes;
    for (const auto &w : snapshot) {
        if (!m_writes.contains(w))
            continue;   // dropped meanwhile (a move back, say)
        if (!all && w->next > now())
            continue;
        // Checked before sending: under a new UIDVALIDITY the UIDs could name other messages.
        if (isStale(*w)) {
            letGoStale(w);
            continue;
        }
        std::exception_ptr failure;
        w->sending = true;
        try {
            co_await w->write();
        } catch (...) {
            // Only stored here, since a coroutine can't await inside a catch block and the state
            // below must be reset on both paths.
            failure = std::current_exception();
        }
        // Touches the write, not the queue, so it may come before the check that the queue still
        // lives.
        w->sending = false;
        if (alive.expired())
            co_return;
        if (!failure) {
            done(w);
            qCInfo(lcMail).noquote() << QStringLiteral("kept: %1: went through, %2 tries later").arg(w->what).arg(w->tries + 1);
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const store::AccountNotSignedIn &) {
            // Nothing was sent, so it doesn't count as a try. This handler and the next must stand
            // before the general one, which would otherwise catch both types.
            w->next = now() + keptSpan(lastDelay());
        } catch (const store::FolderValidityChanged &) {
            letGoStale(w);
        } catch (const std::exception &e) {
            if (isCancellation(e))
                continue;
            ++w->tries;
            if (w->matters && isSignInTrouble(e)) {
                // Waits for the user to sign in again: never given up nor announced.
                w->next = now() + keptSpan(lastDelay());
                save(w);
                continue;
            }
            if (isPermanentFailure(e)) {
                drop(w, true);
                store::reportUndoneWrite(m_notices, m_directory, m_hooks, w->what, e, w->accountID, function);
                continue;
            }
            // 86400 seconds are one day, counted from when the write was kept and not from its
            // last try.
            const bool outOfTime = now() - w->since > keptSpan(std::chrono::seconds(86400));
            const bool plain = !isThrottledByService(e) && !isNetworkError(e) && !isRateLimited(e);
            // Tries counts failures of every sort, but only a plain one ends the write at three.
            // Two network failures and then a plain refusal make three, and it is let go; a third
            // network failure is rescheduled.
            if (outOfTime || (plain && w->tries >= 3)) {
                drop(w, true);
                reportQuietly(e, function, w->accountID, {{QStringLiteral("kept_tries"), w->tries}});
                qCWarning(lcMail).noquote()
                    << QStringLiteral("kept: %1: let go after %2 tries: %3").arg(w->what).arg(w->tries).arg(describeMailError(e));
                if (w->matters) {
                    // The user saw the change done; they hear that it was taken back.
                    tell(w->what + accountSuffix(w->accountID) + QStringLiteral(": ")
                             + localized("the server kept refusing it, so it was put back."),
                         store::ErrorKind::problem);
                }
                continue;
            }
            // With delays of 300, 900 and 3600 seconds, keep uses the first. The first failed try
            // makes tries 1 and picks 900, the second picks 3600, and later ones stay at that last
            // entry.
            const auto delay = m_tuning.keptWriteDelays.isEmpty()
                ? std::chrono::seconds(300)
                : m_tuning.keptWriteDelays.at(std::min<qsizetype>(w->tries, m_tuning.keptWriteDelays.size() - 1));
            w->next = now() + keptSpan(delay);
            // Told once for each write; the flag goes into the row below, so a restart doesn't
            // tell it again.
            if (w->matters && !w->said && now() - w->since >= keptSpan(m_tuning.keptWriteSaidAfter)) {
                w->said = true;
                tell(localized("%@: the server hasn't taken it yet. Quillbox keeps trying.",
                               "%@: the server hasn't taken it yet. Quillbox keeps trying.",
                               "The placeholder is what has not happened yet, such as “Couldn't delete the message”.")
                         .replace(QLatin1String("%@"), w->what),
                     store::ErrorKind::notice);
            }
            save(w);
        } catch (...) {
            ++w->tries;
            w->next = now() + keptSpan(lastDelay());
        }
    }
    // Cleared before the extra pass, which would otherwise take itself for a call during a pass
    // and only note its wish. That pass arms the timer when it ends.
    m_isRetrying = false;
    if (const std::optional<bool> again = std::exchange(m_retryAgain, std::nullopt)) {
        co_await retry(*again);
        co_return;
    }
    arm();
}

// Stale only when both values are known and differ: a write made under 7 is stale once the folder
// reports 9, but not while the folder's value is unknown.
bool KeptWrites::isStale(const Write &write) const
{
    if (!write.uidValidity || write.folderID.isEmpty())
        return false;
    const auto known = m_listing.uidValidity(write.folderID);
    return known && *known != *write.uidValidity;
}

void KeptWrites::letGoStale(const std::shared_ptr<Write> &write)
{
    if (!m_writes.contains(write))
        return;
    // Dropped without undo: the state from before the write belongs to the old numbering, and the
    // stale function mends it instead.
    drop(write, false);
    qCWarning(lcMail).noquote() << QStringLiteral("kept: %1: the folder's UIDVALIDITY changed; let go unsent").arg(write->what);
    if (write->stale)
        write->stale();
    if (write->matters)
        tell(write->what + accountSuffix(write->accountID) + QStringLiteral(": ")
                 + localized("the folder changed on the server, so it was left as the server has it."),
             store::ErrorKind::problem);
}

void KeptWrites::letGoStaleOf(const QString &folderID)
{
    // Walks a copy, since letGoStale removes writes from the queue.
    for (const auto &w : QList(m_writes))
        if (w->folderID == folderID && isStale(*w))
            letGoStale(w);
}

} // namespace qb
