#pragma once

#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace qb {

// The outside agent applications Quillbox knows, and their MCP
// configuration: where each keeps its settings, whether the "quillbox" entry
// is there, and adding or removing it. Edits touch only the entry: every
// other byte of the agent's file stays as it was.
class MCPClient {
public:
    enum class Kind { claudeDesktop, claudeCode, codex, cursor };

    struct NotAdded { bool operator==(const NotAdded &) const = default; };
    struct Added { bool operator==(const Added &) const = default; };
    struct OtherCopy { QString command; bool operator==(const OtherCopy &) const = default; };
    using Status = std::variant<NotAdded, Added, OtherCopy>;

    class Problem : public Error {
    public:
        explicit Problem(const QString &text) : Error(text) {}
        QString text() const { return userMessage(); }
    };

    explicit MCPClient(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    static const QList<Kind> &all();
    // Recognises an agent from the name it gives (or a display name).
    static std::optional<MCPClient> recognise(const QString &clientName);
    static QString rawValue(Kind kind);
    static std::optional<Kind> fromRaw(const QString &raw);
    QString name() const;
    // The agent's name for a request's client text: the display name when recognised.
    static QString displayName(const QString &client);

    // The home folder (HOME, read once; tests may move it).
    static QString home();
    static void setHomeForTests(const QString &home);
    QString settingsFile() const;

    Status status(const QString &executablePath) const;
    QCoro::Task<void> add(QString executablePath) const;
    QCoro::Task<void> remove() const;

    QStringList afterAdding() const;
    QStringList manualSteps() const;
    QString snippet(const QString &executablePath) const;

    // The pieces, for tests.
    static std::optional<QString> tomlCommand(const QString &text);
    static QString tomlWithoutEntry(const QString &text);
    static QString tomlWithEntry(const QString &text, const QString &executablePath);
    // The JSON text with the entry set (or removed when `executablePath` is none).
    // Throws Problem (the agent's name) when the text is no JSON object.
    QString jsonWithEntry(const QString &text, const std::optional<QString> &executablePath) const;
    static std::optional<QString> jsonCommand(const QByteArray &bytes);

    // Where the claude tool is looked for, in order.
    static QStringList claudeCandidates();
    // Runs the claude tool; throws Problem with its last line of output.
    static QCoro::Task<void> runClaude(QStringList arguments);

private:
    void writeSettings(const QString &text) const;
    Kind m_kind;
};

} // namespace qb
