#include "benchsupport.h"

#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

MessageBoxes::Answer AnswerYes::show(const QString& text, const QString&, Icon, Buttons buttons, bool)
{
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void BM_ReadIfTable(benchmark::State& state)
{
    NetlinkIfTableSource source;
    IfTable table;
    bool ok = false;
    for (auto _ : state) {
        ok = ReadIfTable(source, table);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(table.buffer.constData());
    }
    if (!ok)
        state.SkipWithError("the reading failed");
    state.counters["interfaces"] = table.rowCount();
}
