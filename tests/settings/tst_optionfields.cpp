// The Options window's rules without the window: the check on leaving each
// field with its message and rewriting, the typing filter, the spinners.

#include "settings/optionfields.h"

#include <QTest>

// Registers TextSetting with Qt's meta-type system so it can be a QTest data column and be read
// back by QFETCH.
Q_DECLARE_METATYPE(TextSetting)

namespace {

// Messages are compared exactly, so every blank and punctuation mark, including the space before
// "!", must match.
const QString GrundGebMsg = QStringLiteral("Der Grundgebühr darf nicht höher als 100 EUR sein !");
const QString PreisMBMsg = QStringLiteral("Der Preis pro MB muss zwischen 0 und 10 EUR liegen !");
const QString FreiVolMsg = QStringLiteral("Das Freivolumen muss eine Zahl sein !");
const QString BAKIntMsg = QStringLiteral("Der Backup - Intervall muss zwischen 2 und 60 Sekunden liegen !");
const QString ReadIfIntMsg =
    QStringLiteral("Der Interface - Intervall muss zwischen 100 und 60000 Millisekunden liegen !");
const QString AbTagMsg = QStringLiteral("Der Abrechnungstag kann nur vom 1. bis zum 31. des Monats gehen ;-)  !");

} // namespace

class TstOptionFields : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void typingFilter_data();
    void typingFilter();
    void spinners_data();
    void spinners();
};

void TstOptionFields::check_data()
{
    QTest::addColumn<TextSetting>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");    // shown afterwards
    QTest::addColumn<QString>("message"); // empty: accepted

    // Both helpers add one row; ok gives an empty message, meaning accepted, and no gives the
    // expected refusal text.
    const auto ok = [](const char* name, TextSetting f, const char* typed, const char* text) {
        QTest::newRow(name) << f << QString::fromUtf8(typed) << QString::fromUtf8(text) << QString();
    };
    const auto no = [](const char* name, TextSetting f, const char* typed, const char* text,
                       const QString& msg) {
        QTest::newRow(name) << f << QString::fromUtf8(typed) << QString::fromUtf8(text) << msg;
    };
    using T = TextSetting;

    // An empty GrundGeb becomes zero with two decimals, a leading comma gets a 0 in front, and a
    // whole number gets ",00": "12,5" gives "12,50".
    ok("GrundGeb empty", T::GrundGeb, "", "0,00");
    ok("GrundGeb 12,5", T::GrundGeb, "12,5", "12,50");
    ok("GrundGeb ,5", T::GrundGeb, ",5", "0,50");
    ok("GrundGeb 100", T::GrundGeb, "100", "100,00");
    // Anything above 100, a lone comma, letters or a minus sign is refused with the same message,
    // and the text stays as typed.
    no("GrundGeb 100,01", T::GrundGeb, "100,01", "100,01", GrundGebMsg);
    no("GrundGeb 99999", T::GrundGeb, "99999", "99999", GrundGebMsg);
    no("GrundGeb lone comma", T::GrundGeb, ",", ",", GrundGebMsg);
    no("GrundGeb pasted text", T::GrundGeb, "zwölf", "zwölf", GrundGebMsg);
    no("GrundGeb pasted sign", T::GrundGeb, "-5", "-5", GrundGebMsg);

    // PreisMB is written with three decimals, "0,05" giving "0,050"; 10 itself is still accepted.
    ok("PreisMB empty", T::PreisMB, "", "0,000");
    ok("PreisMB 0", T::PreisMB, "0", "0,000");
    ok("PreisMB 0,05", T::PreisMB, "0,05", "0,050");
    ok("PreisMB 10", T::PreisMB, "10", "10,000");
    no("PreisMB 10,01", T::PreisMB, "10,01", "10,01", PreisMBMsg);
    no("PreisMB 99999", T::PreisMB, "99999", "99999", PreisMBMsg);
    no("PreisMB lone comma", T::PreisMB, ",", ",", PreisMBMsg);

    // FreiVol accepts any number and keeps it as typed, leading zeros and a comma included; only
    // an empty field is rewritten, to "0".
    ok("FreiVol empty", T::FreiVol, "", "0");
    ok("FreiVol kept as typed", T::FreiVol, "0500", "0500");
    ok("FreiVol with comma", T::FreiVol, "12,5", "12,5");
    ok("FreiVol 99999", T::FreiVol, "99999", "99999");
    no("FreiVol lone comma", T::FreiVol, ",", ",", FreiVolMsg);
    no("FreiVol pasted text", T::FreiVol, "viel", "viel", FreiVolMsg);

    // Unlike the money fields, an empty interval is refused; BAKInt takes 2 to 60 inclusive, and
    // "1e1" is refused, not read as 10.
    no("BAKInt empty", T::BAKInt, "", "", BAKIntMsg);
    no("BAKInt 1", T::BAKInt, "1", "1", BAKIntMsg);
    ok("BAKInt 2", T::BAKInt, "2", "2");
    ok("BAKInt 60", T::BAKInt, "60", "60");
    no("BAKInt 61", T::BAKInt, "61", "61", BAKIntMsg);
    no("BAKInt pasted", T::BAKInt, "1e1", "1e1", BAKIntMsg);

    // ReadIfInt takes 100 to 60000 inclusive, both ends accepted.
    no("ReadIfInt empty", T::ReadIfInt, "", "", ReadIfIntMsg);
    no("ReadIfInt 99", T::ReadIfInt, "99", "99", ReadIfIntMsg);
    ok("ReadIfInt 100", T::ReadIfInt, "100", "100");
    ok("ReadIfInt 60000", T::ReadIfInt, "60000", "60000");
    no("ReadIfInt 60001", T::ReadIfInt, "60001", "60001", ReadIfIntMsg);
    no("ReadIfInt 99999", T::ReadIfInt, "99999", "99999", ReadIfIntMsg);
    no("ReadIfInt lone comma", T::ReadIfInt, ",", ",", ReadIfIntMsg);

    // Accepted days 1 to 31 get a trailing point, a leading zero is dropped ("05" gives "5."), an
    // existing point is not doubled, and a digit after the point is refused.
    no("AbTag empty", T::AbTag, "", "", AbTagMsg);
    no("AbTag 0", T::AbTag, "0", "0", AbTagMsg);
    ok("AbTag 1", T::AbTag, "1", "1.");
    ok("AbTag 5", T::AbTag, "5", "5.");
    ok("AbTag 5. left again", T::AbTag, "5.", "5.");
    ok("AbTag 31", T::AbTag, "31", "31.");
    ok("AbTag leading zero", T::AbTag, "05", "5.");
    no("AbTag 32", T::AbTag, "32", "32", AbTagMsg);
    no("AbTag 999", T::AbTag, "999", "999", AbTagMsg);
    no("AbTag digit after the point", T::AbTag, "1.2", "1.2", AbTagMsg);
}

void TstOptionFields::check()
{
    QFETCH(TextSetting, field);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, message);

    // check returns the accepted flag, the text to show and the message, and each is compared with
    // the row.
    const OptionFields::Check c = OptionFields::check(field, typed);
    QCOMPARE(c.accepted, message.isEmpty());
    QCOMPARE(c.text, text);
    QCOMPARE(c.message, message);
    // Leaving the field again changes nothing more (no second "." or rounding).
    if (c.accepted)
        QCOMPARE(OptionFields::check(field, c.text).text, c.text);
}

void TstOptionFields::typingFilter_data()
{
    QTest::addColumn<TextSetting>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<bool>("through");
    using T = TextSetting;
    // Each row asks whether the typed character may enter the field that already holds text.
    QTest::newRow("digit") << T::GrundGeb << QStringLiteral("1") << QChar(u'7') << true;
    // FreiVol takes one comma; a second one is blocked.
    QTest::newRow("first comma") << T::FreiVol << QStringLiteral("12") << QChar(u',') << true;
    QTest::newRow("second comma") << T::FreiVol << QStringLiteral("1,2") << QChar(u',') << false;
    QTest::newRow("comma in PreisMB") << T::PreisMB << QStringLiteral("") << QChar(u',') << true;
    // The interval fields take no comma, and AbTag takes no typed point, since the check adds that
    // point itself.
    QTest::newRow("comma in BAKInt") << T::BAKInt << QStringLiteral("1") << QChar(u',') << false;
    QTest::newRow("point in AbTag") << T::AbTag << QStringLiteral("1") << QChar(u'.') << false;
    // Letters, a minus sign and blanks never pass.
    QTest::newRow("letter") << T::ReadIfInt << QStringLiteral("") << QChar(u'a') << false;
    QTest::newRow("minus") << T::GrundGeb << QStringLiteral("") << QChar(u'-') << false;
    QTest::newRow("blank") << T::GrundGeb << QStringLiteral("") << QChar(u' ') << false;
    // Backspace passes so text can be deleted, while another control character is blocked.
    QTest::newRow("backspace") << T::BAKInt << QStringLiteral("12") << QChar(0x08) << true;
    QTest::newRow("other control") << T::BAKInt << QStringLiteral("12") << QChar(0x16) << false;
    // Superscript two is not a decimal digit and is blocked.
    QTest::newRow("superscript two") << T::BAKInt << QStringLiteral("") << QChar(0xB2) << false;
}

void TstOptionFields::typingFilter()
{
    QFETCH(TextSetting, field);
    QFETCH(QString, text);
    QFETCH(QChar, typed);
    QFETCH(bool, through);
    QCOMPARE(OptionFields::letsThrough(field, typed, text), through);
}

void TstOptionFields::spinners_data()
{
    QTest::addColumn<TextSetting>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("result");
    using T = TextSetting;
    // spun moves the value by steps and keeps it inside the field's range; AbTag keeps its
    // trailing point, and "1" spun down stays at 1 but gains the point.
    QTest::newRow("AbTag up") << T::AbTag << QStringLiteral("15.") << 1 << QStringLiteral("16.");
    QTest::newRow("AbTag at maximum") << T::AbTag << QStringLiteral("31.") << 1 << QStringLiteral("31.");
    QTest::newRow("AbTag at minimum") << T::AbTag << QStringLiteral("1") << -1 << QStringLiteral("1.");
    // ReadIfInt moves in steps of 100, and 59950 plus 100 stops at 60000.
    QTest::newRow("ReadIfInt up") << T::ReadIfInt << QStringLiteral("500") << 1 << QStringLiteral("600");
    QTest::newRow("ReadIfInt at maximum") << T::ReadIfInt << QStringLiteral("60000") << 1 << QStringLiteral("60000");
    QTest::newRow("ReadIfInt near maximum") << T::ReadIfInt << QStringLiteral("59950") << 1 << QStringLiteral("60000");
    QTest::newRow("ReadIfInt at minimum") << T::ReadIfInt << QStringLiteral("100") << -1 << QStringLiteral("100");
    QTest::newRow("BAKInt at maximum") << T::BAKInt << QStringLiteral("60") << 1 << QStringLiteral("60");
    QTest::newRow("BAKInt at minimum") << T::BAKInt << QStringLiteral("2") << -1 << QStringLiteral("2");
    // A value above the range ends at the maximum even when spun down, 99 giving 60, and an empty
    // BAKInt spun up gives the minimum, 2.
    QTest::newRow("BAKInt out of range") << T::BAKInt << QStringLiteral("99") << -1 << QStringLiteral("60");
    QTest::newRow("BAKInt empty") << T::BAKInt << QStringLiteral("") << 1 << QStringLiteral("2");
}

void TstOptionFields::spinners()
{
    QFETCH(TextSetting, field);
    QFETCH(QString, text);
    QFETCH(int, steps);
    QFETCH(QString, result);
    QCOMPARE(OptionFields::spun(field, text, steps), result);
}

QTEST_GUILESS_MAIN(TstOptionFields)
#include "tst_optionfields.moc"
