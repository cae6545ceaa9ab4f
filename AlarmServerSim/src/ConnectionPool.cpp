/*
 * Keeps one Qt SQLite connection per thread, each named from the pool's prefix and a counter.
 * forCurrentThread opens a thread's connection lazily, and the thread's finished signal drops it.
 * A thread's entry also owns its cache of prepared statements, which is cleared before the
 * connection is removed. open must run first, because it sets the database name and options every
 * later connection copies; its primary connection lasts until the pool is destroyed.
 */
#include "ConnectionPool.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace AlarmServerSim {

namespace {

// Makes each pool's names distinct: the first pool's prefix is "alarmsim-0-", so its connections
// are "alarmsim-0-0", "alarmsim-0-1", and its in-memory URI differs from any other pool's.
QAtomicInteger<quint32> g_poolCounter;

const QString kMemoryPath = QStringLiteral(":memory:");

} // namespace

ConnectionPool::ConnectionPool()
    : m_namePrefix(QStringLiteral("alarmsim-%1-").arg(g_poolCounter.fetchAndAddRelaxed(1)))
{
}

// Entries are taken under the mutex and closed outside it; statements are finalized before their
// connection is removed.
ConnectionPool::~ConnectionPool()
{
    QMutexLocker locker(&m_mutex);
    const QList<std::shared_ptr<ThreadConnection>> connections = m_threadConnections.values();
    m_threadConnections.clear();
    locker.unlock();
    for (const std::shared_ptr<ThreadConnection>& connection : connections) {
        connection->statements.clear();
        QSqlDatabase::removeDatabase(connection->name);
    }
    // The primary connection goes last: it keeps an in-memory database alive.
    if (!m_primaryName.isEmpty())
        QSqlDatabase::removeDatabase(m_primaryName);
}

bool ConnectionPool::open(const QString& path, QString* errorMessage)
{
    // In memory, a shared-cache URI named after the prefix lets all of this pool's connections
    // reach one database. The busy timeout makes a connection wait up to 5000 ms for a lock
    // instead of failing at once.
    m_isFile = path != kMemoryPath;
    if (m_isFile) {
        m_databaseName = path;
        m_connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    } else {
        m_databaseName = QStringLiteral("file:%1memory?mode=memory&cache=shared").arg(m_namePrefix);
        m_connectOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
    }
    QSqlDatabase db = addConnection(errorMessage);
    if (!db.isValid())
        return false;
    m_primaryName = db.connectionName();
    return true;
}

QSqlDatabase ConnectionPool::primary() const
{
    // false: returns the existing connection without opening it again.
    return QSqlDatabase::database(m_primaryName, false);
}

// The lookup and insertion each hold the mutex, but the connection is opened without it. Only the
// calling thread inserts its own key, so no two callers add the same entry.
QSqlDatabase ConnectionPool::forCurrentThread(QString* errorMessage)
{
    QThread* thread = QThread::currentThread();
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_threadConnections.constFind(thread);
        if (it != m_threadConnections.constEnd())
            return QSqlDatabase::database((*it)->name, false);
    }
    QSqlDatabase db = addConnection(errorMessage);
    if (!db.isValid())
        return db;
    QMutexLocker locker(&m_mutex);
    m_threadConnections.insert(
        thread, std::make_shared<ThreadConnection>(ThreadConnection{db.connectionName(), {}}));
    // Runs on the finishing thread itself, which owns the connection.
    QObject::connect(
        thread, &QThread::finished, &m_context, [this, thread] { dropThreadConnection(thread); },
        Qt::DirectConnection);
    return db;
}

SqliteStatement* ConnectionPool::preparedStatement(const QString& sql, QString* errorMessage)
{
    // Called first so the thread's entry exists; the statement map is then used without the mutex,
    // because only this thread touches it.
    const QSqlDatabase db = forCurrentThread(errorMessage);
    std::shared_ptr<ThreadConnection> connection;
    {
        QMutexLocker locker(&m_mutex);
        connection = m_threadConnections.value(QThread::currentThread());
    }
    if (!db.isValid() || !connection)
        return nullptr;
    auto it = connection->statements.find(sql);
    if (it == connection->statements.end()) {
        std::unique_ptr<SqliteStatement> statement =
            SqliteStatement::prepare(db, sql, errorMessage);
        if (!statement)
            return nullptr;
        it = connection->statements.emplace(sql, std::move(statement)).first;
    }
    return it->second.get();
}

QSqlDatabase ConnectionPool::addConnection(QString* errorMessage)
{
    QString name;
    {
        QMutexLocker locker(&m_mutex);
        name = m_namePrefix + QString::number(m_nextConnection++);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_databaseName);
    db.setConnectOptions(m_connectOptions);
    QString error;
    if (!db.open()) {
        error = db.lastError().text();
    } else if (m_isFile) {
        // Write-ahead logging lets readers run while a command writes.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            error = pragma.lastError().text();
    }
    if (error.isEmpty())
        return db;
    if (errorMessage)
        *errorMessage = error;
    // The handle is released before removeDatabase, which expects no copy of the connection to
    // remain.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return db;
}

// Taken under the mutex and closed outside it.
void ConnectionPool::dropThreadConnection(QThread* thread)
{
    QMutexLocker locker(&m_mutex);
    const std::shared_ptr<ThreadConnection> connection = m_threadConnections.take(thread);
    locker.unlock();
    if (connection) {
        connection->statements.clear();
        QSqlDatabase::removeDatabase(connection->name);
    }
}

} // namespace AlarmServerSim
