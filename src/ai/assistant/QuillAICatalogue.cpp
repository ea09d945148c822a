// The tools the assistant offers the model: names, descriptions and the
// argument schemas, written as compact JSON in a fixed member order.

#include "ai/assistant/QuillAIToolbox.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

// Builds the model's tool list once and hands out that same list on later calls. makeTools appends
// each tool in turn; schema turns rows of Param into the argument schema as text, and quoted makes
// each name, type, choice and description a JSON string on the way in. The text is joined by hand
// because a QJsonObject would sort its keys, while here properties keep the order of the rows.
// Tool names and argument keys are plain strings that the code running the tools has to read under
// the same spelling, as draftEmail does for compose_email.
QString quoted(const QString &text)
{
    // The string is wrapped in a one-element array so that QJsonDocument does the escaping, then
    // the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b". This needs the compact
    // format, which puts nothing outside the brackets and no space inside them; the indented one
    // would leave line breaks in the result.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Rows are filled by position, so a row with choices but no description must hold the third place
// with {}, as the mailbox row does. The last two fields may be left off.
struct Param {
    QString name;
    QString type;
    QString description = {};
    QStringList enumValues = {};
};

// Gives the schema as compact text: one string row "id" that is also required becomes
// {"type":"object","properties":{"id":{"type":"string"}},"required":["id"],"additionalProperties":false}.
// Names in `required` aren't checked against the rows, and a misspelt one would make a schema that
// no call can meet, since unlisted arguments are forbidden.
QString schema(const QList<Param> &params, const QStringList &required = {})
{
    // One finished piece per argument, joined afterwards, so commas fall only between pieces and
    // an empty list of rows gives "properties":{}.
    QStringList props;
    for (const Param &p : params) {
        QString text = quoted(p.name) + QStringLiteral(":{\"type\":") + quoted(p.type);
        // Choices are looked at before the array type, so a row with both would get its enum on
        // the array itself and no "items". The array rows below therefore carry no choices.
        if (!p.enumValues.isEmpty()) {
            QStringList values;
            for (const QString &v : p.enumValues)
                values.append(quoted(v));
            text += QStringLiteral(",\"enum\":[") + values.join(QLatin1Char(',')) + QLatin1Char(']');
        } else if (p.type == QLatin1String("array")) {
            // Array arguments are lists of strings; a list of anything else would need a type of
            // its own in Param.
            text += QStringLiteral(",\"items\":{\"type\":\"string\"}");
        }
        // An empty description is left out altogether, so the cc row comes out as just
        // "cc":{"type":"array","items":{"type":"string"}}.
        if (!p.description.isEmpty())
            text += QStringLiteral(",\"description\":") + quoted(p.description);
        props.append(text + QLatin1Char('}'));
    }
    // Closes "properties" but leaves the outer object open: "required" still has to go inside it,
    // and the return adds the last brace.
    QString out = QStringLiteral("{\"type\":\"object\",\"properties\":{") + props.join(QLatin1Char(',')) + QLatin1Char('}');
    // The key is dropped when nothing is required, because older JSON Schema drafts don't allow an
    // empty "required" list.
    if (!required.isEmpty()) {
        QStringList names;
        for (const QString &r : required)
            names.append(quoted(r));
        out += QStringLiteral(",\"required\":[") + names.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    // Tells the model that the listed arguments are the whole set, so an argument a tool learns to
    // read must also get a row here before the model may send it.
    return out + QStringLiteral(",\"additionalProperties\":false}");
}

// The order of the appends is the order of the list. Descriptions are what the model goes by, and
// several name other tools or their arguments, so renaming a tool means searching these texts too.
// Whatever a description promises has to be kept by the code that runs the tool; nothing here
// enforces it.
QList<AgentTool> makeTools()
{
    // Short names for the JSON Schema types that the rows repeat. "number" is written out where it
    // is used, for the one argument that may have a fraction.
    const QString S = QStringLiteral("string");
    const QString I = QStringLiteral("integer");
    const QString A = QStringLiteral("array");
    const QString B = QStringLiteral("boolean");
    QList<AgentTool> t;
    // The range and default of limit stand only in its description. The schema says just
    // "integer", so a limit of 500 fits it, and the bounds are up to the code that runs the tool.
    // The same goes for the other limit rows.
    t.append({QStringLiteral("search_mail"),
              QStringLiteral("Searches the user's mail in every account and folder (not Trash or Spam), on this device and on "
                             "the mail servers, older mail included. Words match the sender, recipients, subject and text; "
                             "\"from:address\" looks at the sender only; \"label:Name\" keeps to the messages with that label "
                             "(with no other words: all of them). Returns the newest matches."),
              schema({{QStringLiteral("query"), S,
                       QStringLiteral("Words to look for; from:someone@example.com for a sender; label:Name or "
                                      "label:\"Two words\" for a label")},
                      {QStringLiteral("limit"), I, QStringLiteral("How many at most, 1 to 40 (default 15)")}},
                     {QStringLiteral("query")})});
    // label and folder_id each belong to one value of mailbox, a link the schema doesn't express:
    // {"mailbox":"label"} with no label fits it. Only the descriptions tell the model which goes
    // with which. since_hours is a number rather than an integer, so 1.5 is a valid value.
    t.append({QStringLiteral("list_mail"),
              QStringLiteral("Lists the newest messages of a mailbox: inbox (every account's inbox), unread (unread in the "
                             "inboxes), starred, sent, drafts, archive, snoozed, a label by its name (Quillbox's labels; a "
                             "Gmail label is a folder too), or one folder by its folder_id. Use it for 'what came in today' "
                             "with since_hours, and for 'what is in my Work label'."),
              schema({{QStringLiteral("mailbox"), S, {},
                       {QStringLiteral("inbox"), QStringLiteral("unread"), QStringLiteral("starred"), QStringLiteral("sent"),
                        QStringLiteral("drafts"), QStringLiteral("archive"), QStringLiteral("snoozed"),
                        QStringLiteral("label"), QStringLiteral("folder")}},
                      {QStringLiteral("label"), S, QStringLiteral("With mailbox label: the label's name")},
                      {QStringLiteral("folder_id"), S, QStringLiteral("With mailbox folder: the folder's id from list_folders")},
                      {QStringLiteral("since_hours"), QStringLiteral("number"),
                       QStringLiteral("Only messages from the last so many hours")},
                      {QStringLiteral("limit"), I, QStringLiteral("How many at most, 1 to 60 (default 25)")}},
                     {QStringLiteral("mailbox")})});
    // The id's description says which tools hand ids out, so the model knows to look a message up
    // before it reads one.
    t.append({QStringLiteral("read_message"), QStringLiteral("Reads one message whole: its headers, text and attachment names."),
              schema({{QStringLiteral("id"), S, QStringLiteral("The message's id from search_mail or list_mail")}},
                     {QStringLiteral("id")})});
    t.append({QStringLiteral("read_thread"), QStringLiteral("Reads the conversation a message belongs to, oldest first."),
              schema({{QStringLiteral("id"), S, QStringLiteral("Any message of the conversation")}}, {QStringLiteral("id")})});
    // Only body is required, as draftEmail refuses a blank one but can fill in the rest: a reply
    // brings its recipients and subject, and a new email gets an account chosen for it. draftEmail
    // reads these keys by name, so one renamed here alone would count as missing there and be
    // passed over without an error.
    t.append({QStringLiteral("compose_email"),
              QStringLiteral("Puts an email before the user, ready to send: a new email, a reply with reply_to_id (and "
                             "reply_all for everyone), or a forward with forward_id, its attachments included. It is NOT sent "
                             "and NOT saved in the Drafts folder: it is shown in the chat, where the user reviews it and sends "
                             "it with its Send button, edits it, or keeps it in Drafts with Save Draft. Write the body as the "
                             "user would, in their voice and language; a reply's quoted text and the signature are added by "
                             "the app. Files go with the email through attachments (a file_id the user attached in the chat, "
                             "or a path from find_files) and attachments_from (messages whose attachments go along). With "
                             "several accounts and none named by the user, leave from_account out: the user picks it on the "
                             "email."),
              schema({{QStringLiteral("attachments"), A, QStringLiteral("file_ids from the chat (f1, f2) or paths from find_files")},
                      {QStringLiteral("attachments_from"), A, QStringLiteral("Ids of messages whose attachments go with this email")},
                      {QStringLiteral("to"), A, QStringLiteral("Addresses; a reply already has its recipients")},
                      {QStringLiteral("cc"), A},
                      {QStringLiteral("subject"), S, QStringLiteral("A reply or forward keeps its own when left out")},
                      {QStringLiteral("body"), S, QStringLiteral("The text the user writes, plain text")},
                      {QStringLiteral("reply_to_id"), S},
                      {QStringLiteral("reply_all"), B},
                      {QStringLiteral("forward_id"), S},
                      {QStringLiteral("from_account"), S,
                       QStringLiteral("The account to send from, by address; a reply goes from the account that received "
                                      "the message")}},
                     {QStringLiteral("body")})});
    // One tool for ten actions, so only ids and action can be required. What else an action needs
    // (folder_id for move, label for label and unlabel, until for snooze) is told in the
    // description, and {"ids":["x"],"action":"move"} still fits the schema.
    t.append({QStringLiteral("update_messages"),
              QStringLiteral("Changes messages at once, the way the app's own buttons do; the user can undo it: archive, "
                             "move (to folder_id), mark_read, mark_unread, star, unstar, label or unlabel (label: the "
                             "label's name; a new name makes the label), snooze (until: a date and time, ISO 8601 with the "
                             "time zone). delete (to the Trash) waits for the user's yes on a card listing the messages."),
              schema({{QStringLiteral("ids"), A, QStringLiteral("The messages' ids")},
                      {QStringLiteral("action"), S, {},
                       {QStringLiteral("archive"), QStringLiteral("delete"), QStringLiteral("move"), QStringLiteral("mark_read"),
                        QStringLiteral("mark_unread"), QStringLiteral("star"), QStringLiteral("unstar"),
                        QStringLiteral("label"), QStringLiteral("unlabel"), QStringLiteral("snooze")}},
                      {QStringLiteral("folder_id"), S},
                      {QStringLiteral("label"), S},
                      {QStringLiteral("until"), S}},
                     {QStringLiteral("ids"), QStringLiteral("action")})});
    // With no rows the schema is {"type":"object","properties":{},"additionalProperties":false}: a
    // call takes an empty object.
    t.append({QStringLiteral("list_folders"),
              QStringLiteral("The user's accounts with their folders (folder_id, name, role) and their labels."), schema({})});
    t.append({QStringLiteral("find_contact"),
              QStringLiteral("Finds people the user has mail with by name or address, with their addresses and how often they "
                             "write."),
              schema({{QStringLiteral("name"), S}}, {QStringLiteral("name")})});
    t.append({QStringLiteral("open_message"), QStringLiteral("Shows a message in the app's main window, for the user to read there."),
              schema({{QStringLiteral("id"), S}}, {QStringLiteral("id")})});
    // Goes before the other two settings tools: its answer gives the pane names open_settings
    // takes and lists the settings change_setting can switch.
    t.append({QStringLiteral("find_settings"),
              QStringLiteral("Finds the app's settings by words and says where each one is in Settings. Also lists the "
                             "settings QuillAI can change itself with change_setting."),
              schema({{QStringLiteral("query"), S}}, {QStringLiteral("query")})});
    // The keys come from the toolbox's own table and serve both the description and the enum
    // below, so a setting added to that table is offered here without an edit.
    QStringList keys;
    for (const QuillAISetting &s : QuillAIToolbox::settings())
        keys.append(s.key);
    // With keys a and b the text runs "at their request: a, b (the colours chosen ...)". The words
    // in brackets come straight after the last key and read as being about it, so the order of the
    // table matters to this sentence.
    t.append({QStringLiteral("change_setting"),
              QStringLiteral("Turns one of the app's settings on or off for the user, at their request: ") + keys.join(QStringLiteral(", "))
                  + QStringLiteral(" (the colours chosen in Appearance \u2192 Colours instead of System, Light, Dark or Mixed)."),
              schema({{QStringLiteral("setting"), S, {}, keys}, {QStringLiteral("on"), B}},
                     {QStringLiteral("setting"), QStringLiteral("on")})});
    // Has to run before a path can be attached: chatOrFoundFile turns down any path that isn't
    // among those found in this chat.
    t.append({QStringLiteral("find_files"),
              QStringLiteral("On this computer: the newest files of a place, to attach to an email: screenshots (where the "
                             "desktop saves them), desktop, downloads or documents, their names holding the words if any. Returns each "
                             "file's path for compose_email's attachments or read_file."),
              schema({{QStringLiteral("place"), S, {},
                       {QStringLiteral("screenshots"), QStringLiteral("desktop"), QStringLiteral("downloads"),
                        QStringLiteral("documents")}},
                      {QStringLiteral("name"), S, QStringLiteral("Words the file's name holds")},
                      {QStringLiteral("limit"), I, QStringLiteral("1 to 20 (default 8)")}},
                     {QStringLiteral("place")})});
    // One argument takes either kind of name, and the schema can't tell a file_id from a path.
    t.append({QStringLiteral("read_file"),
              QStringLiteral("Reads the text of a file the user attached in the chat (by file_id) or one find_files found (by "
                             "path): a PDF's text, or a text file's. A picture has no text to read."),
              schema({{QStringLiteral("file"), S, QStringLiteral("A file_id (f1) or a path")}}, {QStringLiteral("file")})});
    // Neither argument is required, so {} is a valid call and asks for the notes without a filter.
    t.append({QStringLiteral("list_notes"),
              QStringLiteral("The user's notes in the app's Notes, the one changed last first: id, title, when changed, first "
                             "words. With query, only the notes that mention it."),
              schema({{QStringLiteral("query"), S}, {QStringLiteral("limit"), I, QStringLiteral("1 to 50 (default 20)")}})});
    t.append({QStringLiteral("read_note"), QStringLiteral("Reads one note whole."),
              schema({{QStringLiteral("id"), S, QStringLiteral("The note's id from list_notes")}}, {QStringLiteral("id")})});
    t.append({QStringLiteral("write_note"),
              QStringLiteral("Writes in the user's Notes, at their request: without id, a new note (its first line is its "
                             "title); with id, the lines are added at the end of that note. For a to-do list give todos: each "
                             "becomes a line with an empty checkbox the user ticks in Notes. Nothing is deleted or rewritten."),
              schema({{QStringLiteral("id"), S, QStringLiteral("A note to add to, from list_notes; leave out for a new note")},
                      {QStringLiteral("text"), S, QStringLiteral("Plain text; for a new note, the first line is its title")},
                      {QStringLiteral("todos"), A, QStringLiteral("To-dos, one each, added as checklist items after the text")}})});
    // Times are plain strings with no format in the schema; the examples in the descriptions are
    // all the model has to go by. By the stated default, a from of 2026-11-27 with no to means up
    // to 2026-12-04.
    t.append({QStringLiteral("list_events"),
              QStringLiteral("The user's calendar (every calendar on the device): the events between from and to, oldest "
                             "first, with title, times in the user's zone, place, join link and guests. With query, only "
                             "those that mention it. Use it to see what is planned, or whether a time is free."),
              schema({{QStringLiteral("from"), S, QStringLiteral("2026-11-27 or 2026-11-27T09:00 in the user's time; default now")},
                      {QStringLiteral("to"), S, QStringLiteral("Default a week after from")},
                      {QStringLiteral("query"), S},
                      {QStringLiteral("limit"), I, QStringLiteral("1 to 100 (default 40)")}})});
    // end and minutes are two ways to give the length, and the schema allows both or neither. With
    // neither, a start of 15:00 means an end at 16:00 by the stated default of 60.
    t.append({QStringLiteral("add_event"),
              QStringLiteral("Puts a new event before the user in the calendar's editor, at their request; it is added when "
                             "they press Add, and they can change it first. Times in the user's zone (2026-11-27T15:00) "
                             "unless given with an offset. For an event from an email, take its date, time, place and link "
                             "from the email."),
              schema({{QStringLiteral("title"), S},
                      {QStringLiteral("start"), S},
                      {QStringLiteral("end"), S, QStringLiteral("Or minutes")},
                      {QStringLiteral("minutes"), I, QStringLiteral("Its length when there is no end (default 60)")},
                      {QStringLiteral("all_day"), B},
                      {QStringLiteral("location"), S},
                      {QStringLiteral("url"), S, QStringLiteral("A video meeting link")},
                      {QStringLiteral("notes"), S},
                      {QStringLiteral("alert_minutes"), I, QStringLiteral("An alert this many minutes before")}},
                     {QStringLiteral("title"), QStringLiteral("start")})});
    // pane is free text and not an enum, as the description names only some of the panes; a name
    // that doesn't exist still fits the schema.
    t.append({QStringLiteral("open_settings"),
              QStringLiteral("Opens the app's Settings at a pane, named as find_settings names it (General, "
                             "Notifications, Appearance, Smart Inbox, Composing, Tracking & Activity, MCP, Shortcuts, "
                             "and the others)."),
              schema({{QStringLiteral("pane"), S}}, {QStringLiteral("pane")})});
    return t;
}

} // namespace

// The reference stays good until the program ends, and callers share the one list, which they
// can't change.
const QList<AgentTool> &quillAITools()
{
    // Built on the first call, which C++ makes safe across threads, and not at program start, so
    // the settings table isn't asked for while other files' statics are still being set up. Later
    // changes to that table wouldn't show here.
    static const QList<AgentTool> tools = makeTools();
    return tools;
}

} // namespace qb
