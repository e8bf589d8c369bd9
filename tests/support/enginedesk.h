#pragma once

// One process of the tool without its desktop, for tests that start, kill and
// restart the engine over the same files.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "engine/appcore.h"
#include "support/recordingdisplay.h"
#include "support/scriptediftable.h"

#include <QHash>
#include <QStringList>

#include <memory>

// Answers a question by its caption (No for a caption it was not told about)
// and records every box.
class CaptionAnswers final : public MessageBoxes
{
public:
    QHash<QString, Answer> answers;
    QStringList captions;
    QStringList texts;

    Answer show(const QString& text, const QString& caption, Icon, Buttons buttons, bool) override
    {
        captions << caption;
        texts << text;
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return answers.value(caption, Answer::No);
    }
};

// One process of the tool without its desktop around the boxes a test
// brings: a scripted adapter (or the kernel's table, with a Source such as
// NetlinkIfTableSource and no rows), a recording main window, and the engine.
template <typename Boxes, typename Source = ScriptedIfTableSource>
struct EngineDeskWith
{
    Boxes boxes;
    Source src;
    RecordingDisplay display;
    std::unique_ptr<AppCore> core;

    EngineDeskWith(Clock& clock, std::vector<IfRowData> rows = {})
    {
        if constexpr (requires { src.rows; })
            src.rows = std::move(rows);
        build(clock, src, nullptr);
    }
    // Meters what `source` reads (the kernel's table, say) and, with `router`, the router's row after it.
    EngineDeskWith(Clock& clock, IfTableSource& source, RouterClient* router) { build(clock, source, router); }

    // `rx` and `tx` more bytes through the first adapter, then a tick.
    void traffic(qint64 rx, qint64 tx)
    {
        src.rows[0].inOctets += quint64(rx);
        src.rows[0].outOctets += quint64(tx);
        core->MeterTick();
    }
    // The line dropped: the first adapter counts from zero again, then a tick.
    void lineDrop()
    {
        src.rows[0].inOctets = 0;
        src.rows[0].outOctets = 0;
        core->MeterTick();
    }

private:
    void build(Clock& clock, IfTableSource& source, RouterClient* router)
    {
        core = std::make_unique<AppCore>(AppPaths::fromEnvironment(),
                                         AppCore::Platform{clock, boxes, source, display, nullptr, nullptr, router});
        display.follow(*core);
    }
};

// The same with a user who answers each question by its caption.
struct EngineDesk : EngineDeskWith<CaptionAnswers>
{
    static QString createLogCaption() { return QStringLiteral("Datenbank anlegen"); }
    static QString restoreCaption() { return QStringLiteral("Pegelwart - Fehler !"); }

    // Meters `rows`; answers Yes to creating the log and `restore` to the restore offer.
    EngineDesk(Clock& clock, std::vector<IfRowData> rows, MessageBoxes::Answer restore)
        : EngineDeskWith(clock, std::move(rows))
    {
        answer(restore);
    }
    // Meters what `source` reads and, with `router`, the router's row after it.
    EngineDesk(Clock& clock, IfTableSource& source, RouterClient* router, MessageBoxes::Answer restore)
        : EngineDeskWith(clock, source, router)
    {
        answer(restore);
    }
    bool offered() const { return boxes.captions.contains(restoreCaption()); }

private:
    void answer(MessageBoxes::Answer restore)
    {
        boxes.answers.insert(createLogCaption(), MessageBoxes::Answer::Yes);
        boxes.answers.insert(restoreCaption(), restore);
    }
};
