#pragma once

// The one owner of the choice of the metered adapter: its position
// (AdapChoice) and its interface name (AdapName), both kept in the live
// settings and stored together in one write whenever the choice is made or
// followed. The adapter is its interface's name: an alias is shown in the
// list and texts but takes no part in matching.

#include <QString>
#include <QtGlobal>

#include <functional>

class AppRegistry;
class IfTableSource;
struct IfTable;
struct Settings;

// The name that identifies row k: the interface's own name (a scripted row
// without one: its description).
QString AdapterName(const IfTable& table, quint32 k);
// The row (1-based) of the adapter stored as `adapName`; 0 if none. A name
// stored with its alias ("eth0 (Uplink)") by an earlier version finds its
// interface whatever its alias is now.
quint32 FindAdapter(const IfTable& table, const QString& adapName);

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
    // the next reading meters that row and names the adapter again. Picking
    // the chosen one again changes nothing.
    void pick(int position);

    // Told when a reading found the chosen adapter at another position than
    // AdapChoice held; the list shows the same table order and follows it.
    std::function<void(const IfTable& table, quint32 position)> moved;
    // Told when a table was read without the chosen adapter (`name`, empty
    // for a stored position past the end, `position` that position) and when
    // it is there again (`missing` false). `wasMetered`: it was metered
    // earlier in this run, so it went missing rather than never came.
    std::function<void(bool missing, const QString& name, quint32 position, bool wasMetered)> missingChanged;

private:
    void store(quint32 position);
    // What the key holds, as the load read it.
    void loadStored();
    Found found(quint32 position, bool switched);
    Found missing(quint32 position);

    Settings& m_settings;
    AppRegistry& m_app;
    IfTableSource& m_source;
    QString m_chosenIf;  // the chosen adapter, followed by its name
    bool m_haveChosen = false;
    int m_picked = 0;  // a pick the next reading takes up (the table could not be read)
    bool m_switched = false;  // the user picked another adapter since the last reading
    // What the key holds, as loaded or last written.
    QString m_storedChoice;
    QString m_storedName;
    bool m_loaded = false;
    bool m_missing = false;  // the last reading did not find it
    bool m_metered = false;  // found by a reading of this run
};
