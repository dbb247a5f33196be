/*
 * Feeds texts to the strict and lenient number readers and to the whole check of a parameter, and
 * compares the answers with fixed rows, a regular expression and the shared table of cases. A text
 * starts as a QString, reaches the checks as a borrowed UTF-16 view, and the outcome is turned
 * back into Qt strings so that a failing comparison can print it. The tests share no state and can
 * run in any order.
 */
#include "check.h"
#include "expected_qt.h"
#include "numbers.h"
#include "parameter_names.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

using checks::Parameter;

// Lets a Parameter be stored in a test data column and fetched again; the macro has to stand
// outside every namespace.
Q_DECLARE_METATYPE(Parameter)

namespace {

using namespace expected::qt;

// Searches the name table from the front. An unknown name aborts the run in qFatal, so nothing is
// returned after the loop.
Parameter parameterOf(std::string_view name)
{
    for (const expected::ParameterName &entry : expected::parameterNames) {
        if (entry.name == name)
            return entry.parameter;
    }
    qFatal("no parameter %.*s", int(name.size()), name.data());
}

// Borrows the string's own buffer without copying, so the QString must outlive the view and stay
// unchanged meanwhile.
std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

// No verdict becomes a null string, the same convention the expected side uses.
QString verdictOf(const checks::Outcome &outcome)
{
    return outcome.verdict ? QString::fromStdU16String(*outcome.verdict) : QString();
}

QStringList messagesOf(const checks::Outcome &outcome)
{
    QStringList messages;
    for (const std::u16string &message : outcome.messages)
        messages << QString::fromStdU16String(message);
    return messages;
}

} // namespace

class TestChecks : public QObject {
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void readingsAgreeWithTheGrammar();
    void outcomes_data();
    void outcomes();
    void missingValueExactlyForTheEmptyText();
};

void TestChecks::readings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("strict"); // only when isNumber
    QTest::addColumn<double>("lenient");

    QTest::newRow("empty") << "" << false << 0.0 << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0 << 0.0;
    QTest::newRow("single blank") << " " << false << 0.0 << 0.0;
    QTest::newRow("lone minus") << "-" << false << 0.0 << 0.0;
    QTest::newRow("lone separator") << "." << false << 0.0 << 0.0;
    QTest::newRow("exponent is not read") << "1e2" << false << 0.0 << 1.0;
    QTest::newRow("leading blank") << " 5" << false << 0.0 << 0.0;
    QTest::newRow("trailing blank") << "5 " << false << 0.0 << 5.0;
    QTest::newRow("trailing letter") << "5a" << false << 0.0 << 5.0;
    // The lenient 0 here is the digit before the x, where reading stops, not the answer for a text
    // without a number.
    QTest::newRow("hex prefix") << "0x1A" << false << 0.0 << 0.0;
    QTest::newRow("two separators") << "5.5.5" << false << 0.0 << 5.5;
    QTest::newRow("non-ASCII digit") << QStringLiteral("٥") << false << 0.0 << 0.0;
    QTest::newRow("four digits") << "9999" << true << 9999.0 << 9999.0;
    QTest::newRow("leading zero") << "05" << true << 5.0 << 5.0;
    QTest::newRow("negative") << "-5" << true << -5.0 << -5.0;
    QTest::newRow("plus sign") << "+5" << true << 5.0 << 5.0;
    QTest::newRow("negative zero") << "-0" << true << 0.0 << 0.0;
    QTest::newRow("point") << "2.5" << true << 2.5 << 2.5;
    QTest::newRow("comma") << "5,5" << true << 5.5 << 5.5;
    QTest::newRow("trailing separator") << "5." << true << 5.0 << 5.0;
    QTest::newRow("no whole digits") << ".5" << true << 0.5 << 0.5;
    QTest::newRow("rounds like a double") << "0.1" << true << 0.1 << 0.1;
    // 400 nines exceed the largest double, about 1.8e308, yet the text still counts as a number
    // and reads as infinity.
    QTest::newRow("too large for a double")
        << QString(400, u'9') << true << std::numeric_limits<double>::infinity()
        << std::numeric_limits<double>::infinity();
    // The value, 1e-401, lies below the smallest positive double and rounds to zero, but it is
    // still a number.
    QTest::newRow("too small for a double")
        << "0." + QString(400, u'0') + "1" << true << 0.0 << 0.0;
}

void TestChecks::readings()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, strict);
    QFETCH(double, lenient);

    const std::optional<double> strictValue = checks::readStrictly(view(text));
    QCOMPARE(strictValue.has_value(), isNumber);
    // A failed QCOMPARE leaves the function, so here isNumber also means that the optional holds a
    // value.
    if (isNumber)
        QCOMPARE(*strictValue, strict);
    QCOMPARE(checks::readLeniently(view(text)), lenient);
}

// Every text of up to four characters over an alphabet that mixes digits, both separators,
// signs, a letter and a blank, read back against the grammar written as a regular expression.
void TestChecks::readingsAgreeWithTheGrammar()
{
    // Anchored at the start only, so the match is the longest numeric prefix: "5.5.5" gives "5.5",
    // "5." matches whole, and "." alone does not match.
    const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)"));
    const QString alphabet = QStringLiteral("059.,-+a ");
    const auto valueOf = [](QString matched) { return matched.replace(u',', u'.').toDouble(); };

    QList<QString> texts{QString()};
    // Each pass extends the texts of the previous length by every character of the alphabet. The
    // end is taken before appending, since the list grows inside the loop: the first pass turns
    // the empty text into 9 texts at indexes 1 to 9, the second extends just those into 81.
    for (qsizetype start = 0, length = 0; length < 4; ++length) {
        const qsizetype end = texts.size();
        for (qsizetype i = start; i < end; ++i)
            for (QChar c : alphabet)
                texts << texts[i] + c;
        start = end;
    }
    QCOMPARE(texts.size(), 1 + 9 + 81 + 729 + 6561);

    for (const QString &text : std::as_const(texts)) {
        const QRegularExpressionMatch match = number.match(text);
        const QString prefix = match.hasMatch() ? match.captured(0) : QString();
        const double expectedLenient = prefix.isEmpty() ? 0.0 : valueOf(prefix);
        QVERIFY2(checks::readLeniently(view(text)) == expectedLenient, qPrintable(text));

        const std::optional<double> strict = checks::readStrictly(view(text));
        // A failed match also leaves an empty prefix, which would equal the empty text, hence the
        // first condition. For "5a" the prefix is "5": lenient gives 5, strict nothing.
        const bool wholeIsNumber = !text.isEmpty() && prefix == text;
        QVERIFY2(strict.has_value() == wholeIsNumber, qPrintable(text));
        if (strict)
            QVERIFY2(*strict == expectedLenient, qPrintable(text));
    }
}

// Every case of the table of checks: the boxes, in their order, and the verdict or none.
void TestChecks::outcomes_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("verdict"); // null: the result field keeps its text

    for (const expected::CheckCase &shown : expected::checkCases) {
        // The QByteArray copies the name and ends it with a null, which a string_view does not
        // promise and newRow needs.
        QTest::newRow(QByteArray(shown.name.data(), qsizetype(shown.name.size())))
            << parameterOf(shown.parameter) << q(shown.input) << boxesOf(shown)
            << expected::qt::verdictOf(shown);
    }
}

void TestChecks::outcomes()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    QFETCH(QString, verdict);

    const checks::Outcome outcome = checks::check(parameter, view(text));
    QCOMPARE(messagesOf(outcome), messages);
    // QString treats null and empty as equal, so the comparison of the texts alone could not tell
    // a missing verdict from an empty one.
    QCOMPARE(outcome.verdict.has_value(), !verdict.isNull());
    QCOMPARE(verdictOf(outcome), verdict);
}

// The box of a missing value and the empty field's verdict belong to the empty field alone; no
// other text, however odd, produces either of them or more than one box per test.
void TestChecks::missingValueExactlyForTheEmptyText()
{
    const QStringList texts{"",
                            " ",
                            "-",
                            ".",
                            "0",
                            "a",
                            "ab",
                            "-0.5",
                            "+,",
                            "1e9",
                            "9999",
                            "0000",
                            QString(1000, u'0'),
                            QString(1000, u'x')};
    for (Parameter parameter : {Parameter::Oxygen, Parameter::Nitrates, Parameter::Ph}) {
        for (const QString &text : texts) {
            const checks::Outcome outcome = checks::check(parameter, view(text));
            const QStringList messages = messagesOf(outcome);
            QVERIFY2(messages.size() <= 4, qPrintable(text));
            // Compares two truths, so it fails both when the empty text lacks the box and when
            // another text shows it.
            QCOMPARE(messages.contains(missing), text.isEmpty());
            // An outcome without a verdict gives a null string, which differs from the empty
            // field's verdict and so counts as not having it.
            QCOMPARE(verdictOf(outcome) == emptyField, text.isEmpty());
        }
    }
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestChecks)
#include "tst_checks.moc"
