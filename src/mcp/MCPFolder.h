#pragma once

#include "mcp/MCPRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

struct FileWrites;

// The folder the MCP server and the application share: requests, answers,
// the log and the application's process id, under "MCP" in the support
// folder. Folders are private (0700) and files 0600; nothing here follows a
// symbolic link, so a planted link can neither be read nor written through.
namespace MCPFolder {

// The application's data root (the support folder); "Mail" and "MCP" lie in it.
QString dataRoot();
QString mcp();
QString requests();
QString logFile();
QString pidFile();

// Makes the MCP and Requests folders (0700); false when that failed.
bool ensureRequests();

// None for an id that is not a UUID text (either letter case).
std::optional<QString> requestFile(const QString &id);
std::optional<QString> answerFile(const QString &id);

// Throws Error on any failure.
void saveRequest(const MCPRequest &request);
// False when the answer could not be written (a full disk, a read-only folder).
bool saveAnswer(const MCPAnswer &answer);
// The application's own record that it began doing a request
// ("<id>.started" beside it), written before the request is done, so that a
// request whose answer never got written is not done a second time.
bool markStarted(const QString &id);
bool wasStarted(const QString &id);
// The requests the app has answered, each with its outcome, kept outside the
// Requests folder (MCP/seen): one among them is never shown or done again,
// whatever became of its answer file and marker. A request only shown is not
// among them: it is shown again. No outcome: the answer said it was unknown.
// Entries lapse after two hours, a request after one.
QHash<QString, std::optional<MCPAnswer::Outcome>> answeredRequests(Date now = Date::now());
// Adds one to that record; false when it could not be written.
bool noteAnswered(const QString &id, std::optional<MCPAnswer::Outcome> outcome, Date now = Date::now());
std::optional<MCPRequest> loadRequest(const QString &id);
std::optional<MCPAnswer> loadAnswer(const QString &id);

// Requests with no readable answer, oldest first.
QList<MCPRequest> pending();
// Removes entries of the Requests folder changed more than a day ago.
void removeStale(Date now = Date::now());

// Appends one line (and trims the log past 512,000 bytes to its last 1,000
// lines). What an agent hands in can be of any length: the line keeps the
// first logTextLimit characters of `what` and logClientLimit of `client`.
void addLog(const QString &what, const QString &client);
inline constexpr qsizetype logTextLimit = 1000;
inline constexpr qsizetype logClientLimit = 80;
// The text cut to at most `limit` characters at a whole character, "…" ending a cut one.
QString cutText(const QString &text, qsizetype limit);
QList<MCPLogEntry> logEntries(int limit);
void clearLog();

// Writes this process's id to app.pid (atomically), not flushed to the
// disk: the app writes it on the GUI thread as its mail is back, where a
// busy disk held the window a fifth of a second. `writes` stands in for the
// system's calls (tests).
void writePid(qint64 pid, const FileWrites *writes = nullptr);
bool appIsRunning();
// The number app.pid names, by the reader's rules; none when it names none.
std::optional<qint32> parsePid(const QByteArray &text);

// Whole-file helpers that refuse links: the bytes of a regular file, or none.
std::optional<QByteArray> readFile(const QString &path, qint64 limit = 64 * 1024 * 1024);
// Writes into a fresh 0600 file beside `path` and moves it over; false on failure.
bool writeAtomically(const QString &path, const QByteArray &bytes);
// A private folder (0700) with its parents; false when it is not a real folder of ours.
bool makePrivateFolder(const QString &path);

} // namespace MCPFolder

} // namespace qb
