/*
 * Simulates an alarm server over SQLite. execute looks the method up in a table of handlers and
 * parses the command XML, whose document element must carry the method's name. It then gets the
 * calling thread's connection from the pool and runs the handler, which builds the reply's XML
 * text and a status code. Handlers that read take the shared read lock. Handlers that write take
 * the write lock and run in one transaction. open must succeed before execute: it creates the
 * database's folder, opens the first connection, and creates and seeds the schema when the stored
 * version differs.
 */
#include "AlarmServer.h"

#include "AlarmFilter.h"
#include "CommandXml.h"
#include "ConnectionPool.h"
#include "DemoAlarms.h"
#include "FieldFormats.h"
#include "SimLogging.h"

#include <AlarmFields.h>
#include <PluginAlarmSearchCommon.h>

#include <QDir>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

using namespace PluginAlarmSearchCommon;

Q_LOGGING_CATEGORY(lcSim, "alarmsearch.sim")

namespace AlarmServerSim {

namespace {

// Status of the whole command, sent in CommandReply; the kResult values below are per-alarm codes
// inside a ProcessAlarm reply.
const QString kStatusOk = QStringLiteral("0");
const QString kStatusBadCommand = QStringLiteral("80000001");
const QString kStatusUnknownMethod = QStringLiteral("80000002");
const QString kStatusServerError = QStringLiteral("80000003");
const QString kStatusUnknownAlarm = QStringLiteral("80000004");

const QString kResultOk = QStringLiteral("0");
const QString kResultUnknownAlarm = QStringLiteral("1");

// Schema version kept in the database's user_version; 0 means a new database.
constexpr int kSchemaVersion = 1;

// Run in this order inside createAndSeed's transaction; alarm_by_time serves queryAlarmList's
// ORDER BY server_time, id, and change_log_by_alarm serves getAlarmInfo's lookup of one alarm's
// entries.
const char* const kSchema[] = {
    "CREATE TABLE alarm ("
    " id INTEGER PRIMARY KEY," // the number of the alarm ID
    " event_class TEXT NOT NULL,"
    " sub_event_type TEXT NOT NULL," // filter attribute name, or empty
    " sub_event TEXT NOT NULL,"      // filter attribute value, or empty
    " alarm_name TEXT NOT NULL,"
    " alarm_name_folded TEXT NOT NULL,"
    " device_name TEXT NOT NULL,"
    " device_name_folded TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " server_time INTEGER NOT NULL," // seconds since the epoch
    " note TEXT NOT NULL DEFAULT '',"
    " mute_until INTEGER)", // seconds since the epoch; NULL when not muted
    "CREATE INDEX alarm_by_time ON alarm (server_time, id)",
    "CREATE TABLE change_log ("
    " id INTEGER PRIMARY KEY,"
    " alarm_id INTEGER NOT NULL REFERENCES alarm (id),"
    " time INTEGER NOT NULL,"
    " state TEXT NOT NULL,"
    " note TEXT NOT NULL,"
    " user TEXT NOT NULL)",
    "CREATE INDEX change_log_by_alarm ON change_log (alarm_id, id)",
};

// Columns that appendAlarmFields reads, in this order.
const QString kAlarmColumns =
    QStringLiteral("id, event_class, sub_event_type, sub_event, alarm_name, device_name, state, "
                   "server_time, note, mute_until");

// The current row of a Qt SQL query, read the way SqliteStatement reads its rows.
class QueryRow
{
public:
    explicit QueryRow(const QSqlQuery& query) : m_query(query) {}
    bool isNull(int column) const { return m_query.isNull(column); }
    qint64 integer(int column) const { return m_query.value(column).toLongLong(); }
    QString text(int column) const { return m_query.value(column).toString(); }

private:
    // A reference: a QueryRow is valid only while its query lives and stays on the same row.
    const QSqlQuery& m_query;
};

// Appends the alarm's field elements of the current row (selected with kAlarmColumns); Row is
// QueryRow or SqliteStatement.
template <typename Row> void appendAlarmFields(QString& out, const Row& row, qint64 now)
{
    // Column numbers follow kAlarmColumns (0 is id, 9 is mute_until). An alarm counts as muted
    // only while mute_until lies ahead: with mute_until 1000, now 999 gives muted, while now 1000
    // gives not muted and an empty MuteUntil, so an expired mute never has to be cleared.
    const bool muted = !row.isNull(9) && row.integer(9) > now;
    appendTextElement(out, FIELD_ALARM_ID, formatAlarmId(row.integer(0)));
    appendTextElement(out, FIELD_EVENT_CLASS, row.text(1));
    appendTextElement(out, FIELD_SUB_EVENT_TYPE, row.text(2));
    appendTextElement(out, FIELD_SUB_EVENT, row.text(3));
    appendTextElement(out, FIELD_ALARM_NAME, row.text(4));
    appendTextElement(out, FIELD_DEVICE_NAME, row.text(5));
    appendTextElement(out, FIELD_STATE, row.text(6));
    appendTextElement(out, FIELD_SERVER_TIME, formatTime(row.integer(7)));
    appendTextElement(out, FIELD_NOTE, row.text(8));
    appendTextElement(out, FIELD_MUTED, muted ? QStringLiteral("true") : QStringLiteral("false"));
    appendTextElement(out, FIELD_MUTE_UNTIL, muted ? formatTime(row.integer(9)) : QString());
}

CommandReply ok(const QString& replyText)
{
    return {kStatusOk, replyText};
}

CommandReply badCommand()
{
    return {kStatusBadCommand, QString()};
}

// Logs the query's last error; the client only sees the generic server error status.
CommandReply serverError(const QSqlQuery& query)
{
    qCWarning(lcSim, "database failure: %s", qPrintable(query.lastError().text()));
    return {kStatusServerError, QString()};
}

} // namespace

// State shared by every handler: the per-thread connections and the lock that orders reads against
// writes.
struct AlarmServer::Private
{
    using CommandHandler = CommandReply (Private::*)(QSqlDatabase, const XmlElement&,
                                                     const QString& user);

    bool createAndSeed(const Options& options, QString* errorMessage);

    CommandReply queryAlarmList(QSqlDatabase db, const XmlElement& command, const QString&);
    CommandReply processAlarm(QSqlDatabase db, const XmlElement& command, const QString& user);
    CommandReply getAlarmInfo(QSqlDatabase db, const XmlElement& command, const QString&);
    CommandReply muteAlarm(QSqlDatabase db, const XmlElement& command, const QString&);

    ConnectionPool connections;
    // Commands that read share the database; a command that writes has it alone.
    QReadWriteLock lock;
};

AlarmServer::AlarmServer() : d(std::make_unique<Private>()) {}

AlarmServer::~AlarmServer() = default;

// open creates the folder of this path when it is missing.
QString AlarmServer::defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1String("/alarmsearch-sim/alarms.sqlite");
}

// ":memory:" has no folder to create; errorMessage may be null and is only written on failure.
bool AlarmServer::open(const Options& options, QString* errorMessage)
{
    QString error;
    if (options.databasePath != QLatin1String(":memory:") &&
        !QDir().mkpath(QFileInfo(options.databasePath).absolutePath())) {
        error = QStringLiteral("cannot create the folder of %1").arg(options.databasePath);
    } else if (d->connections.open(options.databasePath, &error)) {
        if (d->createAndSeed(options, &error))
            return true;
    }
    if (errorMessage)
        *errorMessage = error;
    return false;
}

// A database whose user_version already equals kSchemaVersion is used as it is, so its alarms
// survive restarts. Otherwise the schema statements, the version and the demo seed run in one
// transaction, so the version is only committed together with the tables and alarms. errorMessage
// must not be null here.
bool AlarmServer::Private::createAndSeed(const Options& options, QString* errorMessage)
{
    QSqlDatabase db = connections.primary();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *errorMessage = query.lastError().text();
        return false;
    }
    if (query.value(0).toInt() == kSchemaVersion)
        return true;
    query.finish();

    db.transaction();
    bool done = true;
    // The && stops at the first failing statement, so lastError below belongs to that one.
    for (const char* statement : kSchema)
        done = done && query.exec(QString::fromLatin1(statement));
    done = done && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    if (!done)
        *errorMessage = query.lastError().text();
    // Without a seedEnd the demo alarms end at the current UTC time.
    const QDateTime end =
        options.seedEnd.isValid() ? options.seedEnd : QDateTime::currentDateTimeUtc();
    done = done && seedDemoAlarms(db, options.seedCount, end, options.seed, errorMessage);
    if (done && db.commit())
        return true;
    // A commit failure is the only case without a message set by an earlier step.
    if (errorMessage->isEmpty())
        *errorMessage = db.lastError().text();
    db.rollback();
    return false;
}

const QString AlarmServer::kDefaultOperator = QStringLiteral("operator");

CommandReply AlarmServer::execute(const QString& method, const QString& commandText,
                                  const QString& operatorName)
{
    // Built once. value() gives a null member pointer for an unknown method, which is checked
    // next.
    static const QHash<QString, Private::CommandHandler> handlers = {
        {METHOD_QUERY_ALARM_LIST, &Private::queryAlarmList},
        {METHOD_PROCESS_ALARM, &Private::processAlarm},
        {METHOD_GET_ALARM_INFO, &Private::getAlarmInfo},
        {METHOD_MUTE_ALARM, &Private::muteAlarm},
    };
    const Private::CommandHandler handler = handlers.value(method);
    if (!handler)
        return {kStatusUnknownMethod, QString()};
    // Every command's document element is named after its method.
    const std::optional<XmlElement> command = parseXmlDocument(commandText);
    // Text that does not parse, or a document element named differently from the method, is a bad
    // command.
    if (!command || command->name != method)
        return badCommand();
    QString error;
    QSqlDatabase db = d->connections.forCurrentThread(&error);
    if (!db.isValid()) {
        qCWarning(lcSim, "cannot open the database: %s", qPrintable(error));
        return {kStatusServerError, QString()};
    }
    // An empty name, or one longer than kMaxOperatorName, becomes kDefaultOperator, so every
    // change_log user is within the limit.
    const QString user = operatorName.isEmpty() || operatorName.size() > kMaxOperatorName
                             ? kDefaultOperator
                             : operatorName;
    return (d.get()->*handler)(db, *command, user);
}

// The filter supplies a WHERE clause with placeholders and their bindings. The order and limit are
// formatted into the SQL text: descending with limit 50 gives "ORDER BY server_time DESC, id DESC
// LIMIT 50". The id tie-break makes the order total for alarms of the same second.
CommandReply AlarmServer::Private::queryAlarmList(QSqlDatabase db, const XmlElement& command,
                                                  const QString& /*user*/)
{
    const std::optional<AlarmFilter> filter = alarmFilterFromCommand(command);
    if (!filter)
        return badCommand();
    const QString order = filter->descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Held until return, so the rows are read under the shared lock.
    QReadLocker locker(&lock);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM alarm WHERE %2 "
                                 "ORDER BY server_time %3, id %3 LIMIT %4")
                      .arg(kAlarmColumns, filter->where, order)
                      .arg(filter->limit));
    if (!execWith(query, filter->bindings))
        return serverError(query);
    // Read once, so every alarm in one reply is judged muted against the same second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString reply = QStringLiteral("<QryAlarmListRes>");
    while (query.next()) {
        reply += QLatin1String("<Alarm>");
        appendAlarmFields(reply, QueryRow(query), now);
        reply += QLatin1String("</Alarm>");
    }
    reply += QLatin1String("</QryAlarmListRes>");
    return ok(reply);
}

// Status/State is optional; a null state keeps each alarm's state through COALESCE. A missing Note
// binds null and keeps the note, while a present but empty Note clears it. Every Alarm element
// gets a Result carrying its trimmed ID as sent. All alarms share one transaction under the write
// lock, so a database failure rolls back every alarm before it.
CommandReply AlarmServer::Private::processAlarm(QSqlDatabase db, const XmlElement& command,
                                                const QString& user)
{
    QVariant state; // null: keep the alarm's state
    // An unknown state rejects the whole command before anything is written.
    if (const XmlElement* status = command.child(u"Status")) {
        if (status->child(FIELD_STATE)) {
            state = status->childText(FIELD_STATE);
            if (!ALARM_STATES.contains(state.toString()))
                return badCommand();
        }
    }
    const XmlElement* noteElement = command.child(u"Note");
    const QString note = noteElement ? noteElement->text : QString();
    QList<const XmlElement*> alarms;
    if (const XmlElement* list = command.child(u"AlarmList"))
        alarms = list->childrenNamed(u"Alarm");

    QWriteLocker locker(&lock);
    db.transaction();
    QSqlQuery update(db);
    QSqlQuery log(db);
    // Both statements are prepared once and run again for each alarm; the log's INSERT reads the
    // alarm row after the update, so its state is the alarm's current one even when the command
    // kept it.
    update.prepare(QStringLiteral("UPDATE alarm SET state = COALESCE(?, state), "
                                  "note = COALESCE(?, note) WHERE id = ?"));
    // The entry takes the alarm's state after the update.
    log.prepare(QStringLiteral("INSERT INTO change_log (alarm_id, time, state, note, user) "
                               "SELECT id, ?, state, ?, ? FROM alarm WHERE id = ?"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString reply = QStringLiteral("<ProcessAlarmRes>");
    for (const XmlElement* alarm : alarms) {
        const QString id = alarm->attribute(u"ID").trimmed();
        const std::optional<qint64> number = parseAlarmId(id);
        bool found = false;
        // An ID that does not parse touches nothing and gets code 1.
        if (number) {
            if (!execWith(update, {state, noteElement ? QVariant(note) : QVariant(), *number})) {
                db.rollback();
                return serverError(update);
            }
            // SQLite counts matched rows even when their values do not change, so an existing
            // alarm is found even with nothing to update; only a missing id gives 0.
            found = update.numRowsAffected() > 0;
        }
        if (found) {
            // The entry records the Note text, which is empty when the command had no Note. A
            // duplicated ID is updated and logged once for each occurrence.
            if (!execWith(log, {now, note, user, *number})) {
                db.rollback();
                return serverError(log);
            }
        }
        reply += QLatin1String("<Result>");
        appendTextElement(reply, FIELD_ALARM_ID, id);
        appendTextElement(reply, FIELD_CODE, found ? kResultOk : kResultUnknownAlarm);
        reply += QLatin1String("</Result>");
    }
    reply += QLatin1String("</ProcessAlarmRes>");
    if (!db.commit())
        return serverError(update);
    return ok(reply);
}

// Uses the pool's prepared statement of the calling thread rather than the db parameter. A missing
// or unparsable ID answers unknown alarm, not bad command.
CommandReply AlarmServer::Private::getAlarmInfo(QSqlDatabase, const XmlElement& command,
                                                const QString& /*user*/)
{
    CommandReply unknownAlarm{kStatusUnknownAlarm, QString()};
    const std::optional<qint64> number = parseAlarmId(command.childText(FIELD_ALARM_ID));
    if (!number)
        return unknownAlarm;

    // An export asks for every alarm's history: one statement, prepared once per thread, reads
    // the alarm with its log (one row per entry, or one row of NULLs for an alarm without one).
    static const QString kInfoStatement =
        QStringLiteral("SELECT %1, log_time, log_state, log_note, log_user FROM alarm "
                       "LEFT JOIN (SELECT alarm_id, id AS log_id, time AS log_time, "
                       "state AS log_state, note AS log_note, user AS log_user FROM change_log) "
                       "ON alarm_id = id WHERE id = ? ORDER BY log_time, log_id")
            .arg(kAlarmColumns);
    // kAlarmColumns has ten columns (0 to 9), so log_time is column 10 and the other log columns
    // follow it.
    constexpr int kFirstLogColumn = 10;
    QString error;
    SqliteStatement* info = connections.preparedStatement(kInfoStatement, &error);
    if (!info) {
        qCWarning(lcSim, "cannot prepare a statement: %s", qPrintable(error));
        return {kStatusServerError, QString()};
    }
    // Resets the statement on every return path, which ends its read of the database.
    const auto finish = qScopeGuard([info] { info->finish(); });
    const auto failure = [info] {
        qCWarning(lcSim, "database failure: %s", qPrintable(info->errorText()));
        return CommandReply{kStatusServerError, QString()};
    };

    QReadLocker locker(&lock);
    info->start(*number);
    // No first row means either that the step failed or that no alarm has this id.
    if (!info->next())
        return info->failed() ? failure() : unknownAlarm;
    QString reply;
    reply.reserve(1024);
    reply += QLatin1String("<GetAlarmInfoRes><Alarm>");
    appendAlarmFields(reply, *info, QDateTime::currentSecsSinceEpoch());
    reply += QLatin1String("<ChangeLogs>");
    // log_time is NOT NULL in change_log, so a NULL here only comes from the LEFT JOIN of an alarm
    // without entries.
    if (!info->isNull(kFirstLogColumn)) {
        // The first row is already current; every row repeats the alarm's columns, and only the
        // log columns are read from them.
        do {
            reply += QLatin1String("<Entry>");
            appendTextElement(reply, FIELD_TIME, formatTime(info->integer(kFirstLogColumn)));
            appendTextElement(reply, FIELD_STATE, info->text(kFirstLogColumn + 1));
            appendTextElement(reply, FIELD_NOTE, info->text(kFirstLogColumn + 2));
            appendTextElement(reply, FIELD_USER, info->text(kFirstLogColumn + 3));
            reply += QLatin1String("</Entry>");
        } while (info->next());
    }
    // next() returns false both at the end and on failure, so the loop's end is checked here.
    if (info->failed())
        return failure();
    reply += QLatin1String("</ChangeLogs></Alarm></GetAlarmInfoRes>");
    return ok(reply);
}

// Mute must be exactly "true" or "false". MuteInterval, in seconds, is required only when muting;
// unmuting stores NULL. With now 1000 and interval 300, mute_until becomes 1300. A zero or
// negative interval stores a time that appendAlarmFields reads as not muted.
CommandReply AlarmServer::Private::muteAlarm(QSqlDatabase db, const XmlElement& command,
                                             const QString& /*user*/)
{
    const QString muteText = command.childText(u"Mute");
    if (muteText != QLatin1String("true") && muteText != QLatin1String("false"))
        return badCommand();
    const bool mute = muteText == QLatin1String("true");
    bool intervalOk = false;
    const qint64 interval = command.childText(u"MuteInterval").toLongLong(&intervalOk);
    if (mute && !intervalOk)
        return badCommand();
    QList<const XmlElement*> ids;
    if (const XmlElement* list = command.child(u"EventTimecardIDList"))
        ids = list->childrenNamed(u"ID");

    QWriteLocker locker(&lock);
    db.transaction();
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE alarm SET mute_until = ? WHERE id = ?"));
    // Computed once, so every listed alarm gets the same end.
    const QVariant until =
        mute ? QVariant(QDateTime::currentSecsSinceEpoch() + interval) : QVariant();
    for (const XmlElement* id : ids) {
        const std::optional<qint64> number = parseAlarmId(id->text.trimmed());
        // Unparsable IDs are skipped, and IDs without a row update nothing; neither shows in the
        // reply.
        if (!number)
            continue;
        if (!execWith(update, {until, *number})) {
            db.rollback();
            return serverError(update);
        }
    }
    if (!db.commit())
        return serverError(update);
    return ok(QStringLiteral("<MuteAlarmRes/>"));
}

} // namespace AlarmServerSim
