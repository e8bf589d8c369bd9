#pragma once

// The key store: a file-backed hive in the form of registry text exports,
// one file per key under <registryFolder>/<ROOT>/<key path lower-cased>.reg.
// Every change replaces the key's file atomically.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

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

struct NamedValue
{
    QString name;
    RegValue value;
};

// A key file that could not be read, moved aside instead of being overwritten.
struct DamagedKeyFile
{
    QString file;
    QString copy;
};

// The five general operations, and a write of several values at once; none shows anything.
class Registry
{
public:
    explicit Registry(QString registryFolder);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool RegKeyExists(RegRoot root, const QString& subkey) const;
    bool ReadRegValue(RegRoot root, const QString& subkey, const QString& name, RegValue& value) const;
    bool CreateRegKey(RegRoot root, const QString& subkey, const QString& className);
    bool WriteRegValue(RegRoot root, const QString& subkey, const QString& name, const RegValue& value);
    // All values in one replacement of the key's file: after a crash either
    // all of them or none of them are there.
    bool WriteRegValues(RegRoot root, const QString& subkey, const QList<NamedValue>& values);
    bool DeleteRegValue(RegRoot root, const QString& subkey, const QString& name);

    QString folder() const { return m_folder; }

    // Whether the user has been told that a write of the program key failed,
    // with no write reaching the disk since. It lives with the store, not with
    // one AppRegistry, so that every AppRegistry on it tells a lasting failure
    // (a full disk, a folder turned read-only) only once.
    bool writeFailureTold() const { return m_writeFailureTold; }
    void setWriteFailureTold() { m_writeFailureTold = true; }
    // Empty for a path that could leave the hive (empty components, "." or "..");
    // every operation on such a path fails.
    QString keyFile(RegRoot root, const QString& subkey) const;

    // The key files moved aside since the last call; a write that finds its
    // file unreadable keeps it as "<file>.damaged-<date>" and starts afresh.
    QList<DamagedKeyFile> takeUntoldDamage();

private:
    struct Written;

    bool replaced(const QString& path, const QByteArray& content);
    QString movedAside(const QString& path);

    QString m_folder;
    // The last file this store wrote, as written and parsed: the backup reads
    // its key back every few seconds and finds it so, unparsed again.
    std::unique_ptr<Written> m_written;
    bool m_writeFailureTold = false;
    QList<DamagedKeyFile> m_untoldDamage;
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

// The operations bound to the program key (or a subkey of it); the writes
// and GetAppValue tell the user on failure. A write that keeps failing is told
// once, and again only after a write has succeeded in between.
class AppRegistry
{
public:
    AppRegistry(Registry& registry, MessageBoxes& boxes, QString key = programKey())
        : m_registry(registry), m_boxes(boxes), m_key(std::move(key))
    {
    }

    void SaveAppValue(const QString& name, const QString& text);
    // Several values in one replacement of the key's file; one message on failure.
    bool SaveAppValues(const QList<std::pair<QString, QString>>& values);
    RegValue GetAppValue(const QString& name);
    // The value as text, without a message; nothing when it cannot be read.
    std::optional<QString> ReadAppText(const QString& name) const;

    Registry& registry() { return m_registry; }
    const QString& key() const { return m_key; }
    // For a key chosen at start-up, before anything is read or written through it.
    void setKey(const QString& key) { m_key = key; }

private:
    // Once for each key file moved aside: which file, and where the copy is.
    void tellDamage();

    Registry& m_registry;
    MessageBoxes& m_boxes;
    QString m_key;
};
