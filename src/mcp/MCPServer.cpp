#include "mcp/MCPServer.h"

#include "mcp/MCPCatalogue.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPFolder.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

MCPServer::MCPServer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

MCPServer::~MCPServer() = default;

const QStringList &MCPServer::versions()
{
    static const QStringList v{QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return v;
}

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
    auto &d = UserDefaults::standard();
    d.reload();
    return d.boolLenient(QStringLiteral("mcpEnabled"));
}

void MCPServer::log(const QString &what) const
{
    MCPFolder::addLog(what, m_client);
}

void MCPServer::openMail()
{
    if (!m_mail)
        m_mail = std::make_unique<MCPMail>();
}

// ---- the loop ----

void MCPServer::start(int inputFD, int outputFD)
{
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
    if (!m_input)
        return;
    char chunk[65536];
    for (;;) {
        const auto n = ::read(m_inputFD, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            qsizetype nl;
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
        m_input->setEnabled(false);
        m_input->deleteLater();
        m_input = nullptr;
        emit finished();
        return;
    }
}

void MCPServer::answerLine(QByteArray line)
{
    [](QPointer<MCPServer> self, QByteArray line) -> QCoro::Task<void> {
        const auto answer = co_await self->handleLine(std::move(line));
        if (self && answer)
            self->write(*answer);
    }(this, std::move(line));
}

void MCPServer::write(const QJsonObject &answer)
{
    QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return;
    bytes.append('\n');
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const auto n = ::write(m_outputFD, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                ::usleep(1000);
                continue;
            }
            return;
        }
        p += n;
        left -= n;
    }
}

QCoro::Task<std::optional<QJsonObject>> MCPServer::handleLine(QByteArray line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || QString::fromUtf8(line).trimmed().isEmpty())
        co_return std::nullopt;
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        co_return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), QJsonValue::Null},
                              {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32700},
                                                                    {QStringLiteral("message"), QStringLiteral("Parse error")}}}};
    co_return co_await handle(doc.object());
}

QCoro::Task<std::optional<QJsonObject>> MCPServer::handle(QJsonObject request)
{
    const auto method = request.value(QStringLiteral("method"));
    if (!method.isString() || !request.contains(QStringLiteral("id")))
        co_return std::nullopt;
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    const QString name = method.toString();
    QJsonObject result;
    if (name == QLatin1String("initialize")) {
        if (const auto info = params.value(QStringLiteral("clientInfo")); info.isObject()) {
            const auto o = info.toObject();
            QString given = m_client;
            if (o.value(QStringLiteral("title")).isString())
                given = o.value(QStringLiteral("title")).toString();
            else if (o.value(QStringLiteral("name")).isString())
                given = o.value(QStringLiteral("name")).toString();
            const auto recognised = MCPClient::recognise(given);
            m_client = recognised ? recognised->name() : given;
        }
        const auto asked = params.value(QStringLiteral("protocolVersion"));
        const QString version = asked.isString() && versions().contains(asked.toString()) ? asked.toString()
                                                                                            : versions().first();
        result = QJsonObject{
            {QStringLiteral("protocolVersion"), version},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("quillbox")},
                                                       {QStringLiteral("title"), QStringLiteral("Quillbox")},
                                                       {QStringLiteral("version"), m_options.version}}},
            {QStringLiteral("instructions"), MCPCatalogue::instructions()}};
    } else if (name == QLatin1String("ping")) {
    } else if (name == QLatin1String("tools/list")) {
        result = QJsonObject{{QStringLiteral("tools"), MCPCatalogue::tools()}};
    } else if (name == QLatin1String("tools/call")) {
        const auto toolName = params.value(QStringLiteral("name"));
        const auto args = params.value(QStringLiteral("arguments"));
        QPointer<MCPServer> self(this);
        const auto answer = co_await toolContent(toolName.isString() ? toolName.toString() : QString(),
                                                 args.isObject() ? args.toObject() : QJsonObject());
        if (!self)
            co_return std::nullopt;
        result = QJsonObject{{QStringLiteral("content"), answer.content}, {QStringLiteral("isError"), answer.isError}};
    } else {
        co_return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("error"),
                               QJsonObject{{QStringLiteral("code"), -32601},
                                           {QStringLiteral("message"), QStringLiteral("Method not found: ") + name}}}};
    }
    co_return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                          {QStringLiteral("result"), result}};
}

namespace {

QJsonArray textBlock(const QString &text)
{
    return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

} // namespace

QCoro::Task<MCPServer::ToolResult> MCPServer::toolContent(QString name, QJsonObject arguments)
{
    if (name == QLatin1String("read_attachment") && aiAccessOn()) {
        try {
            openMail();
        } catch (const std::exception &e) {
            co_return ToolResult{textBlock(errorText(e)), true};
        }
        try {
            co_return ToolResult{co_await readAttachment(arguments), false};
        } catch (const std::exception &e) {
            co_return ToolResult{textBlock(errorText(e)), true};
        }
    }
    const auto text = co_await callTool(name, arguments);
    co_return ToolResult{textBlock(text.text), text.isError};
}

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
            co_return Text{co_await downloadAttachment(args)};
        if (name == QLatin1String("create_draft") || name == QLatin1String("send_email")) {
            auto action = compose(args, name == QLatin1String("send_email"));
            co_return co_await submit(std::move(action), args);
        }
        if (name == QLatin1String("update_messages")) {
            auto action = updateMessages(args);
            co_return co_await submit(std::move(action), args);
        }
        if (name == QLatin1String("create_folder") || name == QLatin1String("rename_folder")
            || name == QLatin1String("delete_folder")) {
            auto action = folderAction(name, args);
            co_return co_await submit(std::move(action), args);
        }
        if (name == QLatin1String("list_notes"))
            co_return Text{listNotes(args)};
        if (name == QLatin1String("read_note"))
            co_return Text{readNote(args)};
        if (name == QLatin1String("write_note")) {
            auto action = writeNote(args);
            co_return co_await submit(std::move(action), args);
        }
        if (name == QLatin1String("list_events"))
            co_return Text{listEvents(args)};
        if (name == QLatin1String("add_event")) {
            auto action = addEvent(args);
            co_return co_await submit(std::move(action), args);
        }
        if (name == QLatin1String("get_request_status"))
            co_return requestStatus(args);
    } catch (const std::exception &e) {
        co_return Text{errorText(e), true};
    }
    co_return Text{QStringLiteral("No tool named ") + name + QStringLiteral("."), true};
}

// ---- argument readers ----

QString MCPServer::requiredString(const QJsonObject &args, const QString &key)
{
    const auto v = args.value(key);
    if (!v.isString() || v.toString().isEmpty())
        throw MCPToolProblem(QStringLiteral("Give ") + key + QStringLiteral("."));
    return v.toString();
}

qsizetype MCPServer::limit(const QJsonObject &args)
{
    const auto v = args.value(QStringLiteral("limit"));
    if (!v.isDouble() || v.toDouble() != std::trunc(v.toDouble()))
        return 20;
    return qsizetype(std::clamp(v.toDouble(), 1.0, 50.0));
}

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
