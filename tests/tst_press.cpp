// The press shared by the three front-ends, with boxes that close only after the press has
// returned, as the page's do: nothing may follow a box before it is closed.
#include "expected_qt.h"
#include "press.h"

#include <QTest>

#include <utility>

namespace {

using namespace expected::qt;

// Records what the press asks for; its boxes stay open until the test closes them.
struct RecordingPresenter {
    QString typed;
    QStringList calls;
    form1::WhenClosed closeBox;

    std::u16string text(std::string_view field)
    {
        calls << "read " + q(field);
        return typed.toStdU16String();
    }
    void showBox(std::u16string_view message, form1::WhenClosed whenClosed)
    {
        calls << "box " + q(message);
        closeBox = std::move(whenClosed);
    }
    void write(std::string_view field, std::u16string_view verdict)
    {
        calls << "write " + q(field) + " " + q(verdict);
    }
    void announce(std::string_view field, std::u16string_view verdict)
    {
        calls << "announce " + q(field) + " " + q(verdict);
    }
};

} // namespace

class TestPress : public QObject {
    Q_OBJECT

private slots:
    void boxesOneAtATimeThenTheVerdict_data();
    void boxesOneAtATimeThenTheVerdict();
};

void TestPress::boxesOneAtATimeThenTheVerdict_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("verdict"); // null: the result field keeps its text

    for (const expected::CheckCase &shown : expected::checkCases) {
        const expected::Row &row = expected::row(shown.parameter);
        QTest::newRow(QByteArray(shown.name.data(), qsizetype(shown.name.size())).constData())
            << QByteArray(row.button.data(), qsizetype(row.button.size())) << q(row.input)
            << q(row.result) << q(shown.input) << boxesOf(shown) << verdictOf(shown);
    }
}

void TestPress::boxesOneAtATimeThenTheVerdict()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, input);
    QFETCH(QString, result);
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    QFETCH(QString, verdict);

    const form1::ParameterRow *row = form1::rowOfButton(button.toStdString());
    QVERIFY(row);
    RecordingPresenter presenter{typed, {}, {}};
    form1::press(*row, presenter);

    QStringList expected{"read " + input};
    for (const QString &box : std::as_const(boxes)) {
        expected << "box " + box;
        QCOMPARE(presenter.calls, expected);
        QVERIFY(presenter.closeBox);
        std::exchange(presenter.closeBox, nullptr)();
    }
    if (!verdict.isNull())
        expected << "write " + result + " " + verdict << "announce " + result + " " + verdict;
    QCOMPARE(presenter.calls, expected);
    QVERIFY(!presenter.closeBox);
}

QTEST_APPLESS_MAIN(TestPress)
#include "tst_press.moc"
