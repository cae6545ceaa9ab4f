/*
 * Turns the plug-in's requests and subscriptions into calls on a remote server's HTTP API, while
 * keeping the plug-in's answer shape. Every exchange is handed as a lambda to RemoteConnection on
 * the session's own thread with Qt::BlockingQueuedConnection, so the caller waits and the lambda
 * may capture its locals by reference. Because listeners run on that thread, none of these methods
 * may be called from a listener: a blocking queued call into one's own thread deadlocks. callAsync
 * runs call on a bounded thread pool. The destructor drains the pool before stopping the
 * connection thread.
 */
#include "RemoteSession.h"

#include "QueryArguments.h"
#include "RemoteConnection.h"

#include <PluginAlarmSearchCommon.h>

#include <QJsonArray>

using namespace PluginAlarmSearchCommon;

namespace {

// Builds an error text from a reply. Status 0 means no HTTP answer came, so the connection's own
// error is used. Otherwise the body's "error", "field" and "problem" strings are appended when
// present, e.g. 400 with error "bad item" and field "events[1]" gives "the server answered 400:
// bad item: events[1]".
QString failureText(const RemoteConnection::Reply& reply)
{
    if (reply.status == 0)
        return reply.error;
    QString text = QStringLiteral("the server answered %1").arg(reply.status);
    for (const char* key : {"error", "field", "problem"}) {
        const QString part = reply.body.value(QLatin1String(key)).toString();
        if (!part.isEmpty())
            text += QStringLiteral(": ") + part;
    }
    return text;
}

} // namespace

RemoteSession::RemoteSession(const QUrl& server, const QString& token, bool keepXml)
    : m_keepXml(keepXml), m_connection(new RemoteConnection(server, token))
{
    m_thread.setObjectName(QStringLiteral("RemoteSession"));
    // The connection is moved before the thread starts, so every request and listener runs on
    // m_thread from the first event onward.
    m_connection->moveToThread(&m_thread);
    m_thread.start();
    // Each pooled call blocks its worker for a whole round trip, so this count bounds how many
    // requests callAsync can have in flight.
    m_callThreads.setMaxThreadCount(MaxCallsInFlight);
}

RemoteSession::~RemoteSession()
{
    // Pool tasks make blocking calls into m_thread, so they must finish before that thread stops,
    // or they would wait forever.
    m_callThreads.waitForDone();
    QMetaObject::invokeMethod(
        m_connection, [this] { m_connection->closeAll(); }, Qt::BlockingQueuedConnection);
    // The connection is deleted only after its thread has stopped, so no queued work can still
    // touch it.
    m_thread.quit();
    m_thread.wait();
    delete m_connection;
}

bool RemoteSession::connectToServer(int timeoutMs, QString* errorMessage)
{
    // Kept for send and subscribe, which take no timeout of their own.
    m_timeoutMs = timeoutMs;
    RemoteConnection::Reply reply;
    QMetaObject::invokeMethod(
        m_connection,
        [&] { reply = m_connection->request("GET", QStringLiteral("/api/v1/me"), {}, timeoutMs); },
        Qt::BlockingQueuedConnection);
    m_user = reply.body.value(QLatin1String("user")).toString();
    // A 200 without a "user" name still counts as failure. errorMessage must not be null here.
    if (reply.status == 200 && !m_user.isEmpty())
        return true;
    *errorMessage = failureText(reply);
    return false;
}

bool RemoteSession::call(const QString& method, const QVariant& args, int timeoutMs,
                         QList<PluginAnswer>* answers, QString* errorMessage)
{
    const QVariantMap map = args.toMap();
    answers->clear();
    PluginAnswer answer;
    answer.isLast = true;
    // Searches always give exactly one answer with isLast set, built by searchCall.
    if (method == METHOD_QUERY_ALARM_LIST || method == METHOD_QUERY_UNHANDLED_ALARM) {
        if (!searchCall(method, map, timeoutMs, &answer, errorMessage))
            return false;
        answers->append(answer);
        return true;
    }

    QByteArray verb = "POST";
    QString path;
    QJsonObject body;
    if (method == METHOD_UPDATE_ALARM) {
        path = QStringLiteral("/api/v1/alarms/update");
        body = {{QStringLiteral("ids"),
                 QJsonArray::fromStringList(map.value(ARG_ALARM_ID_LIST).toStringList())},
                {QStringLiteral("state"), map.value(ARG_ALARM_STATUS).toString()},
                {QStringLiteral("note"), map.value(ARG_ALARM_COMMENT).toString()}};
    } else if (method == METHOD_GET_ALARM_HISTORY ||
               method == METHOD_GET_ALARM_HISTORY_FOR_EXPORT) {
        verb = "GET";
        // The id is percent-encoded so a '/' in it becomes %2F and stays inside one path segment.
        path = QStringLiteral("/api/v1/alarms/%1/history")
                   .arg(QString::fromLatin1(
                       QUrl::toPercentEncoding(map.value(ARG_ALARM_ID).toString())));
        if (method == METHOD_GET_ALARM_HISTORY_FOR_EXPORT)
            path += QLatin1String("/export");
    } else {
        *errorMessage = QStringLiteral("%1 is no request method of the server's API").arg(method);
        return false;
    }

    RemoteConnection::Reply reply;
    QMetaObject::invokeMethod(
        m_connection,
        [&] {
            reply = m_connection->request(verb, path, body, timeoutMs);
            // The event in a successful reply is delivered to listeners on the connection thread
            // before this call returns, so a caller that also listens sees the event before the
            // answer.
            if (reply.status == 200 && reply.body.contains(QLatin1String("event")))
                m_connection->deliverOnce(reply.body.value(QLatin1String("event")).toObject());
        },
        Qt::BlockingQueuedConnection);
    // The plug-in's result code is taken from any reply, including a 502, where the server passes
    // on the alarm server's code.
    answer.resultCode = reply.body.value(QLatin1String("resultCode")).toString();
    if (reply.status == 200 && method == METHOD_UPDATE_ALARM) {
        // A successful update has no entries, so its result code is forced to "0".
        answer.resultCode = QStringLiteral("0");
    } else if (reply.status == 200) {
        answer.result = reply.body.value(QLatin1String("entries")).toArray().toVariantList();
    } else if (reply.status == 502 && method == METHOD_UPDATE_ALARM) {
        answer.result = QVariantMap{{ARG_ALARM_ID_LIST, map.value(ARG_ALARM_ID_LIST)},
                                    {ARG_RELAY_PATH, QString()}};
    } else if (reply.status != 502) {
        *errorMessage = failureText(reply);
        return false;
    }
    answers->append(answer);
    return true;
}

void RemoteSession::callAsync(const QString& method, const QVariant& args, int timeoutMs,
                              AnswerHandler done)
{
    // Method, args and handler are copied into the task, so the caller's values may go away at
    // once. The handler runs on a pool thread, not the caller's.
    m_callThreads.start([this, method, args, timeoutMs, done = std::move(done)] {
        QList<PluginAnswer> answers;
        QString error;
        const bool ok = call(method, args, timeoutMs, &answers, &error);
        done(ok, answers, error);
    });
}

bool RemoteSession::searchCall(const QString& method, const QVariantMap& args, int timeoutMs,
                               PluginAnswer* answer, QString* errorMessage)
{
    QueryFilter filter;
    // Invalid filter arguments fail here, before any request is sent.
    if (!QueryArguments::filterOf(args, &filter, errorMessage))
        return false;
    const bool unhandled = method == METHOD_QUERY_UNHANDLED_ALARM;
    // The XML flag is always sent, so the server includes or leaves out each alarm's raw XML to
    // match this session.
    QJsonObject body{{QStringLiteral("xml"), m_keepXml}};
    // Empty lists are left out of the body entirely rather than sent as empty arrays.
    const auto put = [&body](const char* field, const QStringList& values) {
        if (!values.isEmpty())
            body.insert(QLatin1String(field), QJsonArray::fromStringList(values));
    };
    put("events", filter.events);
    put("names", filter.names);
    put("devices", filter.devices);
    if (!unhandled)
        put("states", filter.states);
    if (!filter.from.isEmpty())
        body.insert(QStringLiteral("from"), filter.from);
    if (!filter.to.isEmpty())
        body.insert(QStringLiteral("to"), filter.to);
    const QString path = unhandled ? QStringLiteral("/api/v1/alarms/unhandled")
                                   : QStringLiteral("/api/v1/alarms/search");
    RemoteConnection::Reply reply;
    QMetaObject::invokeMethod(
        m_connection, [&] { reply = m_connection->request("POST", path, body, timeoutMs); },
        Qt::BlockingQueuedConnection);
    // A 502 is treated as an answer carrying the alarm server's result code, not as a transport
    // failure.
    if (reply.status != 200 && reply.status != 502) {
        *errorMessage = failureText(reply);
        return false;
    }
    answer->resultCode = reply.body.value(QLatin1String("resultCode")).toString();
    // The alarm list is wrapped in the same map shape, with an empty relay path, so callers read
    // remote and local results alike.
    answer->result = QVariantMap{
        {ARG_QUERY_RESULT, reply.body.value(QLatin1String("alarms")).toArray().toVariantList()},
        {ARG_RELAY_PATH, QString()}};
    return true;
}

void RemoteSession::send(const QString& method, const QVariant& args)
{
    const QVariantMap map = args.toMap();
    const bool isMute = map.value(ARG_IS_MUTE).toBool();
    QJsonObject body{{QStringLiteral("ids"),
                      QJsonArray::fromStringList(map.value(ARG_ALARM_ID_LIST).toStringList())}};
    if (isMute)
        body.insert(QStringLiteral("seconds"), map.value(ARG_MUTE_TIME_SECOND).toInt());
    const QString path =
        isMute ? QStringLiteral("/api/v1/alarms/mute") : QStringLiteral("/api/v1/alarms/unmute");
    RemoteConnection::Reply reply;
    if (method == METHOD_MUTE_ALARM)
        QMetaObject::invokeMethod(
            m_connection, [&] { reply = m_connection->request("POST", path, body, m_timeoutMs); },
            Qt::BlockingQueuedConnection);
    // The reply's status starts at 0, so any outcome other than the server's 202 receipt sets the
    // flag, which the next waitForIdle reports.
    if (reply.status != 202)
        m_sendFailed = true;
}

bool RemoteSession::waitForIdle(int /*timeoutMs*/)
{
    // send() waits for the server's receipt itself.
    return !m_sendFailed.exchange(false);
}

bool RemoteSession::subscribe(const QString& subscriptionKey, const QString& /*eventName*/,
                              EventHub::Listener listener, QString* errorMessage)
{
    bool subscribed = false;
    QString error;
    QMetaObject::invokeMethod(
        m_connection,
        [&] {
            subscribed =
                m_connection->subscribe(subscriptionKey, std::move(listener), m_timeoutMs, &error);
        },
        Qt::BlockingQueuedConnection);
    // errorMessage may be null, unlike in call and connectToServer.
    if (!subscribed && errorMessage)
        *errorMessage = error;
    return subscribed;
}

void RemoteSession::unsubscribe(const QString& subscriptionKey)
{
    // Blocks until the connection has dropped the subscription, so no event for this key reaches
    // its listener after this returns.
    QMetaObject::invokeMethod(
        m_connection, [&] { m_connection->unsubscribe(subscriptionKey); },
        Qt::BlockingQueuedConnection);
}
