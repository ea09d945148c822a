#pragma once

#include "core/SettingOptions.h"
#include "mail/store/StoreClock.h"

#include <QList>
#include <QString>
#include <chrono>

namespace qb {

// The durations and limits the mail store works by, in one value, with the
// clock they are measured on. The store is built with the defaults and the
// system's clock; tests hand it one changed copy (setTuning).
struct StoreTuning {
    StoreClock clock;

    // Listing: each try's time limit, the newest page's size, the pauses
    // between the tries of a listing asked with retries, and how long a
    // listing may run before its account gets fresh connections.
    std::chrono::milliseconds loadTimeout{60000};
    int recentPageSize = 50;
    QList<std::chrono::milliseconds> loadRetryDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                     std::chrono::seconds(10)};
    std::chrono::milliseconds stuckListingWait{std::chrono::seconds(120)};
    // The incremental road: changes asked at most per listing, and the full
    // flag reads of big folders.
    int changesLimit = 500;
    int bigFolder = 1000;
    std::chrono::seconds everyFlagAfter{600};
    std::chrono::seconds everyFlagAgain{3600};
    // Load trouble that lasts: failures in a row and time since the first.
    struct LastingTrouble {
        int count = 10;
        std::chrono::seconds time{600};
    } lastingTrouble;
    // A folder whose listing failed this many times in a row the same way
    // is told on the error line, and refreshes leave it alone for a pause
    // that doubles from the first one up to the longest.
    struct SameFailure {
        int count = 3;
        std::chrono::milliseconds firstPause{std::chrono::seconds(30)};
        std::chrono::milliseconds longestPause{std::chrono::minutes(15)};
    } sameFailure;
    // Previews of listed messages, in groups, each group under a time limit.
    int previewGroupSize = 25;
    std::chrono::milliseconds shownPreviewTimeout{1000};
    // A refresh younger than this is not replaced; a listing running longer
    // gets its account fresh connections before a refresh.
    std::chrono::milliseconds refreshOverlap{8000};
    std::chrono::milliseconds listingStuckAfter{8000};
    // An account searched folder by folder gets at least this long in all.
    std::chrono::milliseconds searchGroupFloor{120000};
    // Server folder counts asked within this are not asked again.
    std::chrono::milliseconds countFreshness{60000};
    // A folder's unread messages below its pages, asked about for the same
    // server count within this, are not asked about again.
    std::chrono::seconds sameUnreadAskedAfter{900};
    // A folder opened this long after its last listing is listed again.
    std::chrono::seconds relistOnOpeningAfter{60};
    // Finding messages by Message-ID: one folder's search, and the longest
    // wait for a first session to search with.
    std::chrono::milliseconds lookupTimeout{30000};
    std::chrono::milliseconds firstSessionWait{15000};

    // Bodies: seconds between retries of bodies that could not be loaded;
    // how long a body waited for may take before its account gets a fresh
    // connection; read-ahead and its pause after a listing (seconds).
    QList<double> bodyRetryDelays = {5, 15, 30, 60, 120};
    std::chrono::milliseconds bodyWaitLimit{8000};
    bool readsAhead = true;
    double readAheadDelay = 1.2;

    // Reading and marking: seconds a read or star write is trusted over
    // listings, and seconds of the delayed read.
    double flagWriteDoubt = 30;
    double readDelay = markReadDelaySeconds;
    // Whether the selection moves on after messages left the list.
    bool advancesAfterMove = true;
    // A move or deletion of at least this many messages of one inbox renews
    // its account's watch once it is done on the server.
    int massChange = 50;

    // Kept writes: pauses between retries, and when one still failing is told.
    QList<std::chrono::seconds> keptWriteDelays{std::chrono::seconds(30), std::chrono::seconds(60),
                                                std::chrono::seconds(120), std::chrono::seconds(300)};
    std::chrono::seconds keptWriteSaidAfter{900};

    // Sending: the undo delay when the user set none, seconds before a
    // waiting scheduled send is told and slows down, and seconds ahead of
    // its time a scheduled send is handed to the send-later server.
    std::chrono::milliseconds undoSendDelay{5000};
    double waitingQuietly = 600;
    double serverLead = 30;
    // Seconds a scheduled send the server keeps refusing is tried before
    // it stops, waiting for the user.
    double scheduledTrying = 4 * 3600;
    // How long a snooze wake-up that could not finish waits for its next try.
    std::chrono::seconds snoozeRetryDelay{60};
    // A woken snooze's mark is read back at a start until it is this old;
    // its message coming into the inbox this soon after is not new mail.
    std::chrono::seconds wokeSnoozesKept{3 * 24 * 3600};
    std::chrono::seconds wokeSnoozeNotNewFor{600};

    // Watches and checks (seconds): pauses before a closed watch opens
    // again, the pause after a flag ring, the second look after a ring, and
    // the pauses between the tries of a check on resuming.
    QList<double> rewatchDelays = {15, 30, 60, 300};
    double flagRingPause = 2;
    double secondLookDelay = 3;
    QList<double> retryDelays = {2, 5, 10, 20};
    // Pauses (seconds) before an account whose sign-in failed for passing
    // reasons is tried again, by the failures in a row, the last repeated:
    // the watch's own reconnection pauses.
    QList<double> signInRetryDelays = {1, 2, 4, 8, 16, 32, 64, 120};

    // History backfill: pause between steps, rest of a folder at its end,
    // wait before a failed step is tried again.
    std::chrono::milliseconds backfillPause{30000};
    std::chrono::milliseconds backfillRest{300000};
    std::chrono::seconds historyRetry{900};

    // The scheduled cache save reads at most this many messages of the
    // changed folders in one turn of the event loop.
    int cacheSaveReadPerTurn = 20000;

    // Where the Outlook.com help link of a refused IMAP mailbox points.
    QString outlookAccountsURL = QStringLiteral("https://outlook.live.com/mail/0/options/mail/accounts");
};

} // namespace qb
