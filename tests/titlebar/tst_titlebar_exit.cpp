// The window titles after the real program ends. A termination signal ends
// it with the front window's own title back, and back for the X server by
// the time the process is gone: another client asking right after sees it.
// A title that still carries the figures of a run that could not take them
// back gets one copy of the new figures, not a second, and its own title at
// the end. Xvfb with openbox; needs Xvfb, openbox and xdotool, skips without.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/xserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

constexpr int kDeadlineMs = 20000;

// The tick's figures after the window's own title, once.
const QRegularExpression kOnce(QStringLiteral(
    "^Rechner - \\d+,\\d kB - \\d+,\\d{4} € / \\d+,\\d kB - \\d+,\\d{2} €$"));

} // namespace

class TstTitlebarExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void terminatedRestoresForOthersAtOnce();
    void figuresLeftBehindAreNotRepeated();

private:
    // Starts the program, brings `window` to the front and waits until the
    // program has decorated it once.
    bool startAndDecorate(std::uint32_t window, const QString& before = QStringLiteral("Rechner"));
    bool terminate();

    std::unique_ptr<XServer> m_x;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<XTestClient> m_client;
    std::unique_ptr<ProgramProcess> m_program;
};

void TstTitlebarExit::initTestCase()
{
    XServer::Options options;
    options.windowManager = QStringLiteral("openbox");
    if (const QString why = XServer::unavailableReason(options); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start(options, &error), qPrintable(error));
    m_client = std::make_unique<XTestClient>(m_x->display());
    QVERIFY(m_client->isConnected());

    m_env = std::make_unique<TestEnv>();
    QFile::setPermissions(m_env->runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AppPaths paths = AppPaths::fromEnvironment();
    Registry reg(paths.registryFolder());
    QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
    QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("Titlebar"),
                              RegValue::fromText(QStringLiteral("1"))));
    {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        log.CloseLogDatabase();
    }
    m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                 m_env->root() + QStringLiteral("/pegelwart.out"));
}

void TstTitlebarExit::cleanupTestCase()
{
    m_program.reset();
    m_client.reset();
    m_x.reset();
}

bool TstTitlebarExit::startAndDecorate(std::uint32_t window, const QString& before)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    if (!m_program->start(extra))
        return false;
    // The program's window comes up in front; the user goes back to the calculator.
    return QTest::qWaitFor([&] {
        m_client->activate(window, 2000);
        const QString title = m_client->netWmName(window);
        return title != before && kOnce.match(title).hasMatch();
    }, kDeadlineMs);
}

bool TstTitlebarExit::terminate()
{
    m_program->process().terminate();
    const bool ended = m_program->process().waitForFinished(15000);
    if (!ended || m_program->process().exitStatus() != QProcess::NormalExit || m_program->process().exitCode() != 0)
        qWarning("ended %d, status %d, code %d", ended, int(m_program->process().exitStatus()),
                 m_program->process().exitCode());
    return ended && m_program->process().exitStatus() == QProcess::NormalExit && m_program->process().exitCode() == 0;
}

// Asked the moment the process is gone, never later: what the X server had
// not carried out by then would show here. Several runs, as the request left
// in the socket may or may not be read in time.
void TstTitlebarExit::terminatedRestoresForOthersAtOnce()
{
    const std::uint32_t calc = m_client->createWindow(QStringLiteral("Rechner"));
    QVERIFY(calc != 0);
    for (int run = 0; run < 7; ++run) {
        QVERIFY2(startAndDecorate(calc), qPrintable(m_program->output()));
        QVERIFY2(terminate(), qPrintable(m_program->output()));
        QCOMPARE(m_client->netWmName(calc), QStringLiteral("Rechner"));
        QCOMPARE(m_client->wmName(calc), QStringLiteral("Rechner"));
    }
    m_client->destroyWindow(calc);
}

void TstTitlebarExit::figuresLeftBehindAreNotRepeated()
{
    // Figures no run of this test can show: the log is empty, the line quiet.
    const QString left = QStringLiteral("Rechner - 999,9 kB - 9,9999 € / 999,9 kB - 9,99 €");
    const std::uint32_t calc = m_client->createWindow(left);
    QVERIFY(calc != 0);
    QVERIFY2(startAndDecorate(calc, left), qPrintable(m_client->netWmName(calc)));
    QVERIFY2(terminate(), qPrintable(m_program->output()));
    QCOMPARE(m_client->netWmName(calc), QStringLiteral("Rechner"));
    m_client->destroyWindow(calc);
}

QTEST_GUILESS_MAIN(TstTitlebarExit)
#include "tst_titlebar_exit.moc"
