#pragma once

// The Options window's list of adapters: its entries as the adapters are now,
// and the position of the one the settings name (0: none). Read by the layer
// that knows the adapters; the window only shows it.

#include <QStringList>

#include <functional>
#include <optional>

struct AdapterList
{
    QStringList entries;
    quint32 chosen = 0;
};

// Reads the list anew; nothing when the adapters cannot be read.
using AdapterListReader = std::function<std::optional<AdapterList>()>;
