// The crossing between Qt strings and windows-1250 text, and the input
// widgets that let in only what the code page can hold.
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include "AnsiInput.h"
#include "AnsiText.h"
#include "AppTestSupport.h"

class AnsiTextTest : public QObject {
    Q_OBJECT
private slots:
    // Each of the 256 bytes maps to exactly one QChar and comes back, so the conversion is
    // lossless both ways.
    void everyByteRoundTrips()
    {
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        const QString text = AnsiText::ToQString(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.at(0x8A), QChar(0x0160));  // Š
        QCOMPARE(text.at(0xF5), QChar(0x0151));  // ő
        QCOMPARE(text.at(0xA0), QChar(0x00A0));  // no-break space
        // Undefined code-page bytes become the character with the same number instead of being
        // lost.
        QCOMPARE(text.at(0x81), QChar(0x0081));  // undefined in the code page: kept as its number
        std::string back;
        QVERIFY(AnsiText::FromQString(text, back));
        QCOMPARE(back, all);
    }

    // Each row holds text with at least one character windows-1250 lacks, one of them outside the
    // BMP and so a surrogate pair in QString.
    void charactersOutsideTheCodePageAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("o with stroke") << QStringLiteral("søren@example.dk");
        QTest::newRow("CJK") << QStringLiteral("中文");
        QTest::newRow("outside the BMP") << QStringLiteral("a\U0001F600b");
    }
    void charactersOutsideTheCodePageAreRefused()
    {
        QFETCH(QString, text);
        // The preset text shows that a failed conversion empties the output instead of leaving the
        // old contents.
        std::string ansi = "unchanged";
        QVERIFY(!AnsiText::FromQString(text, ansi));
        QVERIFY(ansi.empty());
        QVERIFY(!AnsiText::Representable(text));
        // ForMessage does not refuse; it puts '?' where a character cannot be held, so the text
        // can still be shown.
        QVERIFY(AnsiText::ForMessage(text).find('?') != std::string::npos);
    }

    void editRefusesTypedAndPastedCharacters()
    {
        TAnsiEdit edit;
        QSignalSpy rejected(&edit, &QLineEdit::inputRejected);
        // The CJK character is refused while ő and x get in, and the refusal raises inputRejected
        // once.
        TypeText(&edit, QStringLiteral("ő中x"));
        QCOMPARE(edit.text(), QStringLiteral("őx"));
        // Text returns the windows-1250 bytes, which Cp builds from a UTF-8 literal.
        QCOMPARE(edit.Text(), Cp("őx"));
        QCOMPARE(rejected.count(), 1);
        QApplication::clipboard()->setText(QStringLiteral("ø"));
        // A paste that cannot be held leaves the text as it was and raises inputRejected again.
        edit.paste();
        QCOMPARE(edit.text(), QStringLiteral("őx"));
        QCOMPARE(rejected.count(), 2);
    }

    void memoRefusesTypedAndPastedCharacters()
    {
        TAnsiMemo memo;
        memo.show();
        QSignalSpy rejected(&memo, &TAnsiMemo::inputRejected);
        TypeText(&memo, QStringLiteral("á中"));
        // Return makes a line break, which Text reports as CR LF.
        QTest::keyClick(&memo, Qt::Key_Return);
        TypeText(&memo, QStringLiteral("b"));
        QCOMPARE(memo.Text(), Cp("á\r\nb"));
        QCOMPARE(rejected.count(), 1);
        QApplication::clipboard()->setText(QStringLiteral("x中y"));
        // The paste is refused whole: neither x nor y gets in around the bad character.
        memo.paste();
        QCOMPARE(memo.Text(), Cp("á\r\nb"));
        QCOMPARE(rejected.count(), 2);
        QApplication::clipboard()->setText(QStringLiteral("\u00A0ű"));
        memo.paste();
        // U+00A0 stays a single 0xA0 byte rather than turning into a plain space.
        QCOMPARE(memo.Text(), Cp("á\r\nb\u00A0ű"));  // the no-break space stays one
    }

    void passwordShowsHashes()
    {
        TAnsiEdit edit;
        edit.SetPasswordChar(QLatin1Char('#'));
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
        // The widget's style reports '#' as the password character for this edit.
        QCOMPARE(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit), int('#'));
        TypeText(&edit, QStringLiteral("titok"));
        QCOMPARE(edit.Text(), std::string("titok"));
        // The real text is kept while the display shows one '#' per character.
        QCOMPARE(edit.displayText(), QStringLiteral("#####"));
    }
};

// Registers the class under its name, so the runner can run it alone.
LEVKAR_APP_TEST(AnsiTextTest);
#include "AnsiTextTest.moc"
