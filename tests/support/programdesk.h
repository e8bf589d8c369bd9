#pragma once

// The program as main() wires it, around a scripted clock, table, tray and
// user, over a real hive and log in the XDG folders of the test. Build a
// second desk on the same folders to see what a new start loads.

#include "app/program.h"
#include "settings/registry.h"
#include "support/fakeclock.h"
#include "support/faketrayhost.h"
#include "support/scriptediftable.h"
#include "support/scriptedmessageboxes.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>

struct ProgramDesk
{
    FakeClock clock;
    ScriptedMessageBoxes boxes;
    ScriptedIfTableSource src;
    FakeTrayHost tray;
    std::unique_ptr<Program> program;

    // `values`: program key values written before the start (name, text).
    // `router`: an Internet gateway the program lists and meters as "Router: ...".
    // `viewerFolders`: where the viewer's module is looked for; none: beside the test.
    explicit ProgramDesk(std::vector<IfRowData> rows = {adapter(2, QStringLiteral("eth0"))},
                         const std::vector<std::pair<QString, QString>>& values = {},
                         RouterClient* router = nullptr, std::optional<QStringList> viewerFolders = std::nullopt)
    {
        src.rows = std::move(rows);
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        for (const auto& [name, text] : values)
            reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, RegValue::fromText(text));
        program = std::make_unique<Program>(
            Program::Platform{clock, boxes, src, tray, AppPaths::fromEnvironment(), std::nullopt, router,
                              std::move(viewerFolders)});
        boxes.queueAnswer(MessageBoxes::Answer::Yes); // create the log
        program->startUp(QString());
        boxes.clear();
    }
    ~ProgramDesk()
    {
        if (program)
            program->core().shutDown();
    }

    AppCore& core() const { return program->core(); }
    MainWindow& main() const { return program->mainWindow(); }
    OptionsWindow& options() const { return program->optionsWindow(); }

    template <typename T> T* child(QWidget& window, const char* name) const
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    // The value the hive holds now.
    static QString stored(const QString& name)
    {
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        RegValue v;
        if (!reg.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v))
            return {};
        return v.isText() ? v.text : QString::number(v.number);
    }
};
