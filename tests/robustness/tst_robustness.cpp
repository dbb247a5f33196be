// The window under abuse: far too long pastes, a thousand checks in a row, and edits aimed at
// the read-only result fields.

#include "expected_qt.h"
#include "form1.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <memory>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORELAN_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORELAN_UNDER_SANITIZER 1
#endif
#endif

namespace {

// None of these tests should open a box. One that did would wait for a click that never
// comes, so it is closed at once and remembered, and the test fails.
class BoxGuard : public QObject {
public:
    BoxGuard()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            const auto *box = qobject_cast<QMessageBox *>(modal);
            seen << (box ? box->text() : modal->windowTitle());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer.start(20);
    }

    QStringList seen;

private:
    QTimer timer;
};

// The pages of memory the process has in RAM, in bytes.
qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 totalPages = 0;
    qint64 residentPages = -1;
    statm >> totalPages >> residentPages;
    return residentPages < 0 ? -1 : residentPages * sysconf(_SC_PAGESIZE);
}

// A text of 100 000 characters, far more than any field holds, all of them digits, so that a
// field which took it whole would take it as a number.
QString longText()
{
    return QStringLiteral("1234567890").repeated(10'000);
}

} // namespace

class TestRobustness : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void longPasteIsCut_data();
    void longPasteIsCut();
    void repeatedChecksKeepMemoryFlat();
    void resultFieldsIgnoreTypingAndPasting_data();
    void resultFieldsIgnoreTypingAndPasting();

private:
    template <typename T> T *child(const QString &name)
    {
        auto *widget = form->findChild<T *>(name);
        if (!widget)
            qFatal("the window has no %s", qPrintable(name));
        return widget;
    }
    // Gives the field the focus and pastes the clipboard into it with Ctrl+V.
    void pasteInto(QLineEdit *field, const QString &text);

    std::unique_ptr<Form1> form;
    std::unique_ptr<BoxGuard> guard;
};

void TestRobustness::init()
{
    QGuiApplication::clipboard()->clear();
    form = std::make_unique<Form1>();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    guard = std::make_unique<BoxGuard>();
}

void TestRobustness::cleanup()
{
    const QStringList boxes = guard->seen;
    guard.reset();
    form.reset();
    QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("%1 box(es) shown, the first: %2")
                                             .arg(boxes.size())
                                             .arg(boxes.value(0))));
}

void TestRobustness::pasteInto(QLineEdit *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
}

void TestRobustness::longPasteIsCut_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("kept");

    const auto row = [](const char *name, const char *field, const char *kept) {
        QTest::newRow(name) << QString::fromLatin1(field) << QString::fromLatin1(kept);
    };
    row("oxygen", "Text1", "1234");
    row("nitrates", "Text2", "1234");
    row("pH", "Text3", "12");
}

void TestRobustness::longPasteIsCut()
{
    QFETCH(QString, field);
    QFETCH(QString, kept);

    auto *input = child<QLineEdit>(field);
    pasteInto(input, longText());
    QCOMPARE(input->text(), kept);
    // A second paste finds the field full and leaves it as it is.
    pasteInto(input, longText());
    QCOMPARE(input->text(), kept);
}

void TestRobustness::repeatedChecksKeepMemoryFlat()
{
    constexpr int warmUpClicks = 100;
    constexpr int clicks = 1000;
    constexpr qint64 allowedGrowth = 1024 * 1024;

    auto *input = child<QLineEdit>("Text1");
    auto *button = child<QPushButton>("Command1");
    auto *result = child<QLineEdit>("Text4");
    input->setFocus();
    const expected::CheckCase &withinTheNorm = expected::checkCase("oxygen within the norm");
    QTest::keyClicks(input, expected::qt::inputOf(withinTheNorm));
    // Each check is followed by a full repaint of the window, as a user would see it.
    const auto clickAndPaint = [this, button] {
        QTest::mouseClick(button, Qt::LeftButton);
        form->repaint();
        QCoreApplication::processEvents();
    };

    for (int i = 0; i < warmUpClicks; ++i)
        clickAndPaint();
    const QString verdict = result->text();
    QCOMPARE(verdict, expected::qt::verdictOf(withinTheNorm));
    const qint64 before = residentBytes();
    QVERIFY(before > 0);

    for (int i = 0; i < clicks; ++i)
        clickAndPaint();
    const qint64 after = residentBytes();

    QCOMPARE(result->text(), verdict);
    QCOMPARE(input->text(), expected::qt::inputOf(withinTheNorm));
    qInfo("resident memory: %lld KiB before, %lld KiB after %d checks", before / 1024, after / 1024,
          clicks);
#ifdef VORELAN_UNDER_SANITIZER
    // AddressSanitizer keeps freed memory from reuse for a while, and ThreadSanitizer shadows
    // all memory, so there the resident size grows with every allocation; the clicks have
    // still run under their eyes.
    QSKIP("resident memory says nothing under a sanitizer");
#endif
    QVERIFY2(
        after - before < allowedGrowth,
        qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg((after - before) / 1024)));
}

void TestRobustness::resultFieldsIgnoreTypingAndPasting_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    // The row's controls, and what its result field shows after the case's check; with no
    // case, no check runs and the field is still empty.
    const auto row = [](const char *name, std::string_view parameter,
                        std::string_view caseName = {}) {
        const expected::Row &controls = expected::row(parameter);
        using namespace expected::qt;
        QString value;
        QString shown;
        if (!caseName.empty()) {
            const expected::CheckCase &checked = expected::checkCase(caseName);
            if (checked.parameter != parameter)
                qFatal("%s: the case is of another row", name);
            value = inputOf(checked);
            shown = verdictOf(checked);
        }
        QTest::newRow(name) << q(controls.input) << q(controls.button) << value
                            << q(controls.result) << shown;
    };
    row("oxygen, empty", "oxygen");
    row("oxygen, with a verdict", "oxygen", "oxygen within the norm");
    row("nitrates, empty", "nitrates");
    row("nitrates, with a verdict", "nitrates", "nitrates above the norm");
    row("pH, empty", "pH");
    row("pH, with a verdict", "pH", "pH within the norm");
}

void TestRobustness::resultFieldsIgnoreTypingAndPasting()
{
    QFETCH(QString, input);
    QFETCH(QString, button);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    if (!value.isEmpty()) {
        QTest::keyClicks(child<QLineEdit>(input), value);
        child<QPushButton>(button)->click();
    }
    auto *result = child<QLineEdit>(field);
    QCOMPARE(result->text(), shown);

    result->setFocus();
    QCOMPARE(QApplication::focusWidget(), result);
    QTest::keyClicks(result, "5,5 abc");
    QCOMPARE(result->text(), shown);
    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(result, "9");
    QTest::keyClick(result, Qt::Key_Backspace);
    QTest::keyClick(result, Qt::Key_Delete);
    QTest::keyClick(result, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(result->text(), shown);
    pasteInto(result, longText());
    QCOMPARE(result->text(), shown);
    QTest::keyClick(result, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(result->text(), shown);
}

QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
