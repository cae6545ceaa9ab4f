/*
 * Runs one SQL statement with a single integer parameter through SQLite's own interface, on the
 * connection behind a Qt SQL database. prepare compiles the statement, start resets it and binds
 * the parameter, next steps through the rows and records any error, and the column readers read
 * the current row. finish resets the statement.
 */
#include "SqliteStatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace AlarmServerSim {

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(const QSqlDatabase& db,
                                                          const QString& sql, QString* errorMessage)
{
    // Qt's SQLite driver hands out its connection as a QVariant holding a sqlite3*.
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    // The type name check confirms the driver is SQLite before its handle is cast.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        *errorMessage = QStringLiteral("no open SQLite connection");
        return nullptr;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and run many times.
    if (sqlite3_prepare_v3(connection, text.constData(), int(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        *errorMessage = QString::fromUtf8(sqlite3_errmsg(connection));
        // sqlite3_finalize accepts a null statement, which a failed prepare may leave.
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(statement));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::start(qint64 value)
{
    // A statement must be reset before it is bound again, and m_error is cleared so that failed()
    // only tells about this run.
    finish();
    m_error.clear();
    sqlite3_bind_int64(m_statement, 1, value);
}

bool SqliteStatement::next()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
    return false;
}

void SqliteStatement::finish()
{
    // Reset keeps the binding; start binds anew anyway.
    sqlite3_reset(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its byte count, as SQLite requires. A NULL column gives a null
    // pointer and 0 bytes, which becomes an empty QString.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

} // namespace AlarmServerSim
