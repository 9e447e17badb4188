// The contact decipher routine.
#include <QTest>

#include "AppTestSupport.h"
#include "Crypt.h"

class CryptTest : public QObject {
    Q_OBJECT
private slots:
    void decipher_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("multiplier");
        QTest::addColumn<int>("addend");
        QTest::addColumn<QByteArray>("plain");
        // (0x0100 + 0x41) * 0x0101 + 1 = 0x14242: the key's high byte turns to 0x42.
        QTest::newRow("worked by hand") << QByteArray("4142") << 0x0100 << 0x0101 << 1 << QByteArray("@\0", 2);
        // With key 0, multiplier 1 and addend 0, the key after 0xA1 is 0xA1, whose high byte is
        // still 0. Both bytes therefore come out as read, whatever the letter case of the digits.
        QTest::newRow("either letter case") << QByteArray("a1Bc") << 0 << 1 << 0 << QByteArray("\xA1\xBC");
        // A trailing unpaired digit is dropped without an error, so the result matches the "4142"
        // row.
        QTest::newRow("odd digit ignored") << QByteArray("4142F") << 0x0100 << 0x0101 << 1 << QByteArray("@\0", 2);
        QTest::newRow("single digit") << QByteArray("7") << 0x1234 << 3 << 5 << QByteArray();
        QTest::newRow("empty") << QByteArray() << 0x1234 << 3 << 5 << QByteArray();
        // Of 0x7AB12 only 0xAB12 counts, and its high byte gives 0x00 XOR 0xAB = 0xAB.
        QTest::newRow("only the low 16 bits of the key") << QByteArray("00") << 0x7AB12 << 1 << 0 << QByteArray("\xAB");
        // With multiplier 1 and addend 0 the key grows by each enciphered byte.
        QTest::newRow("key advances by the enciphered byte")
            << QByteArray("FF0100") << 0x0100 << 1 << 0 << QByteArray("\xFE\x00\x02", 3);
    }
    void decipher()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, key);
        QFETCH(int, multiplier);
        QFETCH(int, addend);
        QFETCH(QByteArray, plain);
        // The key goes in as an int. The int columns for multiplier and addend are narrowed to
        // uint16_t here to fit the routine's parameters.
        const std::string out = DecipherContact(hex.toStdString(), key, static_cast<uint16_t>(multiplier),
                                                static_cast<uint16_t>(addend));
        // The array is built with an explicit size so that the zero byte in "@\0" takes part in
        // the comparison.
        QCOMPARE(QByteArray(out.data(), static_cast<qsizetype>(out.size())), plain);
    }

    void laterBytesDependOnEveryEarlierOne()
    {
        const std::string a = DecipherContact("00000000", 0xBEEF);
        const std::string b = DecipherContact("01000000", 0xBEEF);
        QCOMPARE(static_cast<uint8_t>(a[0]), uint8_t(0xBE));  // first byte: input XOR the key's high byte
        QCOMPARE(static_cast<uint8_t>(b[0]), uint8_t(0xBF));
        // The inputs differ only in their first enciphered byte. That byte feeds the key, so every
        // later key, and with it every later output byte, differs.
        for (size_t i = 1; i < a.size(); ++i) QVERIFY(a[i] != b[i]);
    }

    void encipherIsTheInverse()
    {
        std::string all;
        // Counting down from 255 to 1 yields each nonzero byte value exactly once.
        for (int c = 255; c > 0; --c) all.push_back(static_cast<char>(c));  // 255 bytes, the routine's limit
        for (const int key : {0, 1, 0xFFFF, 0x5A5A}) {
            const std::string hex = EncipherContact(all, key);
            // Two hex digits per byte gives 255 × 2 = 510, so nothing is added around the bytes.
            QCOMPARE(hex.size(), size_t(510));
            QCOMPARE(DecipherContact(hex, key), all);
        }
    }

    void notHexadecimalFails_data()
    {
        QTest::addColumn<QByteArray>("hex");
        // Any character outside 0-9, a-f and A-F throws EConvertError. A leading blank or sign is
        // neither skipped nor read as part of a number.
        QTest::newRow("letter") << QByteArray("41G2");
        QTest::newRow("blank") << QByteArray(" 1");
        QTest::newRow("sign") << QByteArray("-1");
    }
    void notHexadecimalFails()
    {
        QFETCH(QByteArray, hex);
        QVERIFY_THROWS_EXCEPTION(EConvertError, DecipherContact(hex.toStdString(), 0));
    }

    void storedContactValues()
    {
        QCOMPARE(ContactEmail(), std::string("levkar.lite@example.com"));
        QCOMPARE(ContactHomePage(), std::string("www.example.com/levkarlite"));
    }
};

LEVKAR_APP_TEST(CryptTest);
#include "CryptTest.moc"
