#pragma once

// The key store: a file-backed hive in the form of registry text exports,
// one file per key under <registryFolder>/<ROOT>/<key path lower-cased>.reg.
// Every change replaces the key's file atomically.

#include <QString>

#include <cstdint>
#include <optional>

class MessageBoxes;

enum class RegRoot { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

// What a read yields and a write takes.
struct RegValue
{
    enum class Kind { Empty, Int16, Int32, Text };
    Kind kind = Kind::Empty;
    qint32 number = 0;
    QString text;

    static RegValue fromText(const QString& t) { return {Kind::Text, 0, t}; }
    static RegValue fromInt32(qint32 n) { return {Kind::Int32, n, {}}; }
    bool isEmpty() const { return kind == Kind::Empty; }
    bool isText() const { return kind == Kind::Text; }
};

// The five general operations; none shows anything.
class Registry
{
public:
    explicit Registry(QString registryFolder);

    bool RegKeyExists(RegRoot root, const QString& subkey) const;
    bool ReadRegValue(RegRoot root, const QString& subkey, const QString& name, RegValue& value) const;
    bool CreateRegKey(RegRoot root, const QString& subkey, const QString& className);
    bool WriteRegValue(RegRoot root, const QString& subkey, const QString& name, const RegValue& value);
    bool DeleteRegValue(RegRoot root, const QString& subkey, const QString& name);

    QString folder() const { return m_folder; }
    // Empty for a path that could leave the hive (empty components, "." or "..");
    // every operation on such a path fails.
    QString keyFile(RegRoot root, const QString& subkey) const;

private:
    QString m_folder;
};

// A key file's bytes parsed as every operation parses them and written back
// in the form the store writes; nothing when they are no sound export of the
// key named by `header` ("HKEY_LOCAL_MACHINE\\Software\\..."). Needs no hive:
// it lets the parser be checked on any bytes at all.
std::optional<QByteArray> reformatKeyFile(const QByteArray& bytes, const QString& header);

// The program key, spelled as the settings load passes it (names match without regard to case).
inline QString programKey()
{
    return QStringLiteral("Software\\Larimoor\\Pegelwart");
}

// The two operations bound to the program key; they tell the user on failure.
class AppRegistry
{
public:
    AppRegistry(Registry& registry, MessageBoxes& boxes) : m_registry(registry), m_boxes(boxes) {}

    void SaveAppValue(const QString& name, const QString& text);
    RegValue GetAppValue(const QString& name);

    Registry& registry() { return m_registry; }

private:
    Registry& m_registry;
    MessageBoxes& m_boxes;
};
