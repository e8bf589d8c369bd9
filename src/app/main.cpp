#include "app/appcore.h"
#include "app/germanlocale.h"
#include "app/mainwindow.h"
#include "app/programicon.h"
#include "app/qtmessageboxes.h"
#include "app/trayicon.h"
#include "common/clock.h"
#include "metering/netlinkiftablesource.h"
#include "settings/memoryoptions.h"

#include <QApplication>
#include <QSessionManager>

#include <optional>

namespace {

// The engine needs the live option controls when it is built, and the
// controls write into the engine's settings: this hands the calls on to
// controls made once the engine exists.
class LateOptions final : public OptionsControls
{
public:
    OptionsControls* target = nullptr;

    QString text(TextSetting which) const override { return target->text(which); }
    void setText(TextSetting which, const QString& text) override { target->setText(which, text); }
    bool isChecked(Switch which) const override { return target->isChecked(which); }
    void setChecked(Switch which, bool checked) override { target->setChecked(which, checked); }
    int adapterCount() const override { return target->adapterCount(); }
    int adapterIndex() const override { return target->adapterIndex(); }
    void setAdapterIndex(int index) override { target->setAdapterIndex(index); }
    void addAdapter(const QString& description) override { target->addAdapter(description); }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pegelwart"));
    QApplication::setApplicationVersion(QStringLiteral("0.87"));
    // Sent to the tray the window is hidden; only an explicit exit ends the tool.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    useGermanInterface(app);

    SystemClock clock;
    QtMessageBoxes boxes;
    NetlinkIfTableSource ifSource;
    QtTrayHost tray;
    LateOptions options;
    std::optional<MemoryOptions> liveOptions; // outlives the engine
    MainWindow frmMain(options, tray);
    AppCore core(AppPaths::fromEnvironment(), {clock, boxes, ifSource, frmMain, options});
    options.target = &liveOptions.emplace(core.settings());
    liveOptions->setReaction(Switch::TimeSync, [&core](bool checked) { core.timeSyncSwitched(checked); });
    frmMain.attachCore(core);

    // Queued: a shut-down asked for before the event loop runs still ends the process.
    QObject::connect(&core, &AppCore::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &core, &AppCore::shutDown);
    // A logout records the running connection as an exit does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &core,
                     [&core](QSessionManager&) { core.shutDown(); });

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!core.startUp(args.join(QLatin1Char(' '))))
        return 0;
    if (!frmMain.inTray())
        frmMain.show();
    return QApplication::exec();
}
