#include "settings/registry.h"

#include "common/faultpoint.h"
#include "common/messageboxes.h"
#include "common/syncfolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

const QString kVersionLine = QStringLiteral("Windows Registry Editor Version 5.00");

QString rootName(RegRoot root)
{
    switch (root) {
    case RegRoot::HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegRoot::HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegRoot::HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegRoot::HKEY_USERS:
        return QStringLiteral("HKEY_USERS");
    }
    return {};
}

// A key path becomes folders; anything that could climb out of the hive or
// name the root itself is refused.
std::optional<QStringList> keyComponents(const QString& subkey)
{
    const QStringList parts = subkey.split(QLatin1Char('\\'));
    for (const QString& p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") ||
            p.contains(QLatin1Char('/')) || p.contains(QChar(0)))
            return std::nullopt;
    }
    return parts;
}

bool hasAccess(const QString& path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// One value as the file holds it. Texts written in quotes carry their
// terminating zero in `data`, so every text reads by the same rule.
struct Entry
{
    enum class Form { Quoted, Dword, Hex };
    QString name;
    quint32 type = REG_SZ;
    Form form = Form::Quoted;
    QByteArray data;
};

struct KeyContent
{
    QString header; // the key's path as its file spells it, root included
    QList<Entry> entries;

    qsizetype indexOf(const QString& name) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // Replaces the value of that name, which keeps the spelling it was first written with.
    void put(Entry entry)
    {
        const qsizetype i = indexOf(entry.name);
        if (i < 0) {
            entries.append(std::move(entry));
            return;
        }
        entry.name = entries.at(i).name;
        entries[i] = std::move(entry);
    }
};

// Parses a quoted string starting at `pos` (on the opening quote); on success
// `pos` ends after the closing quote.
std::optional<QString> parseQuoted(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= line.size())
                return std::nullopt;
            const QChar next = line.at(i + 1);
            if (next != QLatin1Char('\\') && next != QLatin1Char('"'))
                return std::nullopt;
            out.append(next);
            ++i;
            continue;
        }
        out.append(c);
    }
    return std::nullopt;
}

QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
    return out;
}

// The quoted form cannot carry line breaks or other control characters; such a
// text goes into the file as its bytes.
bool fitsQuoted(const QString& text)
{
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

std::optional<QByteArray> parseHexBytes(const QString& list)
{
    QByteArray out;
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty())
        return out;
    const QStringList parts = trimmed.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString p = raw.trimmed();
        if (p.size() != 2 || !isHexDigit(p.at(0)) || !isHexDigit(p.at(1)))
            return std::nullopt;
        out.append(static_cast<char>(p.toUInt(nullptr, 16)));
    }
    return out;
}

std::optional<Entry> parseValueLine(const QString& line)
{
    Entry e;
    qsizetype pos = 0;
    if (line.startsWith(QLatin1Char('@'))) {
        pos = 1; // the key's default value, whose name is empty
    } else {
        const auto name = parseQuoted(line, pos);
        if (!name)
            return std::nullopt;
        e.name = *name;
    }
    if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return std::nullopt;
    ++pos;
    const QString rhs = line.mid(pos);

    if (rhs.startsWith(QLatin1Char('"'))) {
        qsizetype p = 0;
        const auto text = parseQuoted(rhs, p);
        if (!text || p != rhs.size())
            return std::nullopt;
        e.type = REG_SZ;
        e.form = Entry::Form::Quoted;
        e.data = text->toUtf8();
        e.data.append('\0');
        return e;
    }
    if (rhs.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = rhs.mid(6);
        if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
            return std::nullopt;
        e.type = REG_DWORD;
        e.form = Entry::Form::Dword;
        e.data.resize(4);
        qToLittleEndian<quint32>(digits.toUInt(nullptr, 16), e.data.data());
        return e;
    }
    qsizetype colon = -1;
    if (rhs.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        e.type = REG_BINARY;
        colon = 3;
    } else if (rhs.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = rhs.indexOf(QLatin1Char(')'));
        if (close < 5 || close + 1 >= rhs.size() || rhs.at(close + 1) != QLatin1Char(':'))
            return std::nullopt;
        const QString n = rhs.mid(4, close - 4);
        if (n.size() > 8 || !std::all_of(n.begin(), n.end(), isHexDigit))
            return std::nullopt;
        e.type = n.toUInt(nullptr, 16);
        colon = close + 1;
    } else {
        return std::nullopt;
    }
    const auto bytes = parseHexBytes(rhs.mid(colon + 1));
    if (!bytes)
        return std::nullopt;
    e.form = Entry::Form::Hex;
    e.data = *bytes;
    return e;
}

// The file's content, or nothing when it is not a sound export of this very key.
std::optional<KeyContent> parseKeyFile(const QByteArray& bytes, const QString& expectedHeader)
{
    QByteArray raw = bytes;
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;

    // Join the continuation lines that long hex lists are wrapped into.
    QStringList lines;
    QString pending;
    bool continuing = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Comment lines of the export format; a user's note must not cost the key.
        if (!continuing && line.trimmed().startsWith(QLatin1Char(';')))
            continue;
        if (continuing)
            line = pending + line.trimmed();
        continuing = line.endsWith(QLatin1Char('\\')) && !line.startsWith(QLatin1Char('['));
        if (continuing) {
            pending = line.left(line.size() - 1);
            continue;
        }
        lines.append(line);
    }
    if (continuing)
        return std::nullopt;

    KeyContent content;
    enum { Version, Header, Values } stage = Version;
    for (const QString& rawLine : std::as_const(lines)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        switch (stage) {
        case Version:
            if (line != kVersionLine)
                return std::nullopt;
            stage = Header;
            break;
        case Header:
            if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
                return std::nullopt;
            content.header = line.mid(1, line.size() - 2);
            if (content.header.compare(expectedHeader, Qt::CaseInsensitive) != 0)
                return std::nullopt;
            stage = Values;
            break;
        case Values: {
            auto entry = parseValueLine(line);
            if (!entry)
                return std::nullopt;
            content.put(std::move(*entry));
            break;
        }
        }
    }
    if (stage != Values)
        return std::nullopt;
    return content;
}

QString hexList(const QByteArray& data)
{
    QStringList parts;
    parts.reserve(data.size());
    for (const char b : data)
        parts.append(QStringLiteral("%1").arg(static_cast<quint8>(b), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(','));
}

QByteArray serialize(const KeyContent& content)
{
    QString out = kVersionLine + QStringLiteral("\n\n[") + content.header + QStringLiteral("]\n");
    for (const Entry& e : content.entries) {
        out += e.name.isEmpty() ? QStringLiteral("@") : quoted(e.name);
        out += QLatin1Char('=');
        const QString text = e.form == Entry::Form::Quoted
                                 ? QString::fromUtf8(e.data.constData(), e.data.size() - 1)
                                 : QString();
        const Entry::Form form =
            e.form == Entry::Form::Quoted && !fitsQuoted(text) ? Entry::Form::Hex : e.form;
        switch (form) {
        case Entry::Form::Quoted:
            out += quoted(text);
            break;
        case Entry::Form::Dword:
            out += QStringLiteral("dword:%1")
                       .arg(qFromLittleEndian<quint32>(e.data.constData()), 8, 16, QLatin1Char('0'));
            break;
        case Entry::Form::Hex:
            out +=
                e.type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(e.type, 0, 16);
            out += hexList(e.data);
            break;
        }
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

Entry textEntry(const QString& name, const QString& text)
{
    Entry e;
    e.name = name;
    e.type = REG_SZ;
    e.form = fitsQuoted(text) ? Entry::Form::Quoted : Entry::Form::Hex;
    e.data = text.toUtf8();
    e.data.append('\0');
    return e;
}

Entry dwordEntry(const QString& name, qint32 number)
{
    Entry e;
    e.name = name;
    e.type = REG_DWORD;
    e.form = Entry::Form::Dword;
    e.data.resize(4);
    qToLittleEndian<qint32>(number, e.data.data());
    return e;
}

// A text's data ends in its terminating zero; data without one loses its last
// character, as the stored size minus one says.
QString textOf(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    if (data.endsWith('\0'))
        return QString::fromUtf8(data.constData(), data.size() - 1);
    QString text = QString::fromUtf8(data);
    if (text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() &&
        text.at(text.size() - 2).isHighSurrogate())
        text.chop(2);
    else
        text.chop(1);
    return text;
}

bool readBytes(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// A key's values as its file holds them; nothing for a file that cannot be read or parsed.
std::optional<KeyContent> readKey(const QString& path, const QString& header)
{
    QByteArray bytes;
    if (!readBytes(path, bytes))
        return std::nullopt;
    return parseKeyFile(bytes, header);
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    size_t left = size_t(content.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

// Replaces the key's file in one step: a crash leaves the old file or the new
// one. Written with plain calls: the backup does this every few seconds.
bool replaceFile(const QString& path, const QByteArray& content)
{
    QString file = path;
    QByteArray target = QFile::encodeName(file);
    struct stat old{};
    bool haveOld = ::lstat(target.constData(), &old) == 0;
    if (haveOld && S_ISLNK(old.st_mode)) {
        // The link stays; the file it names is replaced.
        file = QFileInfo(path).canonicalFilePath();
        if (file.isEmpty())
            return false;
        target = QFile::encodeName(file);
        haveOld = ::stat(target.constData(), &old) == 0;
    }
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // A new file gets the usual rights under the umask, a replaced one keeps its own.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, content) && (!haveOld || ::fchmod(fd, old.st_mode & 07777) == 0) &&
              ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    // The rename itself must reach the disk too.
    syncFolder(QFileInfo(file).absolutePath());
    FaultPoint::hit("key file replaced");
    return true;
}

// A name with a line break would split its line; the program never uses one.
bool isValidValueName(const QString& name)
{
    return fitsQuoted(name);
}

} // namespace

std::optional<QByteArray> reformatKeyFile(const QByteArray& bytes, const QString& header)
{
    const auto content = parseKeyFile(bytes, header);
    if (!content)
        return std::nullopt;
    return serialize(*content);
}

struct Registry::Written
{
    QString path;
    QByteArray bytes;
    KeyContent content;
};

Registry::Registry(QString registryFolder) : m_folder(std::move(registryFolder)) {}

Registry::~Registry() = default;

QString Registry::keyFile(RegRoot root, const QString& subkey) const
{
    const auto parts = keyComponents(subkey);
    if (!parts || m_folder.isEmpty())
        return {};
    return m_folder + QLatin1Char('/') + rootName(root) + QLatin1Char('/') +
           parts->join(QLatin1Char('/')).toLower() + QStringLiteral(".reg");
}

namespace {

// Opening with the read rights: the key's file is there and readable.
bool canOpenForRead(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() && hasAccess(path, R_OK);
}

// Opening with the write rights: the file can be read and replaced.
bool canOpenForWrite(const QString& path)
{
    return canOpenForRead(path) && hasAccess(path, W_OK) && hasAccess(QFileInfo(path).absolutePath(), W_OK);
}

QString headerOf(RegRoot root, const QString& subkey)
{
    return rootName(root) + QLatin1Char('\\') + subkey;
}

} // namespace

bool Registry::RegKeyExists(RegRoot root, const QString& subkey) const
{
    return canOpenForRead(keyFile(root, subkey));
}

bool Registry::ReadRegValue(RegRoot root, const QString& subkey, const QString& name, RegValue& value) const
{
    const QString path = keyFile(root, subkey);
    if (!canOpenForRead(path))
        return false;
    auto content = readKey(path, headerOf(root, subkey));
    if (!content)
        return false;
    const qsizetype i = content->indexOf(name);
    if (i < 0)
        return false;
    const Entry* e = &content->entries.at(i);
    if (e->type == REG_SZ) {
        value = RegValue::fromText(textOf(e->data));
    } else if (e->type == REG_DWORD) {
        if (e->data.size() != 4)
            return false;
        value = RegValue::fromInt32(qFromLittleEndian<qint32>(e->data.constData()));
    }
    // Any other type is left unread.
    return true;
}

bool Registry::CreateRegKey(RegRoot root, const QString& subkey, const QString& className)
{
    Q_UNUSED(className); // kept by no one; the tool always passes the empty text
    const QString path = keyFile(root, subkey);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return false;
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    KeyContent content;
    content.header = headerOf(root, subkey);
    return replaced(path, serialize(content));
}

bool Registry::WriteRegValue(RegRoot root, const QString& subkey, const QString& name, const RegValue& value)
{
    return WriteRegValues(root, subkey, {{name, value}});
}

bool Registry::WriteRegValues(RegRoot root, const QString& subkey, const QList<NamedValue>& values)
{
    const QString path = keyFile(root, subkey);
    if (!canOpenForWrite(path))
        return false;
    if (std::all_of(values.cbegin(), values.cend(), [](const NamedValue& v) { return v.value.isEmpty(); }))
        return true;
    for (const NamedValue& v : values) {
        if (v.value.kind != RegValue::Kind::Empty && !isValidValueName(v.name))
            return false;
    }
    QByteArray bytes;
    if (!readBytes(path, bytes))
        return false;
    KeyContent content;
    if (m_written && m_written->path == path && m_written->bytes == bytes) {
        content = m_written->content;
    } else if (auto parsed = parseKeyFile(bytes, headerOf(root, subkey))) {
        content = *parsed;
    } else {
        // What cannot be read may still hold the user's settings: it is kept
        // beside the key, and a sound file holding the values written now
        // takes its place. A file with nothing in it holds nothing to keep.
        if (!bytes.trimmed().isEmpty()) {
            const QString copy = movedAside(path);
            if (copy.isEmpty())
                return false;
            m_untoldDamage.append({path, copy});
            bytes.clear();
        }
        content.header = headerOf(root, subkey);
    }

    for (const NamedValue& v : values) {
        if (v.value.kind != RegValue::Kind::Empty)
            content.put(v.value.kind == RegValue::Kind::Text ? textEntry(v.name, v.value.text)
                                                             : dwordEntry(v.name, v.value.number));
    }
    const QByteArray updated = serialize(content);
    // The running connection's backup writes its values every few seconds,
    // most of them unchanged while the line is idle: a file that already holds
    // the values is not replaced and synced again.
    if (updated == bytes)
        return true;
    if (!replaced(path, updated))
        return false;
    m_written = std::make_unique<Written>(Written{path, updated, std::move(content)});
    return true;
}

bool Registry::DeleteRegValue(RegRoot root, const QString& subkey, const QString& name)
{
    const QString path = keyFile(root, subkey);
    if (!canOpenForWrite(path))
        return false;
    auto content = readKey(path, headerOf(root, subkey));
    if (!content)
        return false;
    const qsizetype i = content->indexOf(name);
    if (i < 0)
        return false;
    content->entries.removeAt(i);
    return replaced(path, serialize(*content));
}

QString Registry::movedAside(const QString& path)
{
    const QString stem = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString copy = stem;
    for (int n = 2; QFileInfo(copy).exists() || QFileInfo(copy).isSymLink(); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) != 0)
        return {};
    syncFolder(QFileInfo(path).absolutePath());
    return copy;
}

QList<DamagedKeyFile> Registry::takeUntoldDamage()
{
    return std::exchange(m_untoldDamage, {});
}

bool Registry::replaced(const QString& path, const QByteArray& content)
{
    if (!replaceFile(path, content))
        return false;
    m_writeFailureTold = false;
    return true;
}

void AppRegistry::SaveAppValue(const QString& name, const QString& text)
{
    SaveAppValues({{name, text}});
}

bool AppRegistry::SaveAppValues(const QList<std::pair<QString, QString>>& values)
{
    QList<NamedValue> regValues;
    regValues.reserve(values.size());
    for (const auto& [name, text] : values)
        regValues.append({name, RegValue::fromText(text)});
    const bool written = m_registry.WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, m_key, regValues);
    tellDamage();
    if (written)
        return true;
    // The backup fails again every few seconds while the disk stays full, and
    // its timer runs on while the box is open: set before showing, so a write
    // from inside the box's loop does not stack a second one.
    if (m_registry.writeFailureTold())
        return false;
    m_registry.setWriteFailureTold();
    m_boxes.show(QStringLiteral("Error creating Registry-Key !"), QStringLiteral("ERROR !"),
                 MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);
    return false;
}

void AppRegistry::tellDamage()
{
    for (const DamagedKeyFile& d : m_registry.takeUntoldDamage()) {
        m_boxes.show(QStringLiteral("Die Einstellungsdatei\n%1\nwar beschädigt und konnte nicht gelesen werden.\n"
                                    "Sie wurde unverändert nach\n%2\nverschoben; es gelten die Voreinstellungen.")
                         .arg(QDir::toNativeSeparators(d.file), QDir::toNativeSeparators(d.copy)),
                     QStringLiteral("Einstellungen"), MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok);
    }
}

std::optional<QString> AppRegistry::ReadAppText(const QString& name) const
{
    RegValue value;
    if (!m_registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, m_key, name, value))
        return std::nullopt;
    if (value.kind == RegValue::Kind::Int16 || value.kind == RegValue::Kind::Int32)
        return QString::number(value.number);
    return value.text;
}

RegValue AppRegistry::GetAppValue(const QString& name)
{
    RegValue value;
    if (!m_registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, m_key, name, value))
        m_boxes.show(QStringLiteral("Error reading Registry-Key !"), QStringLiteral("ERROR !"),
                     MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);
    return value;
}
