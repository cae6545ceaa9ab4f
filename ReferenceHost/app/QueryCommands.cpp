/*
 * Implements the query, export and classes commands. Each parses its options, validates them
 * before the host is opened, then streams results through an OutputFile that is committed only
 * after the last byte is written; any earlier return leaves it uncommitted. query hands each
 * search page straight to a SearchWriter. export routes pages through HistoryFetcher, which
 * fetches every alarm's change history asynchronously and calls back into an ExportWriter, in
 * search order, on the command's own thread. classes only prints the event catalog listing.
 */
#include "Cli.h"
#include "Commands.h"
#include "OutputFile.h"
#include "Search.h"
#include "Terminal.h"

#include <AlarmFields.h>
#include <AlarmSearchLimits.h>
#include <AnswerFormat.h>
#include <EventCatalog.h>
#include <ExportWriter.h>
#include <SearchWriter.h>

#include <PluginAlarmSearchCommon.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <memory>
#include <vector>

using namespace PluginAlarmSearchCommon;

namespace {

// The writer is woken once a run of this many histories is in, not for each one.
const qsizetype kHistoriesPerWakeUp = 32;
// Output is handed to the file in pieces of about this size.
const qsizetype kWriteChunk = 1 << 16;

// Shared by query and export, so both accept -o/--output with the same meaning.
const QCommandLineOption kOutputOption({QStringLiteral("o"), QStringLiteral("output")},
                                       QStringLiteral("File to write (default: standard output); "
                                                      "written under a temporary name and renamed "
                                                      "when complete."),
                                       QStringLiteral("file"));

// Builds the search from the filter options and opens the host. On failure *exitCode holds the
// code to exit with.
bool prepareSearch(Cli& cli, const QCommandLineParser& parser, QString* method, QVariantMap* args,
                   int* exitCode)
{
    // The filter is read from the already parsed options; nothing here checks them beyond what
    // QueryArguments::build reports.
    const QueryFilter filter = cli.readFilter(parser);
    QString error;
    // The current UTC time is read once here and handed to build, so every page of one search uses
    // the same instant.
    if (!QueryArguments::build(filter, QDateTime::currentDateTimeUtc(), args, &error)) {
        *exitCode = cli.usageError(error);
        return false;
    }
    *method = QueryArguments::method(filter);
    // The host is opened only after the arguments are known to be valid, so a usage error never
    // opens it.
    return cli.openHost(exitCode);
}

// Fetches the change histories of the alarms of a search with a bounded number of requests in
// flight, and hands each alarm on with its history in the search's order. The histories of a
// page are fetched while the next page is searched for; at most two pages are held. Requests
// are sent without a thread waiting for each: as one is answered, its callback sends the next.
class HistoryFetcher
{
public:
    using Writer = std::function<bool(const ExportedAlarm& exported, QString* errorMessage)>;

    // Nothing is fetched until the first addPage; the State is created here and outlives the
    // fetcher for as long as any callback holds it.
    HistoryFetcher(Cli& cli, Writer write)
        : m_cli(cli), m_write(std::move(write)), m_state(std::make_shared<State>())
    {
    }
    // Waits for the requests in flight, up to the time limit of one request.
    ~HistoryFetcher()
    {
        // Setting stop under the lock makes every later sendMore return at once, so no new request
        // starts while the fetcher is going away.
        QMutexLocker locker(&m_state->mutex);
        m_state->stop = true;
        QDeadlineTimer deadline(m_cli.timeoutMs());
        // wait returns false when the deadline passes, ending the loop; callbacks still pending
        // then write only into the shared State, which they keep alive.
        while (m_state->inFlight > 0 && m_state->changed.wait(&m_state->mutex, deadline)) {
        }
    }

    // Writes the alarms of the page started before, then starts fetching this page's histories.
    bool addPage(const QVariantList& alarms, QString* errorMessage)
    {
        // The previous page is fully written first, which leaves every one of its slots done and
        // nothing in flight; only then are its ids and results replaced, so at most two pages are
        // held. On the first call m_page is empty and this writes nothing.
        if (!writePage(errorMessage))
            return false;
        m_page = alarms;
        {
            QMutexLocker locker(&m_state->mutex);
            m_state->ids.clear();
            for (const QVariant& alarm : alarms)
                m_state->ids.append(alarm.toMap().value(FIELD_ALARM_ID).toString());
            // Fresh slots, one per alarm, indexed as the callbacks' i; the previous page's answers
            // were moved out by writePage.
            m_state->results = std::vector<Slot>(size_t(alarms.size()));
            m_state->next = 0;
        }
        // Called outside the lock because sendMore takes the mutex itself.
        sendMore(m_state, m_cli.session(), m_cli.timeoutMs());
        return true;
    }

    // Writes the alarms of the last page started, in order, as their histories arrive.
    bool writePage(QString* errorMessage)
    {
        // The loop stops at the first alarm that cannot be written; alarms after it are neither
        // awaited nor written.
        bool ok = true;
        for (qsizetype i = 0; ok && i < m_page.size(); ++i) {
            Slot slot;
            {
                QMutexLocker locker(&m_state->mutex);
                // awaited tells the callbacks which slot the writer sleeps on, so they wake it
                // only when that slot and a run after it are in, or nothing is in flight.
                if (!m_state->results[size_t(i)].done) {
                    m_state->awaited = i;
                    const QDeadlineTimer deadline(m_cli.timeoutMs());
                    // The deadline is per alarm: each slot waited for gets a full timeoutMs. wait
                    // returning false means the time ran out with the slot still not done.
                    while (!m_state->results[size_t(i)].done &&
                           m_state->changed.wait(&m_state->mutex, deadline)) {
                    }
                }
                slot = std::move(m_state->results[size_t(i)]);
                // An alarm that timed out ends the export, so no further requests are sent.
                m_state->stop = m_state->stop || !slot.done;
            }
            const QString id = m_page[i].toMap().value(FIELD_ALARM_ID).toString();
            // An interrupt is checked before the slot's outcome, so Ctrl-C is reported as such
            // even when the answer did arrive.
            if (interrupted()) {
                *errorMessage = QStringLiteral("interrupted");
                ok = false;
            } else if (!slot.done) {
                *errorMessage = QStringLiteral("no answer to %1 within %2 s (alarm %3)")
                                    .arg(METHOD_GET_ALARM_HISTORY_FOR_EXPORT)
                                    .arg(m_cli.timeoutMs() / 1000.0)
                                    .arg(id);
                ok = false;
            } else if (!slot.ok) {
                *errorMessage = slot.error;
                ok = false;
            } else if (slot.answer.resultCode != QLatin1String("0")) {
                *errorMessage =
                    QStringLiteral("%1 (alarm %2)")
                        .arg(m_cli.answerError(METHOD_GET_ALARM_HISTORY_FOR_EXPORT, slot.answer),
                             id);
                ok = false;
            } else {
                ok = m_write(ExportedAlarm{m_page[i].toMap(), slot.answer.result.toList()},
                             errorMessage);
            }
        }
        if (!ok) {
            QMutexLocker locker(&m_state->mutex);
            // Stopping here keeps the callbacks from sending more requests for a page that will
            // never be written.
            m_state->stop = true;
        }
        // Clearing the page makes a repeated call write nothing and return true.
        m_page.clear();
        return ok;
    }

private:
    // One alarm's outcome, filled by its request callback and moved out by writePage.
    struct Slot
    {
        // Set only by the callback; writePage treats a slot not done after its deadline as a
        // time-out.
        bool done = false;
        // True only when the request succeeded and delivered at least one answer.
        bool ok = false;
        PluginAnswer answer; // the last one
        QString error;
    };

    // What the requests' callbacks share with the writer; they keep it alive past a time-out.
    struct State
    {
        QMutex mutex;
        QWaitCondition changed; // the writer's slot and a run after it are in, or none in flight
        QStringList ids;        // of the page being fetched
        std::vector<Slot> results;
        qsizetype next = 0; // the next id to send a request for
        // Requests sent but not yet answered; never above ClientSession::MaxCallsInFlight.
        int inFlight = 0;
        qsizetype awaited = -1; // the slot writePage waits for; -1 once woken
        // Once set it is never cleared, so a failure, a time-out or the destructor ends sending
        // for the rest of the fetcher's life.
        bool stop = false;
    };

    // Sends requests for the page's next ids while fewer than ClientSession::MaxCallsInFlight are
    // out.
    static void sendMore(const std::shared_ptr<State>& state, ClientSession& session, int timeoutMs)
    {
        for (;;) {
            qsizetype i = 0;
            QString id;
            {
                QMutexLocker locker(&state->mutex);
                // Returns when stopped, at the in-flight limit, or when every id of the page has
                // been sent.
                if (state->stop || state->inFlight == ClientSession::MaxCallsInFlight ||
                    state->next == state->ids.size())
                    return;
                // The index is claimed under the lock, so each id is requested exactly once even
                // when several callbacks call sendMore at the same time.
                i = state->next++;
                id = state->ids[i];
                ++state->inFlight;
            }
            // callAsync is made without the lock: a session may call done on this thread when the
            // request cannot be made, and that callback takes the mutex.
            session.callAsync(
                METHOD_GET_ALARM_HISTORY_FOR_EXPORT, QVariantMap{{ARG_ALARM_ID, id}}, timeoutMs,
                [state, &session, timeoutMs, i](bool ok, const QList<PluginAnswer>& answers,
                                                const QString& error) {
                    {
                        QMutexLocker locker(&state->mutex);
                        // Each callback writes only its own slot; i stays valid because addPage
                        // replaces results only once every slot is done.
                        Slot& slot = state->results[size_t(i)];
                        slot.done = true;
                        // A request that "succeeded" with no answers is still a failure.
                        slot.ok = ok && !answers.isEmpty();
                        slot.answer = answers.isEmpty() ? PluginAnswer() : answers.constLast();
                        slot.error = error;
                        // A failed request ends the export: no more are sent.
                        state->stop =
                            state->stop || !slot.ok || slot.answer.resultCode != QLatin1String("0");
                        --state->inFlight;
                        const qsizetype awaited = state->awaited;
                        // For example, with awaited 10 and slot 10 done, answers at indexes 11 to
                        // 41 do not wake the writer, and the answer at 42 does (42 >= 10 + 32).
                        // Reaching zero in flight always wakes, so neither the writer nor the
                        // destructor sleeps to its deadline when nothing more can arrive.
                        if (state->inFlight == 0 ||
                            (awaited >= 0 && state->results[size_t(awaited)].done &&
                             i >= awaited + kHistoriesPerWakeUp)) {
                            // Reset so that later answers do not wake the writer again until it
                            // names a new slot to wait for.
                            state->awaited = -1;
                            state->changed.wakeAll();
                        }
                    }
                    // After the lock is released, the answered request's place is refilled by the
                    // next one; this chaining is what keeps up to MaxCallsInFlight requests going
                    // without a waiting thread.
                    sendMore(state, session, timeoutMs);
                });
        }
    }

    Cli& m_cli;
    Writer m_write;
    // The alarms whose histories are being fetched, written by the next writePage.
    QVariantList m_page;
    // Shared with every request callback, each of which holds its own copy of the pointer.
    std::shared_ptr<State> m_state;
};

} // namespace

namespace Commands {

int query(Cli& cli, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Searches alarms, newest first. The server returns at most %1 alarms per search; a "
            "search that comes back full is marked \"truncated\": true and said so on standard "
            "error. --all walks back through older time windows until every match is found, "
            "writing each page as it arrives.")
            .arg(AlarmSearchLimits::MaxRecords));
    Cli::addFilterOptions(
        parser, QStringLiteral("Fetch every match, past the server's %1 alarms per search.")
                    .arg(AlarmSearchLimits::MaxRecords));
    parser.addOptions({{QStringLiteral("format"),
                        QStringLiteral("json (one answer object), jsonl (one alarm per line) or "
                                       "table (default on a terminal)."),
                        QStringLiteral("format")},
                       kOutputOption});
    int exitCode = Cli::ExitOk;
    if (!cli.parseCommand(parser, arguments, &exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return cli.usageError(QStringLiteral("query takes no arguments, only options"));
    const QString fileName = parser.value(kOutputOption);
    // The table format is the default only when the output goes to standard output and that is a
    // terminal.
    const bool toTerminal = fileName.isEmpty() && isTerminal(stdout);
    const QString formatName = parser.isSet(QStringLiteral("format"))
                                   ? parser.value(QStringLiteral("format"))
                                   : QString::fromLatin1(toTerminal ? "table" : "json");
    const std::optional<SearchWriter::Format> format = SearchWriter::formatNamed(formatName);
    if (!format)
        return cli.usageError(
            QStringLiteral("--format is json, jsonl or table, not \"%1\"").arg(formatName));

    QString method;
    QVariantMap args;
    if (!prepareSearch(cli, parser, &method, &args, &exitCode))
        return exitCode;
    OutputFile output;
    QString error;
    if (!output.open(fileName, &error))
        return cli.fail(error);
    SearchWriter::Options options;
    options.format = *format;
    options.method = method;
    options.pretty = cli.pretty();
    options.zone = cli.timeZone();
    // Only output to standard output takes the terminal's width; a file gets 0.
    options.tableWidth = fileName.isEmpty() ? terminalWidth() : 0;
    SearchWriter writer(options);
    // Set up before the search so the sink can stop on an interrupt between pages.
    catchInterrupts();
    qint64 count = 0;
    bool truncated = false;
    {
        ProgressBar progress(QStringLiteral("alarms"), -1, !output.isTerminal());
        // Returning false ends the paging; the count covers every page handed to the writer.
        const AlarmPager::PageSink sink = [&](const QVariantList& page, QString* sinkError) {
            if (interrupted()) {
                *sinkError = QStringLiteral("interrupted");
                return false;
            }
            count += page.size();
            progress.advance(page.size());
            return output.write(writer.page(page), sinkError);
        };
        // --all is passed on, and runSearch reports whether a search came back full.
        if (!runSearch(cli, method, args, parser.isSet(QStringLiteral("all")), sink, &truncated,
                       &exitCode))
            return exitCode;
    }
    // finish receives truncated so the writer can mark the answer; commit follows the final write,
    // so a failed write never commits.
    if (!output.write(writer.finish(truncated), &error) || !output.commit(&error))
        return cli.fail(error);
    if (*format == SearchWriter::Format::Table)
        cli.printNote(QStringLiteral("%1 alarm(s)").arg(count));
    return Cli::ExitOk;
}

int exportAlarms(Cli& cli, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Searches alarms, walking back through every time window of the range, then fetches the "
        "change history of every alarm found (GetAlarmHistoryForExport) and writes both as CSV "
        "or JSON. The output is complete or the command fails: a file named with -o appears "
        "only when everything was written."));
    Cli::addFilterOptions(parser, QStringLiteral("Accepted for symmetry with query; export always "
                                                 "fetches every match."));
    parser.addOptions({
        {QStringLiteral("format"), QStringLiteral("csv (default) or json."),
         QStringLiteral("format"), QStringLiteral("csv")},
        kOutputOption,
        {QStringLiteral("raw"),
         QStringLiteral("CSV: write cells as they are; by default a cell starting with =, +, -, "
                        "@, tab or carriage return gets a leading ' so that spreadsheets do not "
                        "run it as a formula.")},
        {QStringLiteral("bom"),
         QStringLiteral("CSV: start with a UTF-8 byte order mark, for spreadsheet programs that "
                        "need one.")},
    });
    int exitCode = Cli::ExitOk;
    if (!cli.parseCommand(parser, arguments, &exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return cli.usageError(QStringLiteral("export takes no arguments, only options"));
    ExportWriter::Options options;
    const QString format = parser.value(QStringLiteral("format"));
    // The format is checked here by hand, since its default is "csv" and SearchWriter is not
    // involved.
    if (format != QLatin1String("csv") && format != QLatin1String("json"))
        return cli.usageError(QStringLiteral("--format is csv or json, not \"%1\"").arg(format));
    options.json = format == QLatin1String("json");
    options.raw = parser.isSet(QStringLiteral("raw"));
    options.byteOrderMark = parser.isSet(QStringLiteral("bom"));
    if (options.json && (options.raw || options.byteOrderMark))
        return cli.usageError(QStringLiteral("--raw and --bom apply to CSV only"));
    options.pretty = cli.pretty();
    options.zone = cli.timeZone();

    QString method;
    QVariantMap args;
    if (!prepareSearch(cli, parser, &method, &args, &exitCode))
        return exitCode;
    OutputFile output;
    QString error;
    if (!output.open(parser.value(kOutputOption), &error))
        return cli.fail(error);
    ExportWriter writer(options);
    // The header is written before searching, but the file is committed only at the end.
    if (!output.write(writer.begin(), &error))
        return cli.fail(error);

    catchInterrupts();
    qint64 exported = 0;
    bool truncated = false;
    {
        ProgressBar progress(QStringLiteral("exported"), -1, !output.isTerminal());
        // Encoded alarms pile up here and go to the file once the chunk reaches kWriteChunk
        // (65536) bytes.
        QByteArray chunk;
        // The writer callback runs only inside addPage or writePage, on this thread, so chunk,
        // writer and progress are used by one thread.
        HistoryFetcher fetcher(cli, [&](const ExportedAlarm& alarm, QString* writeError) {
            chunk += writer.alarm(alarm);
            ++exported;
            progress.advance();
            if (chunk.size() < kWriteChunk)
                return true;
            const QByteArray bytes = std::exchange(chunk, QByteArray());
            return output.write(bytes, writeError);
        });
        const AlarmPager::PageSink sink = [&](const QVariantList& page, QString* sinkError) {
            return fetcher.addPage(page, sinkError);
        };
        if (!runSearch(cli, method, args, true, sink, &truncated, &exitCode))
            return exitCode;
        // The last page started is written and whatever is left in the chunk flushed; leaving this
        // block then runs the fetcher's destructor.
        if (!fetcher.writePage(&error) || !output.write(chunk, &error))
            return cli.fail(error);
    }
    // A full search in one second means alarms were missed, so the export fails without committing
    // rather than writing a partial file.
    if (truncated)
        return cli.fail(QStringLiteral("export incomplete, nothing written: the range holds "
                                       "more alarms in one second than a search returns"));
    if (!output.write(writer.end(), &error) || !output.commit(&error))
        return cli.fail(error);
    cli.printNote(QStringLiteral("exported %1 alarm(s)").arg(exported));
    return Cli::ExitOk;
}

int classes(Cli& cli, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the event classes that --event takes, with their group (for --events) and their "
        "sub-events (CLASS:SUBEVENT). Names are matched ignoring letter case."));
    int exitCode = Cli::ExitOk;
    if (!cli.parseCommand(parser, arguments, &exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return cli.usageError(QStringLiteral("classes takes no arguments"));
    // The listing is converted to UTF-8 before printing.
    cli.printOut(EventCatalog::listing().toUtf8());
    return Cli::ExitOk;
}

} // namespace Commands
