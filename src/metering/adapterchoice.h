#pragma once

// Which adapter a run meters, decided at start-up against the interface table.

#include <optional>

#include <QtGlobal>

class AppRegistry;
class OptionsControls;
struct IfTable;
struct Settings;

// A stored name (AdapName) wins: present, its position becomes AdapChoice;
// absent, nothing is selected or written and the readings fail until it
// appears. Without a name the stored position is used; past the end of the
// table the readings fail, and nothing is written over it. Without any
// stored choice (a first start) the default route's interface is chosen
// (FirstStartAdapter) and stored. `table` is empty when it could not be read.
void ChooseAdapter(const IfTable& table, std::optional<quint32> defaultRouteIndex, Settings& settings,
                   OptionsControls& options, AppRegistry& app);
