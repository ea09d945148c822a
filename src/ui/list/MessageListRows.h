#pragma once

#include "mail/model/Draft.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ListMemos.h"
#include "ui/list/MessageListItem.h"
#include "ui/list/RowKinds.h"
#include "ui/list/Settled.h"
#include "ui/window/FrameTypes.h"
#include "ui/window/RowPlaces.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace qb {

class MailStore;
class PreferencesStore;

// Every input whose change shows in the list at once.
struct ListUrgency {
    Mailbox mailbox;
    qint64 urgentTick = 0;
    QString search;
    bool unreadOnly = false;
    bool attachmentsOnly = false;
    QSet<QString> kept;
    std::optional<SenderFilter> sender;
    std::optional<store::SmartFilter> smart;
    std::optional<store::AccountScope> scope;
    bool conversations = false;
    quint64 groupingsTaken = 0;   // a list grouped on a worker came
    QString layout;
    QString grouping;
    QString density;
    QString unreadLook;
    bool avatars = true;
    QString avatarSize;
    bool showsAccount = true;
    bool accountColours = false;
    bool oneLine = false;
    bool loginCodes = true;
    int rowLimit = 300;
    bool operator==(const ListUrgency &) const = default;
};

// One row of the computed list: what it stands for and what the table
// needs before the row is drawn (its height and heading). The full item is
// made only when asked for.
struct ListRow {
    enum class Kind { message, conversation, sender, smart };
    Kind kind = Kind::message;
    int index = 0;   // into the content's messages, conversations, groups or smart groups
    Date date;
    int height = 72;
    std::optional<MailDateGroup> heading;
    // What the shape was worked out from: the message's storage, or the
    // number of the conversation's making (none: never kept); and for a
    // conversation its last shown member. The same source again shows the
    // same row.
    quintptr source = 0;
    const MailMessageFields *shownBy = nullptr;
    Date codeDate;   // the date of the message whose login code the row offers
};

struct ListContent {
    explicit ListContent(Mailbox mailbox) : mailbox(std::move(mailbox)) {}
    Mailbox mailbox;
    QStringList ids;            // row ids, top to bottom
    QList<ListRow> rows;
    bool isEmpty = true;
    bool showsOlder = false;
    bool hasMore = false;
    std::optional<QList<Conversation>> conversations;   // the ones made into rows
    // The grouping's list they are the first rows of, while it stands (see
    // OrderedLists::listedSerialOf; 0: none).
    quint64 listedSerial = 0;
    std::optional<QList<SenderGroup>> groups;           // all of them
    QList<SmartGroup> smartGroups;
    QList<MailMessage> visible;
    // With conversations: the shown members of those of several messages, by
    // their storage (a lone member is always shown).
    QSet<const MailMessageFields *> shownMembers;
    bool allVisibleShown = false;   // then every visible message is among them
    // Every conversation tells which of its members are shown; the set is then not made.
    bool membersTold = false;
    quint64 changeSerial = 0;       // the store's message changes when made
    QSet<QString> ownAddresses;
    // Display settings every row carries.
    ListDensity density = ListDensity::standard;
    UnreadLook unreadLook = UnreadLook::highlighted;
    bool showsAvatar = true;
    ListAvatarSize avatarSize = ListAvatarSize::medium;
    bool accountColours = false;
    bool showsAccount = true;
    bool oneLine = false;
    bool loginCodes = true;
    Date now;
    quint64 generation = 0;
    // The top-level rows (messages, conversations or sender groups) before
    // the smart rows joined them and the headings were set, and where each
    // landed in `rows`.
    QList<ListRow> topRows;
    std::vector<int> rowOfTop;
    // The content these rows were brought up to date from, and for each row
    // its row there showing the very same storage (-1 for a row made anew).
    quint64 basis = 0;
    qsizetype basisRows = 0;
    std::vector<int> previousRow;
    quint64 kindsSerial = 0;
};

// The rows of the message list for the store's selected mailbox: computes
// them from the store and the settings (at once when the key changes, after
// the settle window when only what they read changed), and carries the
// table's actions back to the store.
class MessageListRows : public QObject, public RowPlaces {
    Q_OBJECT
public:
    MessageListRows(MailStore *store, QObject *parent = nullptr);
    ~MessageListRows() override;

    static constexpr int pageRows = 300;
    // The rows walked to find a selection in the page or outside it, in
    // this process: what raising the limit costs, told apart from time.
    static quint64 rowsWalkedForSelection();

    MailStore *store() const;
    // The content for the current key, computed when needed.
    // While the rows past a page are still being shaped after Select All,
    // waits for them: the content then holds every row.
    const ListContent &content();
    // The content as far as it is made, never waiting: after Select All over
    // a page of a long list, the page alone until the rest of the rows come
    // (on a worker, then contentChanged). What the table shows.
    const ListContent &shownContent();
    // Whether rows of the shown content are still being shaped on a worker.
    bool growing() const;
    // Waits for that worker, without taking its rows (they come with
    // contentChanged, from the event loop). For benchmarks.
    void waitForGrowth();
    // The full item of a row of the shown content; memoised per content.
    MessageListItem item(int row);
    ListUrgency urgency() const;
    int rowLimit() const { return m_rowLimit; }
    int computations() const { return m_computations; }
    // Rows of the last computation kept from the one before.
    int reusedRows() const { return m_reusedRows; }
    // Ids of the rows to show as selected.
    QSet<QString> selectedRows();
    // The same as runs of row indexes of the content, (first, last), top to bottom.
    QList<QPair<int, int>> selectedRuns();
    // Where the message or conversation of `id` stands among the list's
    // conversations (or messages, ungrouped) as last computed, counted as
    // the store counts them; -1 when the rows made do not hold it. Asked by
    // the reading pane through the rows offered to its window, without
    // computing anything.
    int placeOf(const QString &id) const override;

    // ---- the table's actions ----
    void select(const QSet<QString> &ids);
    void open(const QSet<QString> &ids);
    void deleteSelection();
    // Deletes the given messages; what would be gone for good is asked first.
    void deleteMessages(const QStringList &ids);
    void refresh();
    void moreRows();
    void selectAll();

    // Hooks the list's views are handed; absent ones do nothing.
    std::function<void(const QStringList &ids)> openWindow;
    std::function<void(const Draft &draft, bool scheduled)> compose;
    // The settle window's clock, for tests.
    SettleClock &settleClock() { return m_settled.clock; }

signals:
    // The content changed: read it again.
    void contentChanged();
    void selectionChanged();

private:
    bool enteredSmartGroup(const ListContent &c, const QSet<QString> &ids);
    // Whether the store's selection is this very content's list chosen whole.
    bool showsWholeSelection(const ListContent &c) const;
    ListContent compute();
    // Lets go of the store's lists the previous content shares, so that
    // the store brings them up to date in place.
    void letGoOfPreviousLists(bool grouped);
    void storeChanged(int property);
    void keyOrObserved();
    // Tells the rows owed since a move's change once it is done; whether it did.
    bool tellOwedAfterMove();
    void revealSelected();
    ListRow shape(ListRow::Kind kind, int index, const ListContent &c, RowKinds &k);
    // Shapes a row with the account names and login codes asked of `named`
    // and `coded`; false when one of them could not tell.
    template <class Named, class Coded>
    static bool shapeWith(ListRow &r, ListRow::Kind kind, int index, const ListContent &c, Named &&named, Coded &&coded);
    // Whether each account's rows show an account line, as `k` names them
    // now: what rows shaped away from the GUI thread read.
    static QHash<QString, bool> accountLines(const MailStore &store, RowKinds &k);
    // Shapes rows [from, to) of `c` into `out` with only the account lines
    // known (any thread); a row that needs the GUI thread (a login code to
    // look for, an account not among them) is marked in `left`.
    static void shapeKnown(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to,
                           const QHash<QString, bool> &lines, ListRow *out, char *left);
    // Shapes here the rows of `which` (into `rows`, by their index); a login
    // code not yet looked for is looked for just after.
    void shapeLeft(const ListContent &c, ListRow::Kind kind, const std::vector<qsizetype> &which, ListRow *rows,
                   RowKinds &k);
    // Whether the rows of `prev` were shaped by the same rules as those of `c`.
    static bool shapedAlike(const ListContent &prev, const ListContent &c, ListRow::Kind kind);
    // Starts shaping top-level rows [from, to) of `c` (whose conversations
    // are still all of them) on a worker, unless the one underway does the same.
    void startGrowth(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to);
    // Whether the growth kept shapes rows [from, to) of `c` by its rules.
    bool growthFits(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to) const;
    // Appends the rows the worker shaped, those still showing what it saw,
    // and their ids; false (nothing appended) when too many changed since.
    bool takeGrowth(ListContent &c, ListRow::Kind kind, QStringList &ids, RowKinds &k);
    void grown(quint64 id);
    // Appends the top-level rows [from, to) made anew, shaped on several
    // threads; the few that need the GUI thread (a login code to look for,
    // an account not yet named) are shaped after, here.
    void shapeApart(ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to, RowKinds &k);
    // Whether a row shows its account line, as `k` names accounts; none
    // when it cannot tell from the id alone.
    static bool namedRow(RowKinds &k, const QString *accountID, const MailMessage *account);
    // The top-level rows, each kept from the previous content when it shows
    // the same storage under the same settings, else shaped anew; and their
    // ids, in the same pass over the list.
    void shapeTopRows(ListContent &c, ListRow::Kind kind, qsizetype shown, QStringList &ids);
    static QString topID(const ListContent &c, ListRow::Kind kind, int index);
    // Brings the previous content's shown members up to date for `c`, where
    // every visible message is shown in both; false when it cannot.
    bool followShownMembers(ListContent &c);
    static quintptr sourceOf(const ListContent &c, ListRow::Kind kind, int index);
    RowKinds &kinds(const ListContent &c);
    // Whether the list shows a member of one of its conversations.
    static bool shows(const ListContent &c, const Conversation &conversation, qsizetype member);
    // A conversation's last member the list shows (its last when none is).
    static const MailMessage &lastShown(const ListContent &c, const Conversation &conversation);
    MessageListItem makeItem(const ListContent &c, int row);
    std::optional<MailLabel::Tint> accountTint(const std::optional<QString> &accountID) const;

    QPointer<MailStore> m_store;
    PreferencesStore *m_prefs = nullptr;
    Settled<ListUrgency, ListContent> m_settled;
    int m_rowLimit = pageRows;
    int m_computations = 0;
    quint64 m_generation = 0;
    std::unique_ptr<RowKinds> m_kinds;
    quint64 m_kindsSerial = 0;
    // The last content computed, kept to bring the next one up to date from.
    std::optional<ListContent> m_previous;
    // The rows went stale during a move's change and are made once it is
    // done, with the selection that follows.
    bool m_owedAfterMove = false;
    int m_reusedRows = 0;
    // Whether, since the previous content, some message that was already
    // stored became shown or hidden: a kept conversation row's last shown
    // member may then differ.
    bool m_shownChanged = true;
    QHash<int, MessageListItem> m_items;   // row -> item, of the current content
    quint64 m_itemsGeneration = 0;
    std::optional<Mailbox> m_mailbox;
    QString m_search;
    std::optional<QString> m_single;
    std::shared_ptr<const QSet<QString>> m_visibleIDs;
    QList<MailMessage> m_visibleSource;
    // The ids of the list Select All chose, gathered away from the GUI
    // thread as soon as it is chosen: rows made anew after a change are
    // looked up in them rather than in the store's selection, which would
    // gather them at once.
    // (Views of the ids the held list keeps alive: gathering them touches
    // no message's share count while the GUI thread works on the same.)
    QList<MailMessage> m_wholeList;
    QFuture<QSet<CompactText>> m_wholeIDs;
    std::optional<QSet<CompactText>> m_wholeSet;
    // Select All over a page of a long list: the page shows chosen at once
    // and the rest of the rows are shaped on a worker, then the list grows
    // to all of them. Set by Select All until a content shows every row.
    bool m_grows = false;
    struct Growth {
        quint64 id = 0;
        ListRow::Kind kind = ListRow::Kind::message;
        qsizetype from = 0;
        qsizetype to = 0;
        quint64 kindsSerial = 0;
        std::optional<Mailbox> mailbox;
        bool oneLine = false;
        bool showsAccount = true;
        bool loginCodes = true;
        ListDensity density = ListDensity::standard;
        // What the worker reads (the lists held alive by it) and makes.
        struct Made {
            explicit Made(Mailbox mailbox) : frame(std::move(mailbox)) {}
            ListContent frame;
            // Rows and ids as long as the list, those of the page empty.
            QList<ListRow> rows;
            QStringList ids;
            std::vector<qsizetype> left;   // rows it left for the GUI thread
        };
        std::shared_ptr<Made> made;
        QFuture<void> work;
        bool ready = false;
        quint64 partialGeneration = 0;   // the content showing the page meanwhile
    };
    std::optional<Growth> m_growth;
    quint64 m_growths = 0;
    QFutureWatcher<void> m_growthWatcher;
    QList<QPair<int, int>> m_runs;
    quint64 m_runsGeneration = 0;
    qsizetype m_runsRows = 0;
    SelectionSet m_runsSelection;
};

} // namespace qb
