#pragma once

#include "platform/base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qb {

// An SQL text written into the program, a string literal: it lives as long
// as the program and holds one statement's text for good, so a cache of
// prepared statements can find its statement by the text's address rather
// than by hashing the text on every call. A text made at run time does not
// compile here.
class SqlLiteral {
public:
    template<std::size_t N>
    consteval SqlLiteral(const char (&sql)[N]) : m_sql(sql)
    {
    }
    const char *text() const { return m_sql; }

private:
    const char *m_sql;
};

// One SQLite connection. Opened in serialized mode, so one object may be used
// from several threads at once; a prepared statement belongs to the caller
// that prepared it. Every failure is a MailDatabase::Failure naming the
// statement (its first 80 characters).
class MailDatabase {
public:
    // A value bound to one "?" parameter.
    class Value {
    public:
        static Value integer(qint64 v) { return Value(v); }
        static Value real(double v) { return Value(v); }
        static Value text(const QString &v) { return Value(v); }
        static Value blob(const QByteArray &v) { return Value(v); }
        // A text already in UTF-8, bound as it is (cut at a NUL as any text).
        static Value utf8(const QByteArray &v) { return Value(Utf8{v}); }
        static Value null() { return Value(std::monostate{}); }

        Value(qint64 v) : m_v(v) {}
        Value(int v) : m_v(qint64(v)) {}
        Value(double v) : m_v(v) {}
        Value(const QString &v) : m_v(v) {}
        Value(const QByteArray &v) : m_v(v) {}
        Value(std::monostate) : m_v(std::monostate{}) {}
        template<typename T>
        Value(const std::optional<T> &v) : m_v(std::monostate{})
        {
            if (v)
                *this = Value(*v);
        }

        struct Utf8 {
            QByteArray bytes;
        };
        Value(Utf8 v) : m_v(std::move(v)) {}

        const auto &variant() const { return m_v; }

    private:
        std::variant<qint64, double, QString, QByteArray, Utf8, std::monostate> m_v;
    };
    using Values = QList<Value>;

    class Failure : public Error {
    public:
        explicit Failure(QString description);
        QString description() const { return m_description; }

    private:
        QString m_description;
    };

    // A prepared statement; finalized when destroyed. Move-only.
    class Statement {
    public:
        Statement() = default;
        Statement(MailDatabase *db, sqlite3_stmt *stmt, QString sql);
        Statement(Statement &&other) noexcept;
        Statement &operator=(Statement &&other) noexcept;
        ~Statement();

        // True for a row, false when done; throws on anything else.
        bool step();
        // Clears the bindings' results so the statement can run again with new values.
        void reset();
        // Texts and blobs are bound without a copy: the statement holds
        // their bytes until reset or finalized. A text ends at its first NUL.
        void bind(const Values &values);

        qint64 integer(int column) const;
        std::optional<qint64> optionalInteger(int column) const;
        double real(int column) const;
        QString text(int column) const;
        // Empty bytes for NULL or an empty blob; none when SQLite could not give the bytes.
        std::optional<QByteArray> bytes(int column) const;
        bool isNull(int column) const;

        sqlite3_stmt *handle() const { return m_stmt; }
        void finalize();

    private:
        MailDatabase *m_db = nullptr;
        sqlite3_stmt *m_stmt = nullptr;
        QString m_sql;
        std::vector<QByteArray> m_bound; // the bytes SQLite reads in place
    };

    // Throws Failure, or the file system's error (qb::Error) when the
    // folder of the file cannot be made.
    MailDatabase(const QString &path, bool readOnly);
    ~MailDatabase();
    MailDatabase(const MailDatabase &) = delete;
    MailDatabase &operator=(const MailDatabase &) = delete;

    // Runs SQL text, which may hold several statements.
    void execute(const QString &sql);
    Statement prepare(const QString &sql, const Values &values = {});
    // One statement run once.
    void run(const QString &sql, const Values &values = {});
    // Every row through `reader`; a reader returning std::optional skips rows it gives none for.
    template<typename F>
    auto query(const QString &sql, const Values &values, F reader)
    {
        using R = std::invoke_result_t<F &, const Statement &>;
        if constexpr (IsOptional<R>::value) {
            std::vector<typename R::value_type> rows;
            auto st = prepare(sql, values);
            while (st.step())
                if (auto r = reader(const_cast<const Statement &>(st)))
                    rows.push_back(std::move(*r));
            return rows;
        } else {
            std::vector<R> rows;
            auto st = prepare(sql, values);
            while (st.step())
                rows.push_back(reader(const_cast<const Statement &>(st)));
            return rows;
        }
    }

    // Runs `work` inside BEGIN IMMEDIATE ... COMMIT. When the work or the
    // commit fails the transaction is rolled back (a failing rollback is
    // dropped) and the first failure is thrown again.
    void transaction(const std::function<void()> &work);

    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    qint64 changes() const;
    sqlite3 *handle() const { return m_handle; }
    QString path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }

    // Closes `database` on a thread of its own: the last connection's close
    // checkpoints the log and removes it, at a million messages most of a
    // second the caller (the window's thread at quit) need not wait for. A
    // connection opened later waits for it first, and so does the process's
    // end (or a call of waitForClosesBehind()).
    static void closeBehind(std::unique_ptr<MailDatabase> database);
    static void waitForClosesBehind();

    // The failure text: `message`, " in " and the first 80 characters of `sql`.
    static QString failureText(const QString &message, const QString &sql);
    // "?,?,…,?" with n marks, for an IN list of bound values.
    static QString placeholders(qsizetype n);
    // The texts as values, for such a list.
    static Values textValues(const QStringList &texts);
    QString lastError() const;

private:
    template<typename T>
    struct IsOptional : std::false_type {};
    template<typename T>
    struct IsOptional<std::optional<T>> : std::true_type {};

    sqlite3 *m_handle = nullptr;
    QString m_path;
    bool m_readOnly = false;
};

} // namespace qb
