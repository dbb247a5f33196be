#include "expected_qt.h"
#include "font_fit.h"

#include <QTest>

namespace {

// A font in which one text has the row's width and every other text none, measured in a
// window at a whole density. The rooms are the expected window's.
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

using namespace expected::qt;

// A control's caption or name as the user must see it.
QString captionOf(std::string_view name)
{
    return q(expected::control(name).caption);
}

QString accessibleNameOf(std::string_view name)
{
    return q(expected::control(name).accessibleName);
}

const QString fr1Caption = captionOf("fr1");
const QString button = captionOf("Command1");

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

    // A frame keeps 16 pixels beside its caption, a button 8, a field 8 beside its text and
    // above and below it; the widths and heights are the expected window's.
    const auto room = [](std::string_view name, int margin, int density, int more = 0) {
        return expected::control(name).place.width * density - margin * density + more;
    };
    const int lineRoom = expected::control("Text1").place.height - 8;
    QTest::newRow("fr1's caption in its width less 16")
        << fr1Caption << room("fr1", 16, 1) << 0 << 1 << false << true;
    QTest::newRow("fr1's caption a pixel wider")
        << fr1Caption << room("fr1", 16, 1, 1) << 0 << 1 << false << false;
    QTest::newRow("fr1's caption at 2x")
        << fr1Caption << room("fr1", 16, 2) << 0 << 2 << false << true;
    QTest::newRow("fr1's caption at 2x, wider")
        << fr1Caption << room("fr1", 16, 2, 1) << 0 << 2 << false << false;
    QTest::newRow("Frame1's caption, wider")
        << captionOf("Frame1") << room("Frame1", 16, 1, 1) << 0 << 1 << true << false;
    QTest::newRow("Frame2's caption, wider")
        << captionOf("Frame2") << room("Frame2", 16, 1, 1) << 0 << 1 << false << false;
    QTest::newRow("a button's caption in its width less 8")
        << button << room("Command1", 8, 1) << 0 << 1 << false << true;
    QTest::newRow("a button's caption, wider")
        << button << room("Command1", 8, 1, 1) << 0 << 1 << true << false;
    QTest::newRow("a verdict in the field's width less 8")
        << fails << room("Text4", 8, 1) << 0 << 1 << false << true;
    QTest::newRow("a verdict, wider")
        << fails << room("Text4", 8, 1, 1) << 0 << 1 << false << false;
    QTest::newRow("the nitrates' verdict, wider")
        << nitratesMeets << room("Text5", 8, 1, 1) << 0 << 1 << false << false;
    QTest::newRow("the verdict «meets», wider")
        << meets << room("Text6", 8, 1, 1) << 0 << 1 << false << false;
    QTest::newRow("the verdict of an empty field, at 2x, wider")
        << emptyField << room("Text4", 8, 2, 1) << 0 << 2 << false << false;
    QTest::newRow("a verdict in the room the field says") << fails << 100 << 0 << 1 << true << true;
    QTest::newRow("a verdict wider than the field says")
        << emptyField << 101 << 0 << 1 << true << false;
    QTest::newRow("a verdict at 2x wider than the field says")
        << meets << 201 << 0 << 2 << true << false;
    QTest::newRow("a line in the field's height less 8")
        << QString() << 0 << lineRoom << 1 << false << true;
    QTest::newRow("a line a pixel higher") << QString() << 0 << lineRoom + 1 << 1 << true << false;
    QTest::newRow("a line at 2x") << QString() << 0 << 2 * lineRoom << 2 << true << true;
    QTest::newRow("a line at 2x, higher")
        << QString() << 0 << 2 * lineRoom + 1 << 2 << false << false;
    // The title has a font of its own; accessible names and the boxes' texts are not in the
    // window's controls.
    QTest::newRow("the title") << captionOf("Label1") << 1000 << 0 << 1 << false << true;
    QTest::newRow("a button's accessible name")
        << accessibleNameOf("Command1") << 1000 << 0 << 1 << false << true;
    QTest::newRow("an error message") << invalid << 1000 << 0 << 1 << true << true;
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
