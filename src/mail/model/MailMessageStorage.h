#pragma once

#include <QAnyStringView>
#include <QAtomicInt>
#include <QList>
#include <QString>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qb {

// Fields most stored messages leave empty (a listed message has no body,
// attachments, Bcc or unsubscribe yet) are held out of line: one pointer
// while empty, the value on the heap once set. They read and write as the
// type they stand for.

// Behaves as std::optional<T>.
template<typename T>
class OutOfLineOptional {
public:
    using value_type = T;

    OutOfLineOptional() = default;
    OutOfLineOptional(std::nullopt_t) {}
    OutOfLineOptional(const T &value) : m_value(std::make_unique<T>(value)) {}
    OutOfLineOptional(T &&value) : m_value(std::make_unique<T>(std::move(value))) {}
    OutOfLineOptional(const std::optional<T> &value) : m_value(value ? std::make_unique<T>(*value) : nullptr) {}
    OutOfLineOptional(std::optional<T> &&value)
        : m_value(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    OutOfLineOptional(const OutOfLineOptional &other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    OutOfLineOptional(OutOfLineOptional &&) noexcept = default;

    OutOfLineOptional &operator=(const OutOfLineOptional &other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    OutOfLineOptional &operator=(OutOfLineOptional &&) noexcept = default;
    OutOfLineOptional &operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    OutOfLineOptional &operator=(const std::optional<T> &value)
    {
        m_value = value ? std::make_unique<T>(*value) : nullptr;
        return *this;
    }
    OutOfLineOptional &operator=(std::optional<T> &&value)
    {
        m_value = value ? std::make_unique<T>(std::move(*value)) : nullptr;
        return *this;
    }
    template<typename U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OutOfLineOptional>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<T, U &&>)
    OutOfLineOptional &operator=(U &&value)
    {
        if (m_value)
            *m_value = T(std::forward<U>(value));
        else
            m_value = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T *operator->() { return m_value.get(); }
    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T &value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template<typename U>
    T value_or(U &&fallback) const
    {
        return m_value ? *m_value : T(std::forward<U>(fallback));
    }
    void reset() { m_value.reset(); }
    template<typename... Args>
    T &emplace(Args &&...args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }

    std::optional<T> toOptional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    friend bool operator==(const OutOfLineOptional &a, const OutOfLineOptional &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OutOfLineOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OutOfLineOptional &a, const T &b) { return a && *a == b; }
    friend bool operator==(const OutOfLineOptional &a, std::nullopt_t) { return !a; }

private:
    std::unique_ptr<T> m_value;
};

// Behaves as QList<T> in the room of one pointer; an empty list holds
// nothing. Copies share one list (the recipients of many messages are one
// list), and a write through a shared copy copies it first.
template<typename T>
class OutOfLineList {
public:
    using List = QList<T>;
    using value_type = T;
    using const_iterator = typename List::const_iterator;
    using iterator = typename List::iterator;

    OutOfLineList() = default;
    OutOfLineList(const List &list) { set(list); }
    OutOfLineList(List &&list) { set(std::move(list)); }
    OutOfLineList(std::initializer_list<T> items) { set(List(items)); }
    OutOfLineList(const OutOfLineList &other) noexcept : m_node(other.m_node) { retain(); }
    OutOfLineList(OutOfLineList &&other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    ~OutOfLineList() { release(m_node); }
    OutOfLineList &operator=(const OutOfLineList &other) noexcept
    {
        OutOfLineList(other).swap(*this);
        return *this;
    }
    OutOfLineList &operator=(OutOfLineList &&other) noexcept
    {
        OutOfLineList(std::move(other)).swap(*this);
        return *this;
    }
    OutOfLineList &operator=(const List &list)
    {
        set(list);
        return *this;
    }
    OutOfLineList &operator=(List &&list)
    {
        set(std::move(list));
        return *this;
    }
    OutOfLineList &operator=(std::initializer_list<T> items)
    {
        set(List(items));
        return *this;
    }
    void swap(OutOfLineList &other) noexcept { std::swap(m_node, other.m_node); }

    const List &list() const { return m_node ? m_node->list : none(); }
    operator const List &() const { return list(); }

    bool isEmpty() const { return !m_node || m_node->list.isEmpty(); }
    bool empty() const { return isEmpty(); }
    qsizetype size() const { return m_node ? m_node->list.size() : 0; }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    const T &at(qsizetype i) const { return m_node->list.at(i); }
    const T &operator[](qsizetype i) const { return m_node->list.at(i); }
    const T *constData() const { return list().constData(); }
    // The const forms: the node is shared, and the writable ones would
    // detach it under a reader on another thread.
    const T &first() const { return m_node->list.constFirst(); }
    const T &last() const { return m_node->list.constLast(); }
    const T &constFirst() const { return m_node->list.constFirst(); }
    const T &constLast() const { return m_node->list.constLast(); }
    const T &front() const { return first(); }
    const T &back() const { return last(); }
    template<typename U>
    bool contains(const U &v) const { return m_node && m_node->list.contains(v); }
    template<typename U>
    T value(qsizetype i, const U &fallback) const { return list().value(i, fallback); }
    T value(qsizetype i) const { return list().value(i); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_iterator cbegin() const { return list().cbegin(); }
    const_iterator cend() const { return list().cend(); }
    const_iterator constBegin() const { return list().constBegin(); }
    const_iterator constEnd() const { return list().constEnd(); }

    template<typename U>
    void append(U &&v) { edit().append(std::forward<U>(v)); }
    template<typename U>
    void push_back(U &&v) { edit().push_back(std::forward<U>(v)); }
    template<typename U>
    OutOfLineList &operator+=(U &&v)
    {
        edit() += std::forward<U>(v);
        return *this;
    }
    template<typename U>
    OutOfLineList &operator<<(U &&v)
    {
        edit() << std::forward<U>(v);
        return *this;
    }
    template<typename... Args>
    T &emplaceBack(Args &&...args) { return edit().emplaceBack(std::forward<Args>(args)...); }
    void reserve(qsizetype n) { edit().reserve(n); }
    void clear() { OutOfLineList().swap(*this); }
    template<typename P>
    qsizetype removeIf(P &&pred)
    {
        if (!m_node)
            return 0;
        const qsizetype n = edit().removeIf(std::forward<P>(pred));
        if (m_node->list.isEmpty())
            clear();
        return n;
    }
    void removeAt(qsizetype i)
    {
        edit().removeAt(i);
        if (m_node->list.isEmpty())
            clear();
    }

    // Whether the two hold one list (for tests and fast paths).
    bool sharesListWith(const OutOfLineList &other) const { return m_node && m_node == other.m_node; }

    // For a holder on one thread that hands out many copies of a list that
    // other threads copy too: references taken `n` at a time, in one write
    // of the count they all write, then each given to a copy with no write
    // (`copyTakenAhead`). What is left of them goes back with `giveBack`
    // while this holder still holds the list.
    void takeAhead(int n) const
    {
        if (m_node)
            m_node->ref.fetchAndAddOrdered(n);
    }
    OutOfLineList copyTakenAhead() const
    {
        OutOfLineList copy;
        copy.m_node = m_node;
        return copy;
    }
    void giveBack(int n) const
    {
        if (m_node && n > 0)
            m_node->ref.fetchAndAddOrdered(-n);
    }

    friend bool operator==(const OutOfLineList &a, const OutOfLineList &b)
    {
        return a.m_node == b.m_node || a.list() == b.list();
    }
    friend bool operator==(const OutOfLineList &a, const List &b) { return a.list() == b; }
    friend List operator+(const OutOfLineList &a, const OutOfLineList &b) { return a.list() + b.list(); }
    friend List operator+(const OutOfLineList &a, const List &b) { return a.list() + b; }
    friend List operator+(const List &a, const OutOfLineList &b) { return a + b.list(); }

    // The list of this holder alone, made or copied out of a shared one. Reads
    // never copy (there is no non-const begin() or operator[]): a write says so.
    List &edit()
    {
        if (!m_node) {
            m_node = new Node(List());
        } else if (m_node->ref.loadAcquire() != 1) {
            Node *own = new Node(m_node->list);
            release(std::exchange(m_node, own));
        }
        return m_node->list;
    }

private:
    struct Node {
        template<typename L>
        explicit Node(L &&l) : list(std::forward<L>(l)) {}
        QAtomicInt ref{1};
        List list;
    };

    static const List &none()
    {
        static const List none;
        return none;
    }
    void retain() const
    {
        if (m_node)
            m_node->ref.ref();
    }
    static void release(Node *node)
    {
        if (node && !node->ref.deref())
            delete node;
    }
    template<typename L>
    void set(L &&list)
    {
        if (list.isEmpty())
            clear();
        else if (m_node && m_node->ref.loadAcquire() == 1)
            m_node->list = std::forward<L>(list);
        else
            release(std::exchange(m_node, new Node(std::forward<L>(list))));
    }

    Node *m_node = nullptr;
};

// Behaves as a T in the room of one pointer (a message's sender): copies
// share one value. It is held as a list of one, so a sender shares storage
// with the one-address recipient lists equal to it. Reads never copy; a
// write says so through `edit()`, copying a shared value first.
template<typename T>
class SharedValue {
public:
    using value_type = T;

    SharedValue() = default;
    SharedValue(const T &value) : m_one(QList<T>{value}) {}
    SharedValue(T &&value) : m_one(QList<T>{std::move(value)}) {}
    // The value of a list of one, sharing its storage; an empty list gives
    // the default value.
    static SharedValue sharing(const OutOfLineList<T> &one)
    {
        SharedValue v;
        if (one.size() == 1)
            v.m_one = one;
        else if (!one.isEmpty())
            v = one.first();
        return v;
    }
    static SharedValue sharing(OutOfLineList<T> &&one)
    {
        SharedValue v;
        if (one.size() == 1)
            v.m_one = std::move(one);
        else if (!one.isEmpty())
            v = one.first();
        return v;
    }

    const T &value() const { return m_one.isEmpty() ? none() : m_one.first(); }
    operator const T &() const { return value(); }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    // The value of this holder alone.
    T &edit()
    {
        if (m_one.isEmpty())
            m_one = QList<T>{T()};
        return m_one.edit().first();
    }
    // As a list of one, sharing the storage.
    const OutOfLineList<T> &asList() const { return m_one; }

    // Whether the two hold one value (for tests and fast paths).
    bool sharesStorageWith(const SharedValue &other) const { return m_one.sharesListWith(other.m_one); }

    friend bool operator==(const SharedValue &a, const SharedValue &b)
    {
        return a.m_one.sharesListWith(b.m_one) || a.value() == b.value();
    }
    friend bool operator==(const SharedValue &a, const T &b) { return a.value() == b; }

private:
    static const T &none()
    {
        static const T none;
        return none;
    }

    OutOfLineList<T> m_one;
};

// QString's reading calls, for a type that reads as a QString through
// its `text()`.
template<typename Self>
class ReadsAsText {
public:
    template<typename... A>
    bool contains(A &&...a) const { return self().contains(std::forward<A>(a)...); }
    template<typename... A>
    bool startsWith(A &&...a) const { return self().startsWith(std::forward<A>(a)...); }
    template<typename... A>
    bool endsWith(A &&...a) const { return self().endsWith(std::forward<A>(a)...); }
    template<typename... A>
    qsizetype indexOf(A &&...a) const { return self().indexOf(std::forward<A>(a)...); }
    template<typename... A>
    qsizetype lastIndexOf(A &&...a) const { return self().lastIndexOf(std::forward<A>(a)...); }
    template<typename... A>
    auto split(A &&...a) const { return self().split(std::forward<A>(a)...); }
    template<typename... A>
    QString section(A &&...a) const { return self().section(std::forward<A>(a)...); }
    template<typename... A>
    QString left(A &&...a) const { return self().left(std::forward<A>(a)...); }
    template<typename... A>
    QString right(A &&...a) const { return self().right(std::forward<A>(a)...); }
    template<typename... A>
    QString mid(A &&...a) const { return self().mid(std::forward<A>(a)...); }
    template<typename... A>
    QString arg(A &&...a) const { return self().arg(std::forward<A>(a)...); }

private:
    decltype(auto) self() const { return static_cast<const Self &>(*this).text(); }
};

// Behaves as a QString held in about half its room: one pointer to shared,
// unchangeable text of one piece with its own small header (QString's data
// has a 16-byte one and two bytes a character). Text of Latin-1 characters
// alone, most subjects and ids, is held a byte a character, other text as
// UTF-16. Copies share the text; a write puts another text in place. Reading
// the QString makes one (`text()`); comparing, hashing and viewing do not.
class CompactText : public ReadsAsText<CompactText> {
public:
    CompactText() = default;
    explicit CompactText(QStringView text) : m_block(make(text)) {}
    explicit CompactText(const QString &text) : m_block(make(QStringView(text))) {}
    explicit CompactText(QLatin1StringView text) : m_block(make(text)) {}
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, CompactText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && !std::is_same_v<std::remove_cvref_t<U>, QStringView>
                 && !std::is_same_v<std::remove_cvref_t<U>, QLatin1StringView> && std::is_constructible_v<QString, U &&>)
    explicit CompactText(U &&text) : m_block(make(QStringView(QString(std::forward<U>(text))))) {}
    CompactText(const CompactText &other) noexcept : m_block(other.m_block) { retain(); }
    CompactText(CompactText &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    ~CompactText() { release(m_block); }
    CompactText &operator=(const CompactText &other) noexcept
    {
        CompactText(other).swap(*this);
        return *this;
    }
    CompactText &operator=(CompactText &&other) noexcept
    {
        CompactText(std::move(other)).swap(*this);
        return *this;
    }
    CompactText &operator=(const QString &text)
    {
        CompactText(text).swap(*this);
        return *this;
    }
    CompactText &operator=(QStringView text)
    {
        CompactText(text).swap(*this);
        return *this;
    }
    CompactText &operator=(QLatin1StringView text)
    {
        CompactText(text).swap(*this);
        return *this;
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, CompactText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && !std::is_same_v<std::remove_cvref_t<U>, QStringView>
                 && !std::is_same_v<std::remove_cvref_t<U>, QLatin1StringView> && std::is_constructible_v<QString, U &&>)
    CompactText &operator=(U &&text)
    {
        CompactText(QString(std::forward<U>(text))).swap(*this);
        return *this;
    }
    template<typename U>
    CompactText &operator+=(U &&more)
    {
        CompactText(text() + std::forward<U>(more)).swap(*this);
        return *this;
    }
    void swap(CompactText &other) noexcept { std::swap(m_block, other.m_block); }

    QString text() const;
    operator QString() const { return text(); }
    // Valid while this holder keeps the text.
    QAnyStringView view() const
    {
        if (!m_block)
            return QAnyStringView();
        if (m_block->wide())
            return QStringView(m_block->utf16(), m_block->size());
        return QLatin1StringView(m_block->latin1(), m_block->size());
    }

    bool isNull() const { return !m_block; }
    bool isEmpty() const { return !m_block || m_block->size() == 0; }
    qsizetype size() const { return m_block ? m_block->size() : 0; }
    qsizetype length() const { return size(); }
    qsizetype count() const { return size(); }
    QChar at(qsizetype i) const
    {
        return m_block->wide() ? QChar(m_block->utf16()[i]) : QChar(uchar(m_block->latin1()[i]));
    }
    QChar front() const { return at(0); }
    QChar back() const { return at(size() - 1); }
    void clear() { CompactText().swap(*this); }
    // Whether the two hold one text (for tests and fast paths).
    bool sharesTextWith(const CompactText &other) const { return m_block && m_block == other.m_block; }
    // Whether the text is held a byte a character.
    bool isLatin1() const { return m_block && !m_block->wide(); }
    // Where the text and its count lie, to ask for them ahead of a read or copy.
    const void *storage() const { return m_block; }
    // Calls `use` with the text as a QString made without allocating when
    // it can be: a view of the UTF-16 text, or Latin-1 text widened on the
    // stack. The QString is valid only during the call (for look-ups in
    // tables keyed by QString).
    template<typename Use>
    decltype(auto) withText(Use &&use) const
    {
        if (!m_block || m_block->size() == 0)
            return use(m_block ? emptyText() : QString());
        if (m_block->wide())
            return use(QString::fromRawData(reinterpret_cast<const QChar *>(m_block->utf16()), m_block->size()));
        constexpr qsizetype room = 256;
        const qsizetype n = m_block->size();
        if (n > room)
            return use(text());
        char16_t wide[room];
        const char *in = m_block->latin1();
        for (qsizetype i = 0; i < n; ++i)
            wide[i] = char16_t(uchar(in[i]));
        return use(QString::fromRawData(reinterpret_cast<const QChar *>(wide), n));
    }
    // Whether a set of QStrings holds this text, with no QString made for it.
    template<typename Set>
    bool isIn(const Set &set) const
    {
        return withText([&](const QString &t) { return set.contains(t); });
    }

    int compare(const CompactText &other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return QAnyStringView::compare(view(), other.view(), cs);
    }
    int compare(const QString &other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return QAnyStringView::compare(view(), other, cs);
    }
    int localeAwareCompare(const QString &other) const { return text().localeAwareCompare(other); }
    QString trimmed() const { return text().trimmed(); }
    QString simplified() const { return text().simplified(); }
    QString toLower() const { return text().toLower(); }
    QString toUpper() const { return text().toUpper(); }
    QString toCaseFolded() const { return text().toCaseFolded(); }
    QString toHtmlEscaped() const { return text().toHtmlEscaped(); }
    QByteArray toUtf8() const { return text().toUtf8(); }
    QByteArray toLatin1() const { return text().toLatin1(); }
    std::string toStdString() const { return text().toStdString(); }

    // Equal as the QStrings they stand for (code unit by code unit).
    friend bool operator==(const CompactText &a, const CompactText &b)
    {
        return a.m_block == b.m_block || QAnyStringView::equal(a.view(), b.view());
    }
    // Inline: a stored id is compared so with every id looked up by its text.
    friend bool operator==(const CompactText &a, const QString &b)
    {
        const qsizetype n = a.size();
        if (n != b.size())
            return false;
        if (n == 0)
            return true;
        const auto *other = reinterpret_cast<const char16_t *>(b.constData());
        if (a.m_block->wide())
            return std::memcmp(a.m_block->utf16(), other, std::size_t(n) * sizeof(char16_t)) == 0;
        const char *in = a.m_block->latin1();
        for (qsizetype i = 0; i < n; ++i)
            if (char16_t(uchar(in[i])) != other[i])
                return false;
        return true;
    }
    friend bool operator==(const CompactText &a, QStringView b) { return QAnyStringView::equal(a.view(), b); }
    friend bool operator==(const CompactText &a, QLatin1StringView b) { return QAnyStringView::equal(a.view(), b); }
    friend bool operator==(const CompactText &a, const char16_t *b) { return QAnyStringView::equal(a.view(), QStringView(b)); }
    friend bool operator==(const CompactText &a, const char *b) { return QAnyStringView::equal(a.view(), QUtf8StringView(b)); }
    friend bool operator<(const CompactText &a, const CompactText &b) { return a.compare(b) < 0; }
    friend bool operator<(const CompactText &a, const QString &b) { return a.compare(b) < 0; }
    friend bool operator<(const QString &a, const CompactText &b) { return b.compare(a) > 0; }
    friend QString operator+(const CompactText &a, const CompactText &b) { return a.text() + b.text(); }
    friend QString operator+(const CompactText &a, const QString &b) { return a.text() + b; }
    friend QString operator+(const QString &a, const CompactText &b) { return a + b.text(); }
    friend QString operator+(const CompactText &a, QChar b) { return a.text() + b; }
    friend QString operator+(QChar a, const CompactText &b) { return a + b.text(); }
    friend QString operator+(const CompactText &a, QLatin1StringView b) { return a.text() + b; }
    friend QString operator+(QLatin1StringView a, const CompactText &b) { return a + b.text(); }
    friend QString operator+(const CompactText &a, const char16_t *b) { return a.text() + QString::fromUtf16(b); }
    friend QString operator+(const char16_t *a, const CompactText &b) { return QString::fromUtf16(a) + b.text(); }
    friend QString operator+(const CompactText &a, const char *b) { return a.text() + QString::fromUtf8(b); }
    friend QString operator+(const char *a, const CompactText &b) { return QString::fromUtf8(a) + b.text(); }

    // As qHash of the QString it stands for.
    friend size_t qHash(const CompactText &t, size_t seed);

private:
    // The header, then the code units: `size` bytes of Latin-1, or as many
    // UTF-16 units when `wide`. A null text has no block; the empty one is
    // one block for the process, never freed.
    struct Block {
        QBasicAtomicInt ref;
        quint32 sizeAndWidth;   // the size, and the top bit for UTF-16
        static constexpr quint32 wideBit = 0x80000000u;
        qsizetype size() const { return qsizetype(sizeAndWidth & ~wideBit); }
        bool wide() const { return sizeAndWidth & wideBit; }
        const char *latin1() const { return reinterpret_cast<const char *>(this + 1); }
        const char16_t *utf16() const { return reinterpret_cast<const char16_t *>(this + 1); }
    };
    static_assert(sizeof(Block) == 8);

    static Block *make(QStringView text);
    static Block *make(QLatin1StringView text);
    // Nothing for a null text, the shared empty block for an empty one, else
    // a new block of `size` characters whose bytes the caller fills.
    static Block *allocate(bool isNull, qsizetype size, bool wide);
    static Block *emptyBlock();
    static const QString &emptyText();
    void retain() const
    {
        if (m_block && m_block->ref.loadRelaxed() >= 0)
            m_block->ref.ref();
    }
    static void release(Block *block)
    {
        // The shared empty block counts as -1 and is left alone.
        if (block && block->ref.loadRelaxed() >= 0 && !block->ref.deref())
            ::operator delete(block);
    }

    Block *m_block = nullptr;
};

size_t qHash(const CompactText &t, size_t seed = 0);


// Behaves as a QString that takes few values across all messages (account
// and folder ids): each distinct text is kept once for the process and a
// holder is its number, four bytes. The kept texts are never freed.
class KeptText : public ReadsAsText<KeptText> {
public:
    KeptText() = default;
    explicit KeptText(const QString &text) : m_number(kept(text)) {}
    KeptText &operator=(const QString &text)
    {
        m_number = kept(text);
        return *this;
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, KeptText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && std::is_constructible_v<QString, U &&>)
    KeptText &operator=(U &&text)
    {
        m_number = kept(QString(std::forward<U>(text)));
        return *this;
    }

    const QString &text() const { return ref(); }
    operator const QString &() const { return ref(); }

    bool isEmpty() const { return ref().isEmpty(); }
    bool isNull() const { return ref().isNull(); }
    qsizetype size() const { return ref().size(); }
    qsizetype length() const { return size(); }
    QString toLower() const { return ref().toLower(); }
    QByteArray toUtf8() const { return ref().toUtf8(); }
    std::string toStdString() const { return ref().toStdString(); }
    const QChar *constData() const { return ref().constData(); }
    QChar at(qsizetype i) const { return ref().at(i); }

    // Equal texts are one kept text, apart from the null and the empty one.
    friend bool operator==(const KeptText &a, const KeptText &b) { return a.m_number == b.m_number || a.ref() == b.ref(); }
    friend bool operator==(const KeptText &a, const QString &b) { return a.ref() == b; }
    friend bool operator==(const KeptText &a, QStringView b) { return QStringView(a.ref()) == b; }
    friend bool operator==(const KeptText &a, QLatin1String b) { return a.ref() == b; }
    friend bool operator==(const KeptText &a, const char16_t *b) { return a.ref() == QStringView(b); }
    friend bool operator==(const KeptText &a, const char *b) { return a.ref() == QString::fromUtf8(b); }
    friend bool operator<(const KeptText &a, const KeptText &b) { return a.ref() < b.ref(); }
    friend QString operator+(const KeptText &a, const QString &b) { return a.ref() + b; }
    friend QString operator+(const QString &a, const KeptText &b) { return a + b.ref(); }
    friend QString operator+(const KeptText &a, QChar b) { return a.ref() + b; }
    friend QString operator+(const KeptText &a, QLatin1Char b) { return a.ref() + b; }
    friend QString operator+(const KeptText &a, QLatin1String b) { return a.ref() + b; }
    friend QString operator+(const KeptText &a, const char16_t *b) { return a.ref() + QString::fromUtf16(b); }

private:
    // The kept texts by number, in blocks that never move once made: a
    // holder's number was given after its text was in place, so reading
    // takes no lock. Number 0 is the null text.
    static constexpr int blockBits = 10;
    static constexpr quint32 blockSize = 1u << blockBits;
    static constexpr quint32 blockCount = 4096;
    static const QString **s_blocks[blockCount];

    const QString &ref() const { return *s_blocks[m_number >> blockBits][m_number & (blockSize - 1)]; }
    static quint32 kept(const QString &text);

    quint32 m_number = 0;
};

inline size_t qHash(const KeptText &t, size_t seed = 0) { return qHash(t.text(), seed); }

// Behaves as a QString that is usually empty (a listed message's body and
// preview): one pointer while empty, the text on the heap once set.
class OutOfLineText : public ReadsAsText<OutOfLineText> {
public:
    OutOfLineText() = default;
    explicit OutOfLineText(const QString &text) { set(text); }
    explicit OutOfLineText(QString &&text) { set(std::move(text)); }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OutOfLineText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && std::is_constructible_v<QString, U &&>)
    explicit OutOfLineText(U &&text) { set(QString(std::forward<U>(text))); }
    OutOfLineText(const OutOfLineText &other) { set(other.text()); }
    OutOfLineText(OutOfLineText &&) noexcept = default;
    OutOfLineText &operator=(const OutOfLineText &other)
    {
        if (this != &other)
            set(other.text());
        return *this;
    }
    OutOfLineText &operator=(OutOfLineText &&) noexcept = default;
    OutOfLineText &operator=(const QString &text)
    {
        set(text);
        return *this;
    }
    OutOfLineText &operator=(QString &&text)
    {
        set(std::move(text));
        return *this;
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OutOfLineText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && std::is_constructible_v<QString, U &&>)
    OutOfLineText &operator=(U &&text)
    {
        set(QString(std::forward<U>(text)));
        return *this;
    }

    const QString &text() const { return m_text ? *m_text : none(); }
    operator const QString &() const { return text(); }
    operator QStringView() const { return text(); }

    bool isEmpty() const { return !m_text; }
    bool isNull() const { return !m_text; }
    qsizetype size() const { return m_text ? m_text->size() : 0; }
    qsizetype length() const { return size(); }
    void clear() { m_text.reset(); }
    QString trimmed() const { return text().trimmed(); }
    QString simplified() const { return text().simplified(); }
    QString toLower() const { return text().toLower(); }
    QByteArray toUtf8() const { return text().toUtf8(); }
    std::string toStdString() const { return text().toStdString(); }
    const QChar *constData() const { return text().constData(); }
    QChar at(qsizetype i) const { return text().at(i); }

    friend bool operator==(const OutOfLineText &a, const OutOfLineText &b) { return a.text() == b.text(); }
    friend bool operator==(const OutOfLineText &a, const QString &b) { return a.text() == b; }
    friend bool operator==(const OutOfLineText &a, QLatin1String b) { return a.text() == b; }
    friend bool operator==(const OutOfLineText &a, const char *b) { return a.text() == QString::fromUtf8(b); }
    friend QString operator+(const OutOfLineText &a, const QString &b) { return a.text() + b; }
    friend QString operator+(const QString &a, const OutOfLineText &b) { return a + b.text(); }

private:
    static const QString &none()
    {
        static const QString none;
        return none;
    }
    template<typename S>
    void set(S &&text)
    {
        if (text.isEmpty())
            m_text.reset();
        else if (m_text)
            *m_text = std::forward<S>(text);
        else
            m_text = std::make_unique<QString>(std::forward<S>(text));
    }

    std::unique_ptr<QString> m_text;
};

// Behaves as std::optional<QString> in the room of a QString: absence is the
// null text, and a present empty text is held as a non-null one.
class OptionalText {
public:
    using value_type = QString;

    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    explicit OptionalText(const QString &text) { set(text); }
    explicit OptionalText(QString &&text) { set(std::move(text)); }
    explicit OptionalText(const std::optional<QString> &text)
    {
        if (text)
            set(*text);
    }
    explicit OptionalText(std::optional<QString> &&text)
    {
        if (text)
            set(std::move(*text));
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<QString>>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<QString, U &&>)
    explicit OptionalText(U &&text) { set(QString(std::forward<U>(text))); }

    OptionalText &operator=(std::nullopt_t)
    {
        m_text = QString();
        return *this;
    }
    OptionalText &operator=(const QString &text)
    {
        set(text);
        return *this;
    }
    OptionalText &operator=(QString &&text)
    {
        set(std::move(text));
        return *this;
    }
    OptionalText &operator=(const std::optional<QString> &text)
    {
        if (text)
            set(*text);
        else
            m_text = QString();
        return *this;
    }
    OptionalText &operator=(std::optional<QString> &&text)
    {
        if (text)
            set(std::move(*text));
        else
            m_text = QString();
        return *this;
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<QString>>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<QString, U &&>)
    OptionalText &operator=(U &&text)
    {
        set(QString(std::forward<U>(text)));
        return *this;
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return m_text; }
    QString &operator*() { return m_text; }
    const QString *operator->() const { return &m_text; }
    QString *operator->() { return &m_text; }
    const QString &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    template<typename U>
    QString value_or(U &&fallback) const
    {
        return has_value() ? m_text : QString(std::forward<U>(fallback));
    }
    void reset() { m_text = QString(); }
    template<typename... Args>
    QString &emplace(Args &&...args)
    {
        set(QString(std::forward<Args>(args)...));
        return m_text;
    }

    std::optional<QString> toOptional() const { return has_value() ? std::optional<QString>(m_text) : std::nullopt; }
    operator std::optional<QString>() const { return toOptional(); }

    friend bool operator==(const OptionalText &a, const OptionalText &b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_text == *b);
    }
    friend bool operator==(const OptionalText &a, const QString &b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalText &a, const char *b) { return a.has_value() && a.m_text == QString::fromUtf8(b); }
    friend bool operator==(const OptionalText &a, std::nullopt_t) { return !a.has_value(); }

private:
    template<typename S>
    void set(S &&text)
    {
        // Present but empty stays present: an empty text with storage.
        if (text.isNull())
            m_text = QStringLiteral("");
        else
            m_text = std::forward<S>(text);
    }

    QString m_text;
};

// Behaves as std::optional<QString> in the room of one pointer, the text held
// as a CompactText (a Message-ID, an In-Reply-To): absence is the null text,
// a present empty text the shared empty one. Reading the value gives the
// compact text, which reads as its QString; copies share the text.
class OptionalCompactText {
public:
    using value_type = QString;

    OptionalCompactText() = default;
    OptionalCompactText(std::nullopt_t) {}
    explicit OptionalCompactText(const QString &text) { set(text); }
    explicit OptionalCompactText(const CompactText &text) { set(text); }
    explicit OptionalCompactText(CompactText &&text) { set(std::move(text)); }
    explicit OptionalCompactText(const std::optional<QString> &text)
    {
        if (text)
            set(*text);
    }

    OptionalCompactText &operator=(std::nullopt_t)
    {
        m_text.clear();
        return *this;
    }
    OptionalCompactText &operator=(const QString &text)
    {
        set(text);
        return *this;
    }
    OptionalCompactText &operator=(const CompactText &text)
    {
        set(text);
        return *this;
    }
    OptionalCompactText &operator=(CompactText &&text)
    {
        set(std::move(text));
        return *this;
    }
    OptionalCompactText &operator=(const std::optional<QString> &text)
    {
        if (text)
            set(*text);
        else
            m_text.clear();
        return *this;
    }
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalCompactText> && !std::is_same_v<std::remove_cvref_t<U>, QString>
                 && !std::is_same_v<std::remove_cvref_t<U>, CompactText>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<QString>>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<QString, U &&>)
    OptionalCompactText &operator=(U &&text)
    {
        set(QString(std::forward<U>(text)));
        return *this;
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const CompactText &operator*() const { return m_text; }
    const CompactText *operator->() const { return &m_text; }
    const CompactText &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    template<typename U>
    QString value_or(U &&fallback) const
    {
        return has_value() ? m_text.text() : QString(std::forward<U>(fallback));
    }
    void reset() { m_text.clear(); }
    template<typename... Args>
    const CompactText &emplace(Args &&...args)
    {
        set(QString(std::forward<Args>(args)...));
        return m_text;
    }

    std::optional<QString> toOptional() const { return has_value() ? std::optional<QString>(m_text.text()) : std::nullopt; }
    operator std::optional<QString>() const { return toOptional(); }

    friend bool operator==(const OptionalCompactText &a, const OptionalCompactText &b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalCompactText &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_text == *b);
    }
    friend bool operator==(const OptionalCompactText &a, const QString &b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalCompactText &a, const CompactText &b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalCompactText &a, const char *b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalCompactText &a, std::nullopt_t) { return !a.has_value(); }

private:
    // Present but empty stays present: the shared empty text.
    void set(const QString &text)
    {
        m_text = text.isEmpty() ? CompactText(QLatin1StringView("")) : CompactText(text);
    }
    void set(const CompactText &text) { m_text = text.isNull() ? CompactText(QLatin1StringView("")) : text; }
    void set(CompactText &&text) { m_text = text.isNull() ? CompactText(QLatin1StringView("")) : std::move(text); }

    CompactText m_text;
};

} // namespace qb

// A holder is one pointer: a list moves it as memory.
Q_DECLARE_TYPEINFO(qb::CompactText, Q_RELOCATABLE_TYPE);
