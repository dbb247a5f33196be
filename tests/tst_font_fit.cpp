#include "expected_texts.h"
#include "font_fit.h"

#include <QTest>

namespace {

// A font in which one text has the row's width and every other text none, measured in a
// window at a whole density. The rooms are written out by hand from the window's layout.
struct Measures {
    QString text;
    int textWidthOfIt;
    int lineHeightOfIt;
    int density;
    int textWidth(std::u16string_view candidate) const
    {
        return QString::fromStdU16String(std::u16string(candidate)) == text ? textWidthOfIt : 0;
    }
    int lineHeight() const { return lineHeightOfIt; }
    form1::Size size(const form1::Control &control) const
    {
        return {control.place.width * density, control.place.height * density};
    }
    int scaled(int pixels) const { return pixels * density; }
    // The room a result field says it has; any other field is asked for by mistake.
    int fieldTextRoom(const form1::Control &field) const
    {
        const bool result = field.name == "Text4" || field.name == "Text5" || field.name == "Text6";
        return result ? 100 * density : -1;
    }
};

const QString fr1Caption = QStringLiteral("Введите содержание   кислорода (%) ");
const QString button = QStringLiteral("Соответствие");

} // namespace

class TestFontFit : public QObject {
    Q_OBJECT

private slots:
    void fits_data();
    void fits();
};

void TestFontFit::fits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("density");
    QTest::addColumn<bool>("fieldSaysItsRoom");
    QTest::addColumn<bool>("fits");

    // A frame keeps 16 pixels beside its caption, a button 8, a field 8 beside its text.
    QTest::newRow("fr1's caption in 257 - 16") << fr1Caption << 241 << 0 << 1 << false << true;
    QTest::newRow("fr1's caption a pixel wider") << fr1Caption << 242 << 0 << 1 << false << false;
    QTest::newRow("fr1's caption at 2x") << fr1Caption << 482 << 0 << 2 << false << true;
    QTest::newRow("fr1's caption at 2x, wider") << fr1Caption << 483 << 0 << 2 << false << false;
    QTest::newRow("Frame1's caption, wider")
        << QStringLiteral("Введите содержание нитратов (ppm)") << 242 << 0 << 1 << true << false;
    QTest::newRow("Frame2's caption, wider")
        << QStringLiteral("Введите значение pH") << 242 << 0 << 1 << false << false;
    QTest::newRow("a button's caption in 137 - 8") << button << 129 << 0 << 1 << false << true;
    QTest::newRow("a button's caption, wider") << button << 130 << 0 << 1 << true << false;
    QTest::newRow("a verdict in 153 - 8") << expected::fails << 145 << 0 << 1 << false << true;
    QTest::newRow("a verdict, wider") << expected::fails << 146 << 0 << 1 << false << false;
    QTest::newRow("the nitrates' verdict, wider")
        << expected::nitratesMeets << 146 << 0 << 1 << false << false;
    QTest::newRow("the verdict «meets», wider")
        << expected::meets << 146 << 0 << 1 << false << false;
    QTest::newRow("the verdict of an empty field, at 2x, wider")
        << expected::emptyField << 291 << 0 << 2 << false << false;
    QTest::newRow("a verdict in the room the field says")
        << expected::fails << 100 << 0 << 1 << true << true;
    QTest::newRow("a verdict wider than the field says")
        << expected::emptyField << 101 << 0 << 1 << true << false;
    QTest::newRow("a verdict at 2x wider than the field says")
        << expected::meets << 201 << 0 << 2 << true << false;
    QTest::newRow("a line in 25 - 8") << QString() << 0 << 17 << 1 << false << true;
    QTest::newRow("a line a pixel higher") << QString() << 0 << 18 << 1 << true << false;
    QTest::newRow("a line at 2x") << QString() << 0 << 34 << 2 << true << true;
    QTest::newRow("a line at 2x, higher") << QString() << 0 << 35 << 2 << false << false;
    // The title has a font of its own; accessible names and the boxes' texts are not in the
    // window's controls.
    QTest::newRow("the title") << QStringLiteral("Ворелан качества воды") << 1000 << 0 << 1 << false
                               << true;
    QTest::newRow("a button's accessible name")
        << QStringLiteral("Соответствие: проверить кислород (%)") << 1000 << 0 << 1 << false
        << true;
    QTest::newRow("an error message") << expected::invalid << 1000 << 0 << 1 << true << true;
}

void TestFontFit::fits()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, lineHeight);
    QFETCH(int, density);
    QFETCH(bool, fieldSaysItsRoom);
    QFETCH(bool, fits);

    const Measures measures{text, width, lineHeight, density};
    if (fieldSaysItsRoom)
        QCOMPARE(form1::fitsEveryText<form1::VerdictRoom::FieldSays>(measures), fits);
    else
        QCOMPARE(form1::fitsEveryText<form1::VerdictRoom::WidthLessMargin>(measures), fits);
}

QTEST_APPLESS_MAIN(TestFontFit)
#include "tst_font_fit.moc"
