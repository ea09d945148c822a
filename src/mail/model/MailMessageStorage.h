#pragma once

#include <QList>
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

// Behaves as QList<T>; an empty list holds nothing.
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
    OutOfLineList(const OutOfLineList &other) : m_list(other.m_list ? std::make_unique<List>(*other.m_list) : nullptr)
    {
    }
    OutOfLineList(OutOfLineList &&) noexcept = default;
    OutOfLineList &operator=(const OutOfLineList &other)
    {
        if (this != &other)
            m_list = other.m_list ? std::make_unique<List>(*other.m_list) : nullptr;
        return *this;
    }
    OutOfLineList &operator=(OutOfLineList &&) noexcept = default;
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

    const List &list() const { return m_list ? *m_list : none(); }
    operator const List &() const { return list(); }

    bool isEmpty() const { return !m_list || m_list->isEmpty(); }
    bool empty() const { return isEmpty(); }
    qsizetype size() const { return m_list ? m_list->size() : 0; }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    const T &at(qsizetype i) const { return m_list->at(i); }
    const T &operator[](qsizetype i) const { return m_list->at(i); }
    T &operator[](qsizetype i) { return (*m_list)[i]; }
    const T &first() const { return m_list->first(); }
    const T &last() const { return m_list->last(); }
    const T &constFirst() const { return m_list->constFirst(); }
    const T &constLast() const { return m_list->constLast(); }
    T &first() { return m_list->first(); }
    T &last() { return m_list->last(); }
    const T &front() const { return first(); }
    const T &back() const { return last(); }
    template<typename U>
    bool contains(const U &v) const { return m_list && m_list->contains(v); }
    template<typename U>
    T value(qsizetype i, const U &fallback) const { return list().value(i, fallback); }
    T value(qsizetype i) const { return list().value(i); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_iterator cbegin() const { return list().cbegin(); }
    const_iterator cend() const { return list().cend(); }
    const_iterator constBegin() const { return list().constBegin(); }
    const_iterator constEnd() const { return list().constEnd(); }
    iterator begin() { return m_list ? m_list->begin() : iterator(); }
    iterator end() { return m_list ? m_list->end() : iterator(); }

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
    void clear() { m_list.reset(); }
    template<typename P>
    qsizetype removeIf(P &&pred)
    {
        if (!m_list)
            return 0;
        const qsizetype n = m_list->removeIf(std::forward<P>(pred));
        if (m_list->isEmpty())
            m_list.reset();
        return n;
    }
    void removeAt(qsizetype i)
    {
        m_list->removeAt(i);
        if (m_list->isEmpty())
            m_list.reset();
    }

    friend bool operator==(const OutOfLineList &a, const OutOfLineList &b) { return a.list() == b.list(); }
    friend bool operator==(const OutOfLineList &a, const List &b) { return a.list() == b; }

private:
    static const List &none()
    {
        static const List none;
        return none;
    }
    List &edit()
    {
        if (!m_list)
            m_list = std::make_unique<List>();
        return *m_list;
    }
    template<typename L>
    void set(L &&list)
    {
        if (list.isEmpty())
            m_list.reset();
        else if (m_list)
            *m_list = std::forward<L>(list);
        else
            m_list = std::make_unique<List>(std::forward<L>(list));
    }

    std::unique_ptr<List> m_list;
};

} // namespace qb
