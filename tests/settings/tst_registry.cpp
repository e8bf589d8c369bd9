/*
 * Exercises Registry, which keeps each registry key as a .reg text file under a folder, and
 * AppRegistry, which wraps it and reports failures through MessageBoxes. Every slot gets a fresh
 * TestEnv and Registry from init() and drops them in cleanup(), so no state carries between slots.
 * The slots plant or cut key files with writeAll, call the Registry methods and then compare
 * return values, RegValue fields and the exact file bytes. Covered are path mapping and refusal,
 * parsing of each value format, writes that replace the file as a whole, damaged files moved
 * aside, and message boxes that are shown only once.
 */
#include "common/paths.h"
#include "support/keyfiles.h"
#include "support/mounts.h"
#include "settings/registry.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <utility>

// Lets RegValue::Kind serve as a QTest data column and be read back with QFETCH in read().
Q_DECLARE_METATYPE(RegValue::Kind)

namespace {

// Most slots work on this root only.
constexpr auto HKLM = RegRoot::HKEY_LOCAL_MACHINE;


// Plants raw bytes as a key file where the Registry may never have created one. A failed QVERIFY
// here returns only from this helper; the failure is still recorded for the running slot.
void writeAll(const QString& path, const QByteArray& bytes)
{
    // The key's folders may not exist yet, for example before any CreateRegKey call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Truncate makes shorter content replace a longer file completely, as in the second round of
    // damagedFile, which writes over a longer sound file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Records the texts; `whileOpen` runs once from inside the next box, as a
// timer does while a real box waits for its answer.
class NestingBoxes final : public MessageBoxes
{
public:
    // The text is recorded before the nested call runs, so the outer box comes first in `texts`.
    // std::exchange clears `whileOpen` before calling it, so a box raised by the nested call does
    // not run it again. Every box is answered with Ok.
    Answer show(const QString& text, const QString&, Icon, Buttons, bool) override
    {
        texts << text;
        if (auto nested = std::exchange(whileOpen, {}))
            nested();
        return Answer::Ok;
    }
    QStringList texts;
    std::function<void()> whileOpen;
};

} // namespace

class TstRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Built from the environment that m_env sets up, so it must be created after m_env and
    // released before it.
    std::unique_ptr<Registry> m_reg;

    // The file that backs the program key on HKEY_LOCAL_MACHINE; most slots read or plant this one
    // file.
    QString keyPath() const { return m_reg->keyFile(HKLM, programKey()); }

private slots:
    // TestEnv comes first because the registry folder is derived from the environment;
    // keyFileFollowsTheKeyPath expects it under m_env->configHome().
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_reg = std::make_unique<Registry>(AppPaths::fromEnvironment().registryFolder());
    }
    void cleanup()
    {
        // Reverse of init: the Registry goes before the environment its folder lives in.
        m_reg.reset();
        m_env.reset();
    }

    void keyFileFollowsTheKeyPath()
    {
        // Each backslash-separated component becomes a lower-case folder, and the last one becomes
        // the file name plus .reg. For example "A\\B" on HKEY_CURRENT_USER maps to
        // <folder>/HKEY_CURRENT_USER/a/b.reg.
        QCOMPARE(
            keyPath(),
            m_env->configHome() +
                QStringLiteral("/pegelwart/registry/HKEY_LOCAL_MACHINE/software/larimoor/pegelwart.reg"));
        QCOMPARE(m_reg->keyFile(RegRoot::HKEY_CURRENT_USER, QStringLiteral("A\\B")),
                 m_reg->folder() + QStringLiteral("/HKEY_CURRENT_USER/a/b.reg"));
    }

    // Each row is a subkey that is empty, holds "." or "..", an empty component, or a forward
    // slash that the file system would treat as a separator.
    void pathsLeavingTheHiveAreRefused_data()
    {
        QTest::addColumn<QString>("subkey");
        QTest::newRow("empty") << "";
        QTest::newRow("parent") << "..";
        QTest::newRow("parent inside") << "Software\\..\\..\\..\\escape";
        QTest::newRow("current folder") << "Software\\.\\x";
        QTest::newRow("empty component") << "Software\\\\x";
        QTest::newRow("leading backslash") << "\\Software";
        QTest::newRow("trailing backslash") << "Software\\";
        QTest::newRow("slash") << "Software/../../escape";
    }
    void pathsLeavingTheHiveAreRefused()
    {
        QFETCH(QString, subkey);
        // keyFile signals refusal with an empty path, and every operation on the same subkey must
        // then fail too.
        QVERIFY(m_reg->keyFile(HKLM, subkey).isEmpty());
        QVERIFY(!m_reg->CreateRegKey(HKLM, subkey, QString()));
        QVERIFY(!m_reg->RegKeyExists(HKLM, subkey));
        QVERIFY(!m_reg->WriteRegValue(HKLM, subkey, QStringLiteral("x"),
                                      RegValue::fromText(QStringLiteral("y"))));
        // Nothing at all was created, inside the hive or beside it.
        QCOMPARE(QDir(m_env->configHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // CreateRegKey returns true only when it made the file just now.
    void createRegKeyOnlyForANewKey()
    {
        QVERIFY(!m_reg->RegKeyExists(HKLM, programKey()));
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        // A freshly created key holds only the header and no values.
        QCOMPARE(readAll(keyPath()), kKeyHead);
        // Key lookup ignores case, because the components are lower-cased on the way to the file.
        QVERIFY(m_reg->RegKeyExists(HKLM, QStringLiteral("SOFTWARE\\LARIMOOR\\PEGELWART")));
        // An existing key is usable but was not created now.
        QVERIFY(!m_reg->CreateRegKey(HKLM, programKey(), QString()));
        // A different spelling reaches the same file, so it is not new either, and the file is
        // left unchanged.
        QVERIFY(!m_reg->CreateRegKey(HKLM, QStringLiteral("SOFTWARE\\Larimoor\\Pegelwart"), QString()));
        QCOMPARE(readAll(keyPath()), kKeyHead);
        // Its folders are no keys of their own; a key on another root is another key.
        QVERIFY(!m_reg->RegKeyExists(HKLM, QStringLiteral("Software\\Larimoor")));
        QVERIFY(!m_reg->RegKeyExists(RegRoot::HKEY_CURRENT_USER, programKey()));
    }

    // Reading a key whose file holds `lines` under the program key's header.
    void read_data()
    {
        // `ok` is the expected return of ReadRegValue; `kind`, `text` and `number` are the
        // RegValue fields expected afterwards, starting from a default RegValue.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<RegValue::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // Rows that do not fill the value expect the default kind, which is Empty.
        const auto Keep = RegValue::Kind::Empty; // the value passed in stays as it was
        const auto Text = RegValue::Kind::Text;
        const auto Int = RegValue::Kind::Int32;
        // The key exists but has no value of that name, so the read fails.
        QTest::newRow("missing value") << QByteArray("\"A\"=\"1\"\n") << "B" << false << Keep << "" << 0;
        QTest::newRow("text") << QByteArray("\"A\"=\"12,50\"\n") << "A" << true << Text << "12,50" << 0;
        QTest::newRow("empty text") << QByteArray("\"A\"=\"\"\n") << "A" << true << Text << "" << 0;
        QTest::newRow("name in other case")
            << QByteArray("\"GrundGeb\"=\"1\"\n") << "GRUNDGEB" << true << Text << "1" << 0;
        // dword digits are hexadecimal: 0000000a gives 10.
        QTest::newRow("dword") << QByteArray("\"A\"=dword:0000000a\n") << "A" << true << Int << "" << 10;
        // The 32 bits are taken as signed, so ffffffff gives -1.
        QTest::newRow("dword is signed")
            << QByteArray("\"A\"=dword:ffffffff\n") << "A" << true << Int << "" << -1;
        // hex(4) bytes are little-endian: 0x0a + 0x01 * 256 = 266.
        QTest::newRow("dword as hex(4)")
            << QByteArray("\"A\"=hex(4):0a,01,00,00\n") << "A" << true << Int << "" << 266;
        // hex(1) bytes are UTF-8 text followed by a terminating zero, which is not part of the
        // text.
        QTest::newRow("hex(1) with its zero")
            << QByteArray("\"A\"=hex(1):61,62,63,00\n") << "A" << true << Text << "abc" << 0;
        // The last byte is dropped as the terminator without checking that it is zero, so 61,62,63
        // keeps only the first two characters.
        QTest::newRow("hex(1) without zero loses a character")
            << QByteArray("\"A\"=hex(1):61,62,63\n") << "A" << true << Text << "ab" << 0;
        // Dropping the last byte leaves an incomplete multibyte sequence, which contributes
        // nothing, so only "5" remains.
        QTest::newRow("hex(1) euro without zero loses the euro")
            << QByteArray("\"A\"=hex(1):35,e2,82,ac\n") << "A" << true << Text << "5" << 0;
        // A single byte is taken as the terminator, and an empty list has nothing to drop; both
        // give empty text.
        QTest::newRow("hex(1) size 1") << QByteArray("\"A\"=hex(1):61\n") << "A" << true << Text << "" << 0;
        QTest::newRow("hex(1) size 0") << QByteArray("\"A\"=hex(1):\n") << "A" << true << Text << "" << 0;
        // These three kinds are recognised, so the read returns true, but the RegValue is left as
        // it was.
        QTest::newRow("binary left unread")
            << QByteArray("\"A\"=hex:01,02\n") << "A" << true << Keep << "" << 0;
        QTest::newRow("qword left unread")
            << QByteArray("\"A\"=hex(b):01,00,00,00,00,00,00,00\n") << "A" << true << Keep << "" << 0;
        QTest::newRow("expand text left unread")
            << QByteArray("\"A\"=hex(2):25,00,00,00\n") << "A" << true << Keep << "" << 0;
        // A backslash at the end of a hex line continues the list on the next line after its
        // leading blanks.
        QTest::newRow("wrapped hex line")
            << QByteArray("\"A\"=hex(1):61,62,\\\n  63,00\n") << "A" << true << Text << "abc" << 0;
        QTest::newRow("escapes in name and text") << QByteArray("\"a\\\"b\\\\\"=\"C:\\\\x \\\"y\\\"\"\n")
                                                  << "a\"b\\" << true << Text << "C:\\x \"y\"" << 0;
        // A CR before the LF is not part of the value.
        QTest::newRow("CRLF lines") << QByteArray("\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n") << "B" << true << Text
                                    << "2" << 0;
        // "@" names the default value, which is asked for with an empty name.
        QTest::newRow("default value") << QByteArray("@=\"d\"\n") << "" << true << Text << "d" << 0;
        // A line whose first non-blank character is ";" is a comment, even when it looks like a
        // value; a trailing backslash on a comment does not pull the "B" line into it.
        QTest::newRow("comments and blank lines")
            << QByteArray("; exported by hand\n\n\"A\"=\"1\"\n  ;\"A\"=\"2\"\n\n;\\\n\"B\"=\"3\"\n") << "B" << true
            << Text << "3" << 0;
        // Names that differ only in case are the same value, and the later line decides it.
        QTest::newRow("later line wins")
            << QByteArray("\"A\"=\"1\"\n\"a\"=\"2\"\n") << "A" << true << Text << "2" << 0;
    }
    void read()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(RegValue::Kind, kind);
        QFETCH(QString, text);
        QFETCH(int, number);
        // The key file is always the program key's header followed by the row's lines.
        writeAll(keyPath(), kKeyHead + lines);
        RegValue value;
        QCOMPARE(m_reg->ReadRegValue(HKLM, programKey(), name, value), ok);
        QCOMPARE(value.kind, kind);
        QCOMPARE(value.text, text);
        QCOMPARE(value.number, number);

        // A value read fills the RegValue; any other outcome leaves it alone.
        RegValue prefilled = RegValue::fromText(QStringLiteral("before"));
        // Only the rows that expect Empty are checked here: a missing value or an unread type must
        // leave the prefilled text in place.
        m_reg->ReadRegValue(HKLM, programKey(), name, prefilled);
        if (kind == RegValue::Kind::Empty)
            QCOMPARE(prefilled.text, QStringLiteral("before"));
    }

    // No file for the key at all: reads, writes and deletes fail, and none of them creates the
    // key.
    void missingKey()
    {
        RegValue value = RegValue::fromText(QStringLiteral("before"));
        QVERIFY(!m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("A"), value));
        QCOMPARE(value.text, QStringLiteral("before"));
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                      RegValue::fromText(QStringLiteral("1"))));
        // Even a write that would store nothing fails when the key is missing.
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"), RegValue()));
        QVERIFY(!m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("A")));
        QVERIFY(!QFileInfo::exists(keyPath()));
    }

    void writeAndDelete()
    {
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("GrundGeb"),
                                     RegValue::fromText(QStringLiteral("12,50"))));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("Count"), RegValue::fromInt32(10)));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("Neg"),
                                     RegValue{RegValue::Kind::Int16, -2, {}}));
        QVERIFY(
            m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("Leer"), RegValue::fromText(QString())));
        // A second spelling replaces the value and keeps the first spelling.
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("GRUNDGEB"),
                                     RegValue::fromText(QStringLiteral("3,00"))));
        // Values stay in the order they were first written; replacing "GrundGeb" keeps its place
        // and its first spelling, and an empty text is written as "".
        const QByteArray expected = kKeyHead + "\"GrundGeb\"=\"3,00\"\n"
                                            "\"Count\"=dword:0000000a\n"
                                            "\"Neg\"=dword:fffffffe\n"
                                            "\"Leer\"=\"\"\n";
        QCOMPARE(readAll(keyPath()), expected);

        // An empty RegValue stores nothing but the key opened.
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("Nichts"), RegValue()));
        QCOMPARE(readAll(keyPath()), expected);

        // Delete matches names in any case; a second delete finds nothing and returns false.
        QVERIFY(m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("count")));
        QVERIFY(!m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("Count")));
        RegValue value;
        QVERIFY(!m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("Count"), value));
        // Deleting a value leaves the other lines in their order.
        QCOMPARE(readAll(keyPath()),
                 kKeyHead + "\"GrundGeb\"=\"3,00\"\n\"Neg\"=dword:fffffffe\n\"Leer\"=\"\"\n");
    }

    // Binary and qword lines that the store does not read survive a rewrite byte for byte, and the
    // new value is appended after them.
    void valuesOfOtherTypesAreKept()
    {
        const QByteArray others = "\"Bin\"=hex:01,ff\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n";
        writeAll(keyPath(), kKeyHead + others);
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        QCOMPARE(readAll(keyPath()), kKeyHead + others + "\"A\"=\"1\"\n");
    }

    void everyChangeReplacesTheFile()
    {
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        struct ::stat before;
        // The inode is compared before and after the write, to tell a replaced file from one
        // rewritten in place.
        QVERIFY(::stat(QFile::encodeName(keyPath()).constData(), &before) == 0);
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        struct ::stat after;
        QVERIFY(::stat(QFile::encodeName(keyPath()).constData(), &after) == 0);
        // A new file renamed over the old one, never the old one rewritten in place.
        QVERIFY(before.st_ino != after.st_ino);
        // Only the key file is left in its folder, so no temporary file remains.
        QCOMPARE(QDir(QFileInfo(keyPath()).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("pegelwart.reg")});

        // Writing the value the key already holds changes nothing, so nothing is replaced.
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        struct ::stat same;
        QVERIFY(::stat(QFile::encodeName(keyPath()).constData(), &same) == 0);
        // The write still reports success although it changed nothing.
        QCOMPARE(same.st_ino, after.st_ino);
    }

    // What the store last wrote is kept only to spare parsing it again: a file
    // changed by anyone else since, even in place to the same size, is read as it is.
    void changesOfOthersBetweenWritesAreKept()
    {
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        QByteArray bytes = readAll(keyPath());
        // An edit in place that keeps the size, "1" becomes "7", made behind the store's back.
        bytes.replace("\"A\"=\"1\"", "\"A\"=\"7\"");
        writeAll(keyPath(), bytes);
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("B"),
                                     RegValue::fromText(QStringLiteral("2"))));
        // The next write starts from the edited file, not from the store's own last copy.
        QCOMPARE(readAll(keyPath()), kKeyHead + "\"A\"=\"7\"\n\"B\"=\"2\"\n");
    }

    // The new file takes the old one's rights; a key reached through a symbolic
    // link stays a link to the replaced file.
    void replacementKeepsModeAndLink()
    {
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        const QByteArray key = QFile::encodeName(keyPath());
        // A mode that differs from the one a new file would get, so keeping it can be seen.
        QVERIFY(::chmod(key.constData(), 0640) == 0);
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        struct ::stat st;
        QVERIFY(::stat(key.constData(), &st) == 0);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));

        // The real file moves out of the registry folder into the test root, and a symbolic link
        // takes its place.
        const QByteArray real = QFile::encodeName(m_env->root()) + "/elsewhere.reg";
        QVERIFY(::rename(key.constData(), real.constData()) == 0);
        QVERIFY(::symlink(real.constData(), key.constData()) == 0);
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("B"),
                                     RegValue::fromText(QStringLiteral("2"))));
        // The link itself is not replaced; the file it points to receives the new value and keeps
        // its mode.
        QVERIFY(QFileInfo(keyPath()).isSymLink());
        QVERIFY(readAll(QFile::decodeName(real)).contains("\"B\"=\"2\""));
        QVERIFY(::stat(real.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        // No file matching "*.tmp-*" remains beside the real file after the write through the
        // link.
        QCOMPARE(QDir(m_env->root()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files), QStringList());
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Each row gives a text and the exact line that holds it in the key file.
        QTest::addColumn<QByteArray>("line"); // the value's line in the file
        QTest::newRow("quotes") << "sagt \"ja\"" << QByteArray("\"V\"=\"sagt \\\"ja\\\"\"");
        QTest::newRow("backslashes") << "C:\\Pfad\\" << QByteArray("\"V\"=\"C:\\\\Pfad\\\\\"");
        QTest::newRow("umlauts") << "Grundgebühr äöüß"
                                 << QByteArray(
                                        "\"V\"=\"Grundgeb\xc3\xbchr \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\"");
        QTest::newRow("euro") << "12,50 €" << QByteArray("\"V\"=\"12,50 \xe2\x82\xac\"");
        QTest::newRow("blanks kept") << "  a  " << QByteArray("\"V\"=\"  a  \"");
        // A tab stays literal inside the quotes.
        QTest::newRow("tab") << "a\tb" << QByteArray("\"V\"=\"a\tb\"");
        // A text with a line break, a CR or a zero cannot go into a quoted line; it is written as
        // hex(1) UTF-8 bytes with a terminating zero.
        QTest::newRow("line break as hex(1)") << "a\nb" << QByteArray("\"V\"=hex(1):61,0a,62,00");
        QTest::newRow("CR LF as hex(1)") << "a\r\n" << QByteArray("\"V\"=hex(1):61,0d,0a,00");
        QTest::newRow("inner zero as hex(1)")
            << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QByteArray("\"V\"=hex(1):61,00,62,00");
        // A text holding a line break that could look like a new key header is also written as
        // hex(1), so the file still holds one key.
        QTest::newRow("bracket line")
            << "]\n[HKEY_USERS\\x]"
            << QByteArray("\"V\"=hex(1):5d,0a,5b,48,4b,45,59,5f,55,53,45,52,53,5c,78,5d,00");
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("V"), RegValue::fromText(text)));
        // A second value written after V shows that V's line ends where it should and swallows
        // nothing that follows.
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("After"),
                                     RegValue::fromText(QStringLiteral("x"))));
        QCOMPARE(readAll(keyPath()), kKeyHead + line + "\n\"After\"=\"x\"\n");
        RegValue value;
        QVERIFY(m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("V"), value));
        QCOMPARE(value.kind, RegValue::Kind::Text);
        QCOMPARE(value.text, text);
        QVERIFY(m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("After"), value));
        QCOMPARE(value.text, QStringLiteral("x"));
    }

    void nameWithLineBreakIsRefused()
    {
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        // A line break in a name cannot be written, so the write fails and the file is left as it
        // was.
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("a\nb"),
                                      RegValue::fromText(QStringLiteral("1"))));
        QCOMPARE(readAll(keyPath()), kKeyHead);
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A sound two-value file; the first rows cut it at different points.
        const QByteArray sound = kKeyHead + "\"GrundGeb\"=\"12,50\"\n\"FreiVol\"=\"1000\"\n";
        QTest::newRow("cut inside a value") << sound.left(sound.size() - 8);
        QTest::newRow("cut inside the header") << sound.left(60);
        QTest::newRow("cut inside the first line") << sound.left(20);
        QTest::newRow("empty file") << QByteArray();
        // The explicit size keeps the bytes after the embedded zero.
        QTest::newRow("garbage bytes") << QByteArray("\x00\xff\xfe\x13\x88\xc3\x28\x01\n\"GrundGeb\"", 20);
        QTest::newRow("invalid UTF-8 in a text") << kKeyHead + "\"GrundGeb\"=\"12\xff\"\n";
        QTest::newRow("foreign text file") << QByteArray("[General]\nGrundGeb=12,50\nFreiVol=1000\n");
        QTest::newRow("header of another key")
            << QByteArray("Windows Registry Editor Version "
                          "5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"GrundGeb\"=\"1\"\n");
        QTest::newRow("second key in the file") << sound + "[HKEY_USERS\\x]\n";
        QTest::newRow("unknown escape") << kKeyHead + "\"GrundGeb\"=\"a\\nb\"\n";
        QTest::newRow("bad dword") << kKeyHead + "\"GrundGeb\"=\"1\"\n\"X\"=dword:12zz\n";
        // The explicit size keeps the zero bytes of the two-byte-per-character text.
        QTest::newRow("UTF-16 export") << QByteArray("\xff\xfeW\0i\0n\0", 8);
    }
    void damagedFile()
    {
        QFETCH(QByteArray, content);
        writeAll(keyPath(), content);
        // A file that cannot be read still counts as an existing key, so CreateRegKey does not
        // report it as new.
        QVERIFY(m_reg->RegKeyExists(HKLM, programKey()));
        QVERIFY(!m_reg->CreateRegKey(HKLM, programKey(), QString()));
        RegValue value = RegValue::fromText(QStringLiteral("before"));
        // The read fails and leaves the prefilled value alone.
        QVERIFY(!m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("GrundGeb"), value));
        QCOMPARE(value.text, QStringLiteral("before"));
        QVERIFY(!m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("GrundGeb")));
        // A write of an empty RegValue succeeds but touches nothing, so the damaged bytes stay
        // exactly as they were.
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("GrundGeb"), RegValue()));
        QCOMPARE(readAll(keyPath()), content);

        // None of these calls moved the file, so no damage is waiting to be reported.
        QVERIFY(m_reg->takeUntoldDamage().isEmpty());

        // The first real write keeps what it cannot read beside the key, once,
        // and a second damaged file of the same day does not replace the first copy.
        for (int round = 1; round <= 2; ++round) {
            // The second round plants the same damaged content again.
            if (round == 2)
                writeAll(keyPath(), content);
            QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("PreisMB"),
                                         RegValue::fromText(QStringLiteral("0,050"))));
            // The damaged content is dropped: the new file holds the header and the new value
            // only.
            QCOMPARE(readAll(keyPath()), kKeyHead + "\"PreisMB\"=\"0,050\"\n");
            QVERIFY(m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("PreisMB"), value));
            QCOMPARE(value.text, QStringLiteral("0,050"));
            // takeUntoldDamage hands over the moves not yet reported and forgets them, as the
            // empty check after the loop shows.
            const QList<DamagedKeyFile> moved = m_reg->takeUntoldDamage();
            // An empty file holds nothing to keep, so it is rewritten without a copy.
            if (content.trimmed().isEmpty()) {
                QVERIFY(moved.isEmpty());
                continue;
            }
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved[0].file, keyPath());
            // The copy is named after the key file plus ".damaged-" and the date in ISO form; a
            // second copy on the same day gets "-2" appended.
            const QString copy = keyPath() + QStringLiteral(".damaged-") +
                                 QDate::currentDate().toString(Qt::ISODate) +
                                 (round == 2 ? QStringLiteral("-2") : QString());
            QCOMPARE(moved[0].copy, copy);
            QCOMPARE(readAll(copy), content);
        }
        QVERIFY(m_reg->takeUntoldDamage().isEmpty());
    }

    // The program's own writes tell the user once which file was moved aside and where it is now.
    void damagedKeyIsToldOnce()
    {
        // The "AbTag" line cannot be parsed, which makes the whole file damaged.
        const QByteArray damaged = kKeyHead + "\"GrundGeb\"=\"12,50\"\n\"AbTag\"=15.\n";
        writeAll(keyPath(), damaged);
        ScriptedMessageBoxes boxes;
        AppRegistry app(*m_reg, boxes);
        // Reading the damaged key fails, and this read alone moves nothing aside.
        QVERIFY(!app.ReadAppText(QStringLiteral("GrundGeb")));
        app.SaveAppValue(QStringLiteral("GrundGeb"), QStringLiteral("0,00"));
        // A second write after the file has already been moved, so one box is shown for both
        // writes.
        app.SaveAppValues({{QStringLiteral("FreiVol"), QStringLiteral("0")}});
        QCOMPARE(boxes.shown.size(), 1);
        const QString copy = keyPath() + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
        QVERIFY(boxes.shown[0].text.contains(keyPath()));
        QVERIFY(boxes.shown[0].text.contains(copy));
        // The report is a warning, unlike the Critical boxes shown for failed calls.
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
        QCOMPARE(readAll(copy), damaged);
        // After the move the key is sound, and the values written later can be read back.
        QCOMPARE(app.ReadAppText(QStringLiteral("FreiVol")), std::optional<QString>(QStringLiteral("0")));
    }

    // Wherever a crash might have cut the file, a read gives the whole value
    // or fails, and the next write leaves a sound file.
    void everyCutOfAFile()
    {
        // Holds a multibyte text, a wrapped binary line and a dword, so cuts fall inside each of
        // these forms.
        const QByteArray sound =
            kKeyHead + "\"GrundGeb\"=\"12,50 \xe2\x82\xac\"\n\"Bin\"=hex:01,02,\\\n  03\n\"N\"=dword:0000000a\n";
        // Every prefix is tried, from the empty file to the whole one.
        for (qsizetype n = 0; n <= sound.size(); ++n) {
            writeAll(keyPath(), sound.left(n));
            RegValue value;
            // When the read succeeds, the text must be complete; a cut such as "12,50" without its
            // last character must fail instead.
            if (m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("GrundGeb"), value))
                QCOMPARE(value.text, QStringLiteral("12,50 €"));
            // Reset so a value left over from the first read cannot satisfy the second check.
            value = {};
            if (m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("N"), value))
                QCOMPARE(value.number, 10);
            // Whatever the cut left, the write succeeds and the value reads back, so the file ends
            // up sound.
            QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("X"), RegValue::fromInt32(1)));
            QVERIFY(m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("X"), value));
            QCOMPARE(value.number, 1);
        }
    }

    void fileWhereTheKeysFolderMustBe()
    {
        // A plain file stands where the "software" folder of the key path must go.
        writeAll(m_reg->folder() + QStringLiteral("/HKEY_LOCAL_MACHINE/software"), "not a folder");
        // The key cannot be created through it, is not reported as existing, and cannot be
        // written.
        QVERIFY(!m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(!m_reg->RegKeyExists(HKLM, programKey()));
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                      RegValue::fromText(QStringLiteral("1"))));
    }

    void readOnlyMount()
    {
        // A bind mount needs root.
        if (!TestEnv::isRoot())
            QSKIP("a bind mount needs root");
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        const QByteArray before = readAll(keyPath());
        // Remounts the registry folder read-only; skips when mounting is not permitted here.
        ScopedMount ro = ScopedMount::readOnlyBind(m_reg->folder());
        if (!ro.ok())
            QSKIP("mounting is not permitted here");

        // Reading still works; every change is refused as missing rights are.
        QVERIFY(m_reg->RegKeyExists(HKLM, programKey()));
        RegValue value;
        QVERIFY(m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("A"), value));
        QCOMPARE(value.text, QStringLiteral("1"));
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                      RegValue::fromText(QStringLiteral("2"))));
        // Even the value the key already holds: the right to write is missing.
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                      RegValue::fromText(QStringLiteral("1"))));
        // Unlike on a damaged key, the empty-value write fails too: the check for the right to
        // write comes first.
        QVERIFY(!m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"), RegValue()));
        QVERIFY(!m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("A")));
        // A new key cannot be created under the read-only folder either.
        QVERIFY(!m_reg->CreateRegKey(HKLM, QStringLiteral("Software\\Neu"), QString()));
        QCOMPARE(readAll(keyPath()), before);
    }

    // File modes stop an ordinary user; root is let through them, so the test
    // drops to one.
    void fileModes_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("writable");
        // Without read permission the key does not even count as existing.
        QTest::newRow("key may not be read") << 0000 << 0777 << false << false << false;
        QTest::newRow("key read-only") << 0444 << 0777 << true << true << false;
        // The file itself is writable, yet every change fails, because replacing the file needs to
        // write in its folder.
        QTest::newRow("folder read-only") << 0666 << 0555 << true << true << false;
        QTest::newRow("all writable") << 0666 << 0777 << true << true << true;
    }
    void fileModes()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, exists);
        QFETCH(bool, readable);
        QFETCH(bool, writable);
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("A"),
                                     RegValue::fromText(QStringLiteral("1"))));
        const QString folder = QFileInfo(keyPath()).absolutePath();
        // Every folder on the way must let the ordinary user through.
        for (QString d = folder; d.startsWith(m_env->root()); d = QFileInfo(d).absolutePath())
            QVERIFY(::chmod(QFile::encodeName(d).constData(), 0777) == 0);
        // The file's mode is set while its folder is still fully open.
        QVERIFY(::chmod(QFile::encodeName(keyPath()).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

        // The results are gathered inside the block and compared only after the folder's mode is
        // restored, so a failing comparison cannot return while the ordinary user is still in
        // effect or leave the folder read-only.
        bool gotExists = false, gotRead = false, gotWrite = false, gotDelete = false, gotEmptyWrite = false;
        {
            AsOrdinaryUser user;
            QVERIFY(user.ok());
            RegValue value;
            gotExists = m_reg->RegKeyExists(HKLM, programKey());
            gotRead = m_reg->ReadRegValue(HKLM, programKey(), QStringLiteral("A"), value);
            // An empty-value write is expected to fail like a real write whenever the key is not
            // writable.
            gotEmptyWrite = m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("B"), RegValue());
            gotWrite = m_reg->WriteRegValue(HKLM, programKey(), QStringLiteral("B"),
                                            RegValue::fromText(QStringLiteral("2")));
            gotDelete = m_reg->DeleteRegValue(HKLM, programKey(), QStringLiteral("A"));
        }
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QCOMPARE(gotExists, exists);
        QCOMPARE(gotRead, readable);
        QCOMPARE(gotEmptyWrite, writable);
        QCOMPARE(gotWrite, writable);
        QCOMPARE(gotDelete, writable);
    }

    void appValues()
    {
        ScriptedMessageBoxes boxes;
        AppRegistry app(*m_reg, boxes);

        // No key yet: every call tells the user.
        app.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("1024"));
        QCOMPARE(app.GetAppValue(QStringLiteral("lastVolRX")).kind, RegValue::Kind::Empty);
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Error creating Registry-Key !"));
        QCOMPARE(boxes.shown[1].text, QStringLiteral("Error reading Registry-Key !"));
        for (const auto& b : boxes.shown) {
            QCOMPARE(b.caption, QStringLiteral("ERROR !"));
            QCOMPARE(b.icon, MessageBoxes::Icon::Critical);
            QCOMPARE(b.buttons, MessageBoxes::Buttons::Ok);
        }
        boxes.clear();

        // Created in another spelling, it is still the key that AppRegistry uses.
        QVERIFY(m_reg->CreateRegKey(HKLM, QStringLiteral("SOFTWARE\\Larimoor\\Pegelwart"), QString()));
        app.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("1024"));
        // The value name is looked up in any case.
        const RegValue v = app.GetAppValue(QStringLiteral("LASTVOLRX"));
        QCOMPARE(v.kind, RegValue::Kind::Text);
        QCOMPARE(v.text, QStringLiteral("1024"));
        QVERIFY(boxes.shown.isEmpty());

        // A missing value is reported as a read failure as well, and nothing else is shown.
        QCOMPARE(app.GetAppValue(QStringLiteral("firstTime")).kind, RegValue::Kind::Empty);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Error reading Registry-Key !")});
    }

    // A write that keeps failing (the backup every few seconds, the settings of
    // another AppRegistry on the same store, a write from inside the open box)
    // is told once; once a write has reached the disk, the next failure is
    // told again.
    void failingWriteIsToldOnce()
    {
        // Its one-shot `whileOpen` stands in for code that runs while a box waits for its answer.
        NestingBoxes boxes;
        AppRegistry settings(*m_reg, boxes);
        AppRegistry recovery(*m_reg, boxes);
        const QString told = QStringLiteral("Error creating Registry-Key !");

        // No key: every write fails.
        boxes.whileOpen = [&] { recovery.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("1")); };
        // SaveAppValues reports the failure to its caller even when no box is shown.
        QVERIFY(!recovery.SaveAppValues({{QStringLiteral("lastVolRX"), QStringLiteral("1")},
                                         {QStringLiteral("lastVolTX"), QStringLiteral("2")}}));
        // Seven further failing saves all stay silent.
        for (int backup = 0; backup < 7; ++backup)
            recovery.SaveAppValue(QStringLiteral("lastVolRX"), QString::number(backup));
        // A save through the other AppRegistry on the same Registry is silent too, so the
        // told-once state is shared between them.
        settings.SaveAppValue(QStringLiteral("AdapChoice"), QStringLiteral("2"));
        QCOMPARE(boxes.texts, QStringList{told});

        // Reads still tell each failure.
        settings.GetAppValue(QStringLiteral("AdapChoice"));
        QCOMPARE(boxes.texts.size(), 2);

        // A write that reaches the disk ends the failure.
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));
        // The successful write ends the failure; removing the key file makes the next writes fail
        // again.
        QVERIFY(recovery.SaveAppValues({{QStringLiteral("lastVolRX"), QStringLiteral("1")}}));
        QVERIFY(QFile::remove(keyPath()));
        settings.SaveAppValue(QStringLiteral("AdapChoice"), QStringLiteral("2"));
        // The settings save before this one was told again; this one stays silent.
        recovery.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("3"));
        QCOMPARE(boxes.texts, (QStringList{told, QStringLiteral("Error reading Registry-Key !"), told}));
    }
};

// Runs the slots without a GUI application, since every box goes through scripted MessageBoxes.
QTEST_GUILESS_MAIN(TstRegistry)
#include "tst_registry.moc"
