#pragma once

// The one owner of the choice of the metered adapter: its position
// (AdapChoice) and its interface name (AdapName), both kept in the live
// settings and stored together in one write whenever the choice is made or
// followed.

#include <QString>
#include <QtGlobal>

#include <functional>

class AppRegistry;
class IfTableSource;
struct IfTable;
struct Settings;

class AdapterChoice
{
public:
    // `source` answers the default route, asked only for a first start's choice.
    AdapterChoice(Settings& settings, AppRegistry& app, IfTableSource& source);

    struct Found
    {
        quint32 position = 0;  // 1-based row in the table; 0: nothing to meter
        bool switched = false;  // another adapter than at the last reading, picked by the user
    };
    // The chosen adapter's row in `table`, just read (empty when it could not
    // be read). The first call chooses: a stored name wins (absent, nothing is
    // metered and nothing written until an interface of that name appears);
    // without one the stored position (past the end: nothing, and nothing
    // written); without any stored choice the default route's interface, else
    // the first one up and not loopback (FirstStartAdapter). Later calls follow
    // the adapter by its name as its position moves, and take up a pick.
    Found find(const IfTable& table);
    // The user picked the entry at `position` (1-based) of the list as shown:
    // the next reading meters that row and names the adapter again.
    void pick(int position);

    // Told when a reading found the chosen adapter at another position than
    // AdapChoice held; the list shows the same table order and follows it.
    std::function<void(const IfTable& table, quint32 position)> moved;

private:
    void store(quint32 position);

    Settings& m_settings;
    AppRegistry& m_app;
    IfTableSource& m_source;
    QString m_chosenIf;  // the chosen adapter, followed by its name
    bool m_haveChosen = false;
    QString m_seenAdapChoice;  // AdapChoice as the last reading saw or set it
};
