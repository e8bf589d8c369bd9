/*
 * Runs the headless report modes: summary, check and export. runReport first holds any closed
 * standard descriptor on /dev/null, then builds the QCoreApplication and parses the arguments. It
 * rejects repeated options, positional arguments and options that do not fit the chosen mode, then
 * builds one Context of paths, dev flag and current time. Each mode reads the key store's inputs
 * and opens the log through openReport before it computes or writes. Standard output goes through
 * printOut, which fails with EBADF once g_stdoutClosed was set at start. In --check mode every
 * failure exits with the Unknown state and also prints an unknown line on standard output.
 */
#include "report/reportcommand.h"

#include "common/paths.h"
#include "common/version.h"
#include "report/checkstatus.h"
#include "report/exportwriter.h"
#include "report/outputfile.h"
#include "report/reportinputs.h"
#include "report/reportlog.h"
#include "report/summary.h"
#include "settings/registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Exit statuses: 2 for bad input and failures; --check keeps 0..3 for its
// states, so its failures are 3 (unknown).
constexpr int kFailed = 2;

// What Qt's desktop start-up reads from the command line itself.
bool isDesktopOption(const QString& argument)
{
    // Built once on first call; the names are stored without their dash, since the argument is
    // compared after one "-" and anything from "=" on are cut away.
    static const QStringList kNames = {
        QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("reverse"),          QStringLiteral("session"),
        QStringLiteral("style"),      QStringLiteral("stylesheet"),         QStringLiteral("widgetcount"),
        QStringLiteral("display"),    QStringLiteral("geometry"),           QStringLiteral("name"),
        QStringLiteral("title"),      QStringLiteral("visual"),             QStringLiteral("sync"),
        QStringLiteral("nograb"),     QStringLiteral("dograb"),             QStringLiteral("qdevicepixelratio"),
        QStringLiteral("qmljsdebugger")};
    // Only single-dash forms count as Qt's own, so "--style" is false and goes on to the report
    // parser.
    if (!argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1String("--")))
        return false;
    // Example: "-style=fusion" gives mid(1) "style=fusion", and section up to "=" gives "style",
    // which is in the list.
    const QString name = argument.mid(1).section(QLatin1Char('='), 0, 0);
    return kNames.contains(name);
}

// Standard output was closed when the program started: nothing written to it arrives.
bool g_stdoutClosed = false;

void printErr(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// False with the reason in `why` when the bytes could not all be written.
bool printOut(const QByteArray& bytes, QString* why = nullptr)
{
    // Starts at EBADF so that a closed standard output yields that reason without any write being
    // tried.
    int error = EBADF;
    bool ok = !g_stdoutClosed;
    if (ok) {
        // Cleared so that a stale errno from an earlier call is not reported; if the writes fail
        // without setting it, EIO is named instead.
        errno = 0;
        ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
        // fflush runs even after a short fwrite, so a flush failure is caught as well; the result
        // is true only when both succeeded.
        ok = std::fflush(stdout) == 0 && ok;
        error = errno != 0 ? errno : EIO;
    }
    if (!ok && why)
        *why = QStringLiteral("Die Ausgabe kann nicht geschrieben werden: ") + systemErrorText(error);
    return ok;
}

// A descriptor of 0, 1 or 2 that is closed would be the next file the program
// opens, and what is meant for the terminal would land in it (the log, say):
// it is held on /dev/null, and a closed standard output is remembered.
void holdClosedStandardFiles()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD succeeds on an open descriptor; a failure for any cause other than EBADF also
        // leaves the descriptor alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            g_stdoutClosed = true;
        // Standard input is held read-only and the two outputs write-only.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Since open takes the lowest free descriptor and 0..2 are handled in order, it usually
        // returns fd itself; otherwise dup2 moves it there. If open fails, fd stays closed.
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

QString helpText()
{
    // The exit statuses listed at the end are kFailed's 2 and the Unknown status --check uses for
    // its failures.
    return QStringLiteral(
        "Aufruf: pegelwart [/min | /dev]\n"
        "        pegelwart --summary [--json] [--dev]\n"
        "        pegelwart --export csv|csv-excel|json [--from JJJJ-MM-TT] [--to JJJJ-MM-TT]\n"
        "                  [--output DATEI] [--dev]\n"
        "        pegelwart --check [--dev]\n"
        "\n"
        "Ohne Optionen startet Pegelwart mit seinem Fenster. Die Optionen unten laufen\n"
        "ohne Anzeige neben einem laufenden Pegelwart; sie lesen das Verbindungsprotokoll\n"
        "und die Einstellungen und schreiben beides nie.\n"
        "\n"
        "  -s, --summary          Laufende Verbindung, heute und Abrechnungsmonat\n"
        "      --json             --summary als JSON\n"
        "  -e, --export FORMAT    Verbindungen als csv, csv-excel oder json\n"
        "      --from DATUM       erster Tag (JJJJ-MM-TT); ohne --from und --to:\n"
        "                         der laufende Abrechnungsmonat\n"
        "      --to DATUM         letzter Tag (JJJJ-MM-TT)\n"
        "  -o, --output DATEI     in DATEI statt auf die Standardausgabe\n"
        "  -c, --check            Status für Überwachungsprogramme: 0 OK, 1 Warnung,\n"
        "                         2 kritisch, 3 unbekannt\n"
        "      --dev              das Protokoll des Entwicklungsmodus (icdb_dev.mdb)\n"
        "  -h, --help             diese Hilfe\n"
        "  -v, --version          die Version\n"
        "\n"
        "Exit-Status: 0 Erfolg, 2 Fehler (bei --check: 3).\n");
}

std::optional<QDate> parseDay(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The round trip refuses any text that does not print back exactly as given, and an invalid
    // day such as one past the month's end gives nullopt.
    if (!d.isValid() || d.toString(QStringLiteral("yyyy-MM-dd")) != text)
        return std::nullopt;
    return d;
}

// Shared by every mode; now is taken once, so all figures and the export's stamp in one run use
// the same instant.
struct Context
{
    AppPaths paths;
    bool dev = false;
    QDateTime now;

    QString logFile() const
    {
        // dev only chooses the file name; both logs lie under dataHome's pegelwart folder.
        return paths.dataHome + QStringLiteral("/pegelwart/") +
               (dev ? QStringLiteral("icdb_dev.mdb") : QStringLiteral("icdb.mdb"));
    }
};

// The key's values and the open log every command reads; nothing, with the
// reason, when either cannot be read.
std::optional<ReportInputs> openReport(const Context& ctx, ReportLog& log, QString* error)
{
    const Registry registry(ctx.paths.registryFolder());
    auto inputs = readReportInputs(registry, ctx.dev, error);
    // The log is opened only when the inputs were read, so error holds the first failure's reason.
    if (!inputs || !log.open(ctx.logFile(), error))
        return std::nullopt;
    return inputs;
}

// Each of the three stages, reading inputs, summing the log and printing, ends the run with
// kFailed and its reason on standard error.
int runSummary(const Context& ctx, bool json)
{
    QString error;
    ReportLog log;
    const auto inputs = openReport(ctx, log, &error);
    if (!inputs) {
        printErr(error);
        return kFailed;
    }
    const auto summary = computeSummary(log, *inputs, ctx.now, &error);
    if (!summary) {
        printErr(QStringLiteral("Das Verbindungsprotokoll kann nicht gelesen werden: ") + error);
        return kFailed;
    }
    QString why;
    if (!printOut(json ? summaryJson(*summary) : summaryText(*summary).toUtf8(), &why)) {
        printErr(why);
        return kFailed;
    }
    return 0;
}

// Each stage runs only when the one before succeeded, so summary stays empty on any failure and
// error names the first cause.
int runCheck(const Context& ctx)
{
    QString error;
    ReportLog log;
    const auto inputs = openReport(ctx, log, &error);
    std::optional<Summary> summary;
    std::optional<CheckLimits> limits;
    if (inputs)
        limits = checkLimits(*inputs, &error);
    if (limits)
        summary = computeSummary(log, *inputs, ctx.now, &error);
    if (!summary) {
        // The write's result is ignored here: the Unknown exit status alone still tells the
        // monitor.
        printOut(checkUnknownLine(error).toUtf8() + '\n');
        return int(CheckState::Unknown);
    }
    // limits holds a value here, since the summary is only computed after limits were.
    const CheckFigures figures{summary->usedMB, summary->periodCosts};
    const CheckState state = checkState(figures, *limits);
    QString why;
    if (!printOut(checkLine(state, figures, *limits).toUtf8() + '\n', &why)) {
        printErr(why);
        return int(CheckState::Unknown);
    }
    // The exit status is the state's own number.
    return int(state);
}

// The request is taken by value and completed here with the tariff and the default period.
int runExport(const Context& ctx, ExportRequest request, const QString& output)
{
    QString error;
    ReportLog log;
    const auto inputs = openReport(ctx, log, &error);
    if (!inputs) {
        printErr(error);
        return kFailed;
    }
    request.tariff = inputs->settings;
    // Called after the tariff is set, with today's date taken from the shared now.
    defaultToBillingPeriod(request, ctx.now.date());

    if (output.isEmpty()) {
        // Writes with the system's calls to descriptor 1, past stdio's buffer, without owning it;
        // Unbuffered passes each write straight through.
        FdDevice out(STDOUT_FILENO);
        out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        // With standard output closed, writeExport is never reached, because the check below
        // short-circuits.
        if (g_stdoutClosed)
            error = QStringLiteral("Die Ausgabe kann nicht geschrieben werden: ") + systemErrorText(EBADF);
        if (g_stdoutClosed || !writeExport(log, request, out, &error)) {
            printErr(QStringLiteral("Der Export ist fehlgeschlagen: ") + error);
            return kFailed;
        }
        return 0;
    }
    // exportToFile's reason already carries its own wording, so it is printed unchanged.
    if (!exportToFile(log, request, output, &error)) {
        printErr(error);
        return kFailed;
    }
    return 0;
}

} // namespace

bool isReportRun(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        // A lone "-" is no option; "/min" or "/dev" never begin with "-", so they stay with the
        // desktop program.
        if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !isDesktopOption(a))
            return true;
    }
    return false;
}

int runReport(int argc, char* argv[])
{
    // Must come before anything opens a file, or that file could take descriptor 0, 1 or 2.
    holdClosedStandardFiles();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pegelwart"));
    QCoreApplication::setApplicationVersion(programVersion());
    const QStringList args = QCoreApplication::arguments();
    // Decided from the raw arguments before parsing, so even parse errors are reported in the
    // check format.
    const bool checkMode = args.contains(QLatin1String("--check")) || args.contains(QLatin1String("-c"));
    const int bad = checkMode ? int(CheckState::Unknown) : kFailed;
    // The message goes to standard error; outside --check a hint to the help follows, while in
    // --check mode an unknown line goes to standard output.
    const auto fail = [&](const QString& message) {
        printErr(QStringLiteral("pegelwart: ") + message);
        if (!checkMode)
            printErr(QStringLiteral("Hilfe mit: pegelwart --help"));
        else
            printOut(checkUnknownLine(message).toUtf8() + '\n');
        return bad;
    };

    QCommandLineParser parser;
    // Options after a positional argument are still parsed; the positional itself is refused
    // further down.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption summary({QStringLiteral("s"), QStringLiteral("summary")}, {});
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption exportOpt({QStringLiteral("e"), QStringLiteral("export")}, {}, QStringLiteral("FORMAT"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("DATUM"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("DATUM"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {}, QStringLiteral("DATEI"));
    const QCommandLineOption check({QStringLiteral("c"), QStringLiteral("check")}, {});
    const QCommandLineOption dev(QStringLiteral("dev"), {});
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QList<QCommandLineOption> all = {summary, json, exportOpt, from, to, output, check, dev, help, version};
    parser.addOptions(all);

    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            // One-letter names get "-", longer ones "--", so the message shows the option as it
            // was written.
            return fail(QStringLiteral("Unbekannte Option „%1%2“.")
                            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        return fail(QStringLiteral("Einer Option fehlt ihr Wert (%1).").arg(parser.errorText()));
    }
    // Given twice, an option would silently win or lose.
    const QStringList given = parser.optionNames();
    // optionNames lists each occurrence, so summing over all of an option's names catches "-s
    // --summary" as given twice.
    for (const QCommandLineOption& o : all) {
        qsizetype times = 0;
        for (const QString& name : o.names())
            times += given.count(name);
        if (times > 1)
            return fail(QStringLiteral("Die Option „--%1“ ist mehrfach angegeben.").arg(o.names().last()));
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unerwartetes Argument „%1“.").arg(parser.positionalArguments().first()));

    // Checked before the mode checks so that they work alone; help wins when both are given.
    if (parser.isSet(help) || parser.isSet(version)) {
        QString why;
        if (!printOut(parser.isSet(help) ? helpText().toUtf8()
                                         : QStringLiteral("Pegelwart %1\n").arg(programVersion()).toUtf8(),
                      &why)) {
            printErr(QStringLiteral("pegelwart: ") + why);
            return kFailed;
        }
        return 0;
    }

    // Exactly one mode must be chosen.
    const int modes = int(parser.isSet(summary)) + int(parser.isSet(exportOpt)) + int(parser.isSet(check));
    if (modes == 0)
        return fail(QStringLiteral("Es fehlt, was zu tun ist: --summary, --export oder --check."));
    if (modes > 1)
        return fail(QStringLiteral("--summary, --export und --check lassen sich nicht kombinieren."));
    if (parser.isSet(json) && !parser.isSet(summary))
        return fail(QStringLiteral("--json gilt nur mit --summary (für --export: --export json)."));
    // --from, --to and --output belong to the export alone.
    for (const QCommandLineOption* o : {&from, &to, &output}) {
        if (parser.isSet(*o) && !parser.isSet(exportOpt))
            return fail(QStringLiteral("--%1 gilt nur mit --export.").arg(o->names().last()));
    }

    // Built only after every check has passed.
    Context ctx{AppPaths::fromEnvironment(), parser.isSet(dev), QDateTime::currentDateTime()};
    if (parser.isSet(summary))
        return runSummary(ctx, parser.isSet(json));
    if (parser.isSet(check))
        return runCheck(ctx);

    ExportRequest request;
    const QString formatName = parser.value(exportOpt);
    const auto format = exportFormatNamed(formatName);
    if (!format)
        return fail(QStringLiteral("Unbekanntes Format „%1“: csv, csv-excel oder json.").arg(formatName));
    request.format = *format;
    // Each pair ties an option to the request field its day is written into.
    for (const auto& [opt, date] : {std::pair{&from, &request.from}, std::pair{&to, &request.to}}) {
        if (!parser.isSet(*opt))
            continue;
        const auto d = parseDay(parser.value(*opt));
        if (!d)
            return fail(QStringLiteral("„%1“ ist kein Datum der Form JJJJ-MM-TT (--%2).")
                            .arg(parser.value(*opt), opt->names().last()));
        *date = *d;
    }
    // Compared only when both are given; equal days pass.
    if (request.from.isValid() && request.to.isValid() && request.from > request.to)
        return fail(QStringLiteral("--from (%1) liegt nach --to (%2).")
                        .arg(parser.value(from), parser.value(to)));
    const QString out = parser.value(output);
    // "--output=" yields an empty value, which runExport would take as standard output, so it is
    // refused here.
    if (parser.isSet(output) && out.isEmpty())
        return fail(QStringLiteral("--output braucht einen Dateinamen."));
    request.generated = ctx.now;
    return runExport(ctx, request, out);
}
