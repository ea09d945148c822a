/*
 * Speaks JSON-RPC over two file descriptors, one JSON object per line, and turns tool calls into
 * answers. Input bytes gather in a buffer that is cut into lines; each line runs as its own task
 * through handleLine and handle, and its answer is written when ready, so answers may leave in
 * another order than the requests came. Simple methods are answered without waiting, while tool
 * calls go through toolContent and mostly on to callTool, which checks the access setting and
 * opens the mail first. Tools that change something build an action and await submit. Exceptions
 * thrown by tools become error text within a normal result.
 */
#include "mcp/MCPServer.h"
#include "platform/base/KeptFile.h"

#include "platform/base/StartTask.h"
#include "mcp/MCPSafety.h"

#include "calendar/CalendarBook.h"
#include "mcp/MCPApprovals.h"

#include "mcp/MCPCatalogue.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPFolder.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

MCPServer::MCPServer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

// Defined here, where CalendarBook is complete: the header only declares that class, and
// destroying its unique_ptr needs the full type.
MCPServer::~MCPServer() = default;

// The order matters: the first entry is what initialize offers a client that asks for a version
// not in the list.
const QStringList &MCPServer::versions()
{
    static const QStringList v{QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return v;
}

// The order of the tests matters: MCPToolProblem derives from Error, so testing Error first would
// put the general prefix before refusals that are meant to stand alone.
QString MCPServer::errorText(const std::exception &error)
{
    if (const auto *p = dynamic_cast<const MCPToolProblem *>(&error))
        return p->text();
    if (const auto *p = dynamic_cast<const MCPMailProblem *>(&error))
        return p->text();
    if (const auto *p = dynamic_cast<const MCPAttachmentProblem *>(&error))
        return p->text();
    if (const auto *p = dynamic_cast<const Error *>(&error))
        return QStringLiteral("Quillbox could not do that: ") + p->userMessage();
    return QStringLiteral("Quillbox could not do that: ") + QString::fromLocal8Bit(error.what());
}

bool MCPServer::aiAccessOn()
{
    // The settings are reloaded at each check because this process may outlive a change to them;
    // without it, turning access off would not reach a server already running.
    auto &d = UserDefaults::standard();
    d.reload();
    return d.boolLenient(QStringLiteral("mcpEnabled"));
}

void MCPServer::log(const QString &what) const
{
    // Until initialize has named the client, entries carry the default name that m_client starts
    // with.
    MCPFolder::addLog(what, m_client);
}

void MCPServer::openMail()
{
    // If the constructor throws, m_mail stays empty, so the next tool call tries again instead of
    // finding a half-open mail.
    if (!m_mail)
        m_mail = std::make_unique<MCPMail>();
}

// ---- the loop ----

void MCPServer::start(int inputFD, int outputFD)
{
    // The descriptor is made non-blocking because readInput reads until nothing is left; a
    // blocking read there would halt the event loop and with it every waiting call.
    m_inputFD = inputFD;
    m_outputFD = outputFD;
    ::fcntl(m_inputFD, F_SETFL, ::fcntl(m_inputFD, F_GETFL) | O_NONBLOCK);
    m_input = new QSocketNotifier(qintptr(m_inputFD), QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &MCPServer::readInput);
    // Input that is already waiting (a file, or a pipe written before we started).
    QMetaObject::invokeMethod(this, &MCPServer::readInput, Qt::QueuedConnection);
}

void MCPServer::readInput()
{
    // The queued first call from start and the notifier can both lead here, so a call may still
    // arrive after the end of input has cleared m_input.
    if (!m_input)
        return;
    char chunk[65536];
    for (;;) {
        const auto n = ::read(m_inputFD, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            qsizetype nl;
            // A read may hold several lines or only part of one. With "A\nB\nC" in the buffer, A
            // and B are answered and C stays until a later read brings its line feed.
            while ((nl = m_buffer.indexOf('\n')) >= 0) {
                QByteArray line = m_buffer.left(nl);
                m_buffer.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                answerLine(line);
            }
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        // Nothing more for now: an unfinished line stays in m_buffer, and the notifier calls again
        // when more arrives.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of input: a last line without a line end still counts.
        if (!m_buffer.isEmpty()) {
            QByteArray line = m_buffer;
            m_buffer.clear();
            if (line.endsWith('\r'))
                line.chop(1);
            answerLine(line);
        }
        // Disabled at once because deleteLater waits for the event loop, and a descriptor at its
        // end keeps counting as readable. A read error other than those above ends the input too.
        // The finished signal speaks of the input only: calls still waiting may not have answered
        // yet.
        m_input->setEnabled(false);
        m_input->deleteLater();
        m_input = nullptr;
        emit finished();
        return;
    }
}

void MCPServer::answerLine(QByteArray line)
{
    // The server and the line are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would vanish with the lambda object at the first
    // suspension.
    startTask([](QPointer<MCPServer> self, QByteArray line) -> QCoro::Task<void> {
        const auto answer = co_await self->handleLine(std::move(line));
        // An empty answer means that none is due, as for a blank line or a notification.
        if (self && answer)
            self->write(*answer);
    }(this, std::move(line)));
}

void MCPServer::write(const QJsonObject &answer)
{
    // Compact JSON escapes line feeds inside strings, so the one added below is the only one and
    // marks the end of the answer. Nothing suspends between here and the write, so answers of
    // different tasks don't mix.
    QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return;
    bytes.append('\n');
    writeEveryByte(m_outputFD, bytes);
}

namespace {

// The answers are built outside the coroutines: g++ 12 mishandles the
// initializer lists of braced JSON objects inside a coroutine frame.
QJsonObject errorAnswer(const QJsonValue &id, int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject resultAnswer(const QJsonValue &id, const QJsonObject &result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject initializeResult(const QString &version, const QString &serverVersion)
{
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("quillbox")},
                                                   {QStringLiteral("title"), QStringLiteral("Quillbox")},
                                                   {QStringLiteral("version"), serverVersion}}},
        {QStringLiteral("instructions"), MCPCatalogue::instructions()}};
}

QJsonObject toolsListResult()
{
    return QJsonObject{{QStringLiteral("tools"), MCPCatalogue::tools()}};
}

// A tool that fails still gives a JSON-RPC result, with isError set, so its text reaches the agent
// as content; the error member is kept for faults of the protocol itself.
QJsonObject callResult(const QJsonArray &content, bool isError)
{
    return QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("isError"), isError}};
}

} // namespace

// Has three outcomes: a blank line returns nothing and leaves parsed false, a bad line returns an
// error, and a good one returns nothing with parsed true and the object filled. The caller must
// therefore look at parsed when no error comes back.
std::optional<QJsonObject> MCPServer::parseLine(const QByteArray &line, bool *parsed, QJsonObject *object)
{
    *parsed = false;
    if (line.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(line, &err);
    // Valid JSON that isn't an object, such as [1], gets this error too. The id is null because
    // none could be taken from the line.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return errorAnswer(QJsonValue::Null, -32700, QStringLiteral("Parse error"));
    *parsed = true;
    *object = doc.object();
    return std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> MCPServer::handleLine(QByteArray line)
{
    bool parsed = false;
    QJsonObject object;
    if (auto error = parseLine(line, &parsed, &object))
        co_return error;
    if (!parsed)
        co_return std::nullopt;
    auto answer = co_await handle(object);
    co_return answer;
}

// Handles what needs no waiting. An empty return has two meanings, told apart by isToolCall:
// either a tool call that handle must await, or a message that gets no answer.
std::optional<QJsonObject> MCPServer::answerAtOnce(const QJsonObject &request, bool *isToolCall)
{
    *isToolCall = false;
    const auto method = request.value(QStringLiteral("method"));
    // A message without an id is a notification and gets no answer, even when its method is
    // unknown; a tools/call without one is never run. An id that is present but null still counts
    // as an id.
    if (!method.isString() || !request.contains(QStringLiteral("id")))
        return std::nullopt;
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    const QString name = method.toString();
    if (name == QLatin1String("initialize")) {
        if (const auto info = params.value(QStringLiteral("clientInfo")); info.isObject()) {
            const auto o = info.toObject();
            // The title is preferred to the name, and with neither the earlier name stays. A
            // recognised client is stored under the name MCPClient gives it, any other as it named
            // itself.
            QString given = m_client;
            if (o.value(QStringLiteral("title")).isString())
                given = o.value(QStringLiteral("title")).toString();
            else if (o.value(QStringLiteral("name")).isString())
                given = o.value(QStringLiteral("name")).toString();
            const auto recognised = MCPClient::recognise(given);
            m_client = recognised ? recognised->name() : given;
        }
        const auto asked = params.value(QStringLiteral("protocolVersion"));
        // A client asking for 2025-03-26 gets it back; one asking for 2023-01-01, or for nothing,
        // is offered 2025-06-18.
        const QString version = asked.isString() && versions().contains(asked.toString()) ? asked.toString()
                                                                                            : versions().first();
        return resultAnswer(id, initializeResult(version, m_options.version));
    }
    if (name == QLatin1String("ping"))
        return resultAnswer(id, QJsonObject());
    if (name == QLatin1String("tools/list"))
        return resultAnswer(id, toolsListResult());
    if (name == QLatin1String("tools/call")) {
        *isToolCall = true;
        return std::nullopt;
    }
    return errorAnswer(id, -32601, QStringLiteral("Method not found: ") + name);
}

QCoro::Task<std::optional<QJsonObject>> MCPServer::handle(QJsonObject request)
{
    bool isToolCall = false;
    if (auto answer = answerAtOnce(request, &isToolCall))
        co_return answer;
    if (!isToolCall)
        co_return std::nullopt;
    const QJsonValue id = request.value(QStringLiteral("id"));
    // Missing or mistyped params read as an empty object and a missing name as an empty string, so
    // such a call ends as a tool error from callTool, not as a protocol error.
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    // Named values, not temporaries, go into the awaited call: g++ 12
    // destroys such temporaries twice.
    QString toolName = params.value(QStringLiteral("name")).toString();
    QJsonObject args = params.value(QStringLiteral("arguments")).toObject();
    // The server may be destroyed while the tool waits, so it is watched from before the
    // suspension and checked after it.
    QPointer<MCPServer> self(this);
    const auto answer = co_await toolContent(toolName, args);
    if (!self)
        co_return std::nullopt;
    co_return resultAnswer(id, callResult(answer.content, answer.isError));
}

namespace {

QJsonArray textBlock(const QString &text)
{
    return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

} // namespace

QCoro::Task<MCPServer::ToolResult> MCPServer::toolContent(QString name, QJsonObject arguments)
{
    // Attachments are handled apart because they can return several content blocks, while callTool
    // returns one text. With access off this branch is skipped, and callTool gives the refusal.
    if (name == QLatin1String("read_attachment") && aiAccessOn()) {
        try {
            openMail();
        } catch (const std::exception &e) {
            co_return ToolResult{textBlock(errorText(e)), true};
        }
        try {
            QJsonArray content = co_await readAttachment(arguments);
            // Each item is a reference into the array even though it is declared without an
            // ampersand, so assigning to it changes content itself. Blocks that aren't text pass
            // unchanged.
            for (auto item : content) {
                QJsonObject o = item.toObject();
                if (o.value(QStringLiteral("type")) == QLatin1String("text")) {
                    o.insert(QStringLiteral("text"), MCPSafety::defuseStray(o.value(QStringLiteral("text")).toString()));
                    item = o;
                }
            }
            co_return ToolResult{content, false};
        } catch (const std::exception &e) {
            co_return ToolResult{textBlock(errorText(e)), true};
        }
    }
    const auto text = co_await callTool(name, arguments);
    // Whatever a tool echoes from outside, only its own enclosures keep their markers.
    co_return ToolResult{textBlock(MCPSafety::defuseStray(text.text)), text.isError};
}

// Access is checked before anything is opened. The mail is opened for every tool, so a mail that
// can't be opened also stops the notes and calendar tools.
QCoro::Task<MCPServer::Text> MCPServer::callTool(QString name, QJsonObject args)
{
    if (!aiAccessOn())
        co_return Text{QStringLiteral("Quillbox's AI access is off. Ask the user to turn it on in Quillbox → Settings → MCP."),
                       true};
    try {
        openMail();
    } catch (const std::exception &e) {
        co_return Text{errorText(e), true};
    }
    try {
        if (name == QLatin1String("list_accounts"))
            co_return Text{listAccounts()};
        if (name == QLatin1String("list_messages"))
            co_return Text{listMessages(args)};
        if (name == QLatin1String("search_mail"))
            co_return Text{searchMail(args)};
        if (name == QLatin1String("read_message"))
            co_return Text{readMessage(args)};
        if (name == QLatin1String("read_thread"))
            co_return Text{readThread(args)};
        if (name == QLatin1String("list_labels"))
            co_return Text{listLabels()};
        if (name == QLatin1String("download_attachment"))
        {
            QString saved = co_await downloadAttachment(args);
            co_return Text{saved};
        }
        if (name == QLatin1String("create_draft") || name == QLatin1String("send_email")) {
            auto action = compose(args, name == QLatin1String("send_email"));
            // A request refused here leaves no copies of its files behind.
            try {
                Text answer = co_await submit(action, args);
                co_return answer;
            } catch (...) {
                // The action was passed to submit by value, so this one still names the copied
                // files. Rethrowing lets the outer handler turn the problem into the answer's
                // text.
                dropCopies(action);
                throw;
            }
        }
        if (name == QLatin1String("update_messages")) {
            auto action = updateMessages(args);
            Text answer = co_await submit(action, args);
            co_return answer;
        }
        if (name == QLatin1String("create_folder") || name == QLatin1String("rename_folder")
            || name == QLatin1String("delete_folder")) {
            auto action = folderAction(name, args);
            Text answer = co_await submit(action, args);
            co_return answer;
        }
        if (name == QLatin1String("list_notes"))
            co_return Text{listNotes(args)};
        if (name == QLatin1String("read_note"))
            co_return Text{readNote(args)};
        if (name == QLatin1String("write_note")) {
            auto action = writeNote(args);
            Text answer = co_await submit(action, args);
            co_return answer;
        }
        if (name == QLatin1String("list_events"))
            co_return Text{listEvents(args)};
        if (name == QLatin1String("add_event")) {
            auto action = addEvent(args);
            Text answer = co_await submit(action, args);
            co_return answer;
        }
        // Returned without wrapping because requestStatus sets the error flag itself.
        if (name == QLatin1String("get_request_status"))
            co_return requestStatus(args);
    } catch (const std::exception &e) {
        co_return Text{errorText(e), true};
    }
    co_return Text{QStringLiteral("No tool named ") + name + QStringLiteral("."), true};
}

// Does nothing for actions other than drafts and sends, or when there are no files. Only the first
// file is tested, and the test keeps folders that aren't part of the hand-over from being deleted.
void MCPServer::dropCopies(const MCPRequest::Action &action)
{
    const auto *c = std::get_if<MCPRequest::Draft>(&action) ? &std::get<MCPRequest::Draft>(action).compose
        : std::get_if<MCPRequest::Send>(&action)            ? &std::get<MCPRequest::Send>(action).compose
                                                            : nullptr;
    if (!c || !c->files || c->files->isEmpty() || !MCPApprovals::isHandedOverFile(c->files->first()))
        return;
    // Removes the folder above the one holding the first file: for base/a/b/file.pdf the directory
    // is base/a/b, cdUp makes it base/a, and all of that tree goes.
    QDir folder = QFileInfo(c->files->first()).absoluteDir();
    if (folder.cdUp())
        folder.removeRecursively();
}

// ---- argument readers ----

QString MCPServer::requiredString(const QJsonObject &args, const QString &key)
{
    // Values of other types aren't converted: the number 5 is refused just as a missing key or an
    // empty string is.
    const auto v = args.value(key);
    if (!v.isString() || v.toString().isEmpty())
        throw MCPToolProblem(QStringLiteral("Give ") + key + QStringLiteral("."));
    return v.toString();
}

qsizetype MCPServer::limit(const QJsonObject &args)
{
    // Whole numbers are clamped to 1 to 50, anything else gives 20: 7 stays 7, 0 becomes 1, 500
    // becomes 50, while 2.5 and the string "10" give 20. Clamping comes before the conversion, so
    // a huge number can't overflow.
    const auto v = args.value(QStringLiteral("limit"));
    if (!v.isDouble() || v.toDouble() != std::trunc(v.toDouble()))
        return 20;
    return qsizetype(std::clamp(v.toDouble(), 1.0, 50.0));
}

// Takes an array or one comma-separated string: "a, b,,c" gives a, b and c. Array elements aren't
// split, so ["a,b"] stays one item, and those that aren't strings are dropped. Only spaces and
// tabs are trimmed, and items left empty disappear.
QStringList MCPServer::stringList(const QJsonValue &value)
{
    QStringList raw;
    if (value.isArray()) {
        for (const auto &e : value.toArray())
            if (e.isString())
                raw.append(e.toString());
    } else if (value.isString()) {
        raw = value.toString().split(QLatin1Char(','));
    }
    QStringList out;
    for (auto item : raw) {
        while (!item.isEmpty() && (item.front() == QLatin1Char(' ') || item.front() == QLatin1Char('\t')))
            item.remove(0, 1);
        while (!item.isEmpty() && (item.back() == QLatin1Char(' ') || item.back() == QLatin1Char('\t')))
            item.chop(1);
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}

QString MCPServer::isoDate(Date date)
{
    return mcpdate::write(date);
}

} // namespace qb
