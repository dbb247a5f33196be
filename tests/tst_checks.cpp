#include "check.h"
#include "expected_texts.h"
#include "numbers.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

using checks::Parameter;

Q_DECLARE_METATYPE(Parameter)

namespace {

using namespace expected;
const QString noVerdict; // null: the result field keeps its text

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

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

QStringList invalidTimes(int count)
{
    return QStringList(count, invalid);
}

} // namespace

class TestChecks : public QObject {
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void readingsAgreeWithTheGrammar();
    void verdict_data();
    void verdict();
    void screening_data();
    void screening();
    void wholeCheck_data();
    void wholeCheck();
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
    QTest::newRow("too large for a double")
        << QString(400, u'9') << true << std::numeric_limits<double>::infinity()
        << std::numeric_limits<double>::infinity();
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
    if (isNumber)
        QCOMPARE(*strictValue, strict);
    QCOMPARE(checks::readLeniently(view(text)), lenient);
}

// Every text of up to four characters over an alphabet that mixes digits, both separators,
// signs, a letter and a blank, read back against the grammar written as a regular expression.
void TestChecks::readingsAgreeWithTheGrammar()
{
    const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)"));
    const QString alphabet = QStringLiteral("059.,-+a ");
    const auto valueOf = [](QString matched) { return matched.replace(u',', u'.').toDouble(); };

    QList<QString> texts{QString()};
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
        const bool wholeIsNumber = !text.isEmpty() && prefix == text;
        QVERIFY2(strict.has_value() == wholeIsNumber, qPrintable(text));
        if (strict)
            QVERIFY2(*strict == expectedLenient, qPrintable(text));
    }
}

void TestChecks::verdict_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("verdict");

    const auto row = [](const char *name, Parameter parameter, const char *text,
                        const QString &verdict) {
        QTest::newRow(name) << parameter << QString::fromUtf8(text) << verdict;
    };
    row("oxygen 50, lowest norm", Parameter::Oxygen, "50", meets);
    row("oxygen 110, highest norm", Parameter::Oxygen, "110", meets);
    row("oxygen 49", Parameter::Oxygen, "49", fails);
    row("oxygen 0", Parameter::Oxygen, "0", fails);
    row("oxygen 5", Parameter::Oxygen, "5", fails);
    row("oxygen -5, no lower limit", Parameter::Oxygen, "-5", fails);
    row("oxygen 49.99 below the norm", Parameter::Oxygen, "49.99", fails);
    row("oxygen 111 above every range", Parameter::Oxygen, "111", noVerdict);
    row("oxygen 150", Parameter::Oxygen, "150", noVerdict);
    row("oxygen 110,5 just above", Parameter::Oxygen, "110,5", noVerdict);
    row("nitrates 0", Parameter::Nitrates, "0", nitratesMeets);
    row("nitrates 5", Parameter::Nitrates, "5", nitratesMeets);
    row("nitrates 5.5 just above the norm", Parameter::Nitrates, "5.5", fails);
    row("nitrates 6", Parameter::Nitrates, "6", fails);
    row("nitrates 40", Parameter::Nitrates, "40", fails);
    row("nitrates 41", Parameter::Nitrates, "41", noVerdict);
    row("nitrates -1", Parameter::Nitrates, "-1", noVerdict);
    row("nitrates -0 counts as 0", Parameter::Nitrates, "-0", nitratesMeets);
    row("pH 6", Parameter::Ph, "6", meets);
    row("pH 7", Parameter::Ph, "7", meets);
    row("pH 8", Parameter::Ph, "8", meets);
    row("pH 0", Parameter::Ph, "0", fails);
    row("pH 5", Parameter::Ph, "5", fails);
    row("pH 9", Parameter::Ph, "9", fails);
    row("pH 12", Parameter::Ph, "12", fails);
    row("pH 13", Parameter::Ph, "13", noVerdict);
    row("pH -1", Parameter::Ph, "-1", noVerdict);
    row("pH 07 with a leading zero", Parameter::Ph, "07", meets);
    for (Parameter parameter : {Parameter::Oxygen, Parameter::Nitrates, Parameter::Ph}) {
        const QByteArray name = QByteArray::number(int(parameter));
        QTest::newRow("empty, parameter " + name) << parameter << QString() << emptyField;
        QTest::newRow("letters, parameter " + name) << parameter << "abc" << noVerdict;
        QTest::newRow("single blank, parameter " + name) << parameter << " " << noVerdict;
        QTest::newRow("lone minus, parameter " + name) << parameter << "-" << noVerdict;
    }
}

void TestChecks::verdict()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, text);
    QFETCH(QString, verdict);

    const checks::Outcome outcome = checks::check(parameter, view(text));
    QCOMPARE(outcome.verdict.has_value(), !verdict.isNull());
    QCOMPARE(verdictOf(outcome), verdict);
}

void TestChecks::screening_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");

    const auto row = [](const char *name, Parameter parameter, const char *text,
                        const QStringList &messages) {
        QTest::newRow(name) << parameter << QString::fromUtf8(text) << messages;
    };
    row("oxygen 110 within bound", Parameter::Oxygen, "110", {});
    row("oxygen 111 bound", Parameter::Oxygen, "111", invalidTimes(1));
    row("oxygen 05 rule 1", Parameter::Oxygen, "05", invalidTimes(1));
    row("oxygen -5 rule 1", Parameter::Oxygen, "-5", invalidTimes(1));
    row("oxygen ab rule 1", Parameter::Oxygen, "ab", invalidTimes(1));
    row("oxygen a single non-digit passes", Parameter::Oxygen, "a", {});
    row("oxygen 5a rule 1", Parameter::Oxygen, "5a", invalidTimes(1));
    row("oxygen abc rules 1 and 2", Parameter::Oxygen, "abc", invalidTimes(2));
    row("oxygen abcd rules 1 to 3", Parameter::Oxygen, "abcd", invalidTimes(3));
    row("oxygen 9999 no rule above 999", Parameter::Oxygen, "9999", invalidTimes(1));
    row("nitrates 40 within bound", Parameter::Nitrates, "40", {});
    row("nitrates 41 bound", Parameter::Nitrates, "41", invalidTimes(1));
    row("nitrates 5.5 rules 1 and 2", Parameter::Nitrates, "5.5", invalidTimes(2));
    row("nitrates 1000 bound only", Parameter::Nitrates, "1000", invalidTimes(1));
    row("nitrates 99.9 bound and rule 3", Parameter::Nitrates, "99.9", invalidTimes(2));
    row("pH 12 within bound", Parameter::Ph, "12", {});
    row("pH 13 bound", Parameter::Ph, "13", invalidTimes(1));
    row("pH 07 rule 1", Parameter::Ph, "07", invalidTimes(1));
    row("pH a passes", Parameter::Ph, "a", {});
    // Longer texts only reach the checks through code, never through the pH field.
    row("pH 0013 rules 2, 3 and bound", Parameter::Ph, "0013", invalidTimes(3));
    for (Parameter parameter : {Parameter::Oxygen, Parameter::Nitrates, Parameter::Ph}) {
        QTest::newRow("empty, parameter " + QByteArray::number(int(parameter)))
            << parameter << QString() << QStringList{missing};
    }
}

void TestChecks::screening()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);

    QCOMPARE(messagesOf(checks::check(parameter, view(text))), messages);
}

void TestChecks::wholeCheck_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("oxygen 0050: rules 2 and 3, then meets")
        << Parameter::Oxygen << "0050" << invalidTimes(2) << meets;
    QTest::newRow("oxygen 0500: bound and rule 3, no verdict")
        << Parameter::Oxygen << "0500" << invalidTimes(2) << noVerdict;
    QTest::newRow("oxygen 0.25: rules 1 to 3, then fails")
        << Parameter::Oxygen << "0.25" << invalidTimes(3) << fails;
    QTest::newRow("oxygen 05: rule 1, then fails")
        << Parameter::Oxygen << "05" << invalidTimes(1) << fails;
    QTest::newRow("oxygen abc: rules 1 and 2, no verdict")
        << Parameter::Oxygen << "abc" << invalidTimes(2) << noVerdict;
    QTest::newRow("oxygen 60: no box, meets")
        << Parameter::Oxygen << "60" << QStringList{} << meets;
    QTest::newRow("nitrates 1000: bound, no verdict")
        << Parameter::Nitrates << "1000" << invalidTimes(1) << noVerdict;
    QTest::newRow("pH 07: rule 1, then meets") << Parameter::Ph << "07" << invalidTimes(1) << meets;
    QTest::newRow("pH -1: rule 1, no verdict")
        << Parameter::Ph << "-1" << invalidTimes(1) << noVerdict;
    QTest::newRow("pH a: nothing at all") << Parameter::Ph << "a" << QStringList{} << noVerdict;
    QTest::newRow("nitrates empty: missing, then error")
        << Parameter::Nitrates << "" << QStringList{missing} << emptyField;
}

void TestChecks::wholeCheck()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    QFETCH(QString, verdict);

    const checks::Outcome outcome = checks::check(parameter, view(text));
    QCOMPARE(messagesOf(outcome), messages);
    QCOMPARE(outcome.verdict.has_value(), !verdict.isNull());
    QCOMPARE(verdictOf(outcome), verdict);
}

// "Нет значения" and "Ошибка" belong to the empty field alone; no other text, however
// odd, produces either of them or more than one box per test.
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
            QCOMPARE(messages.contains(missing), text.isEmpty());
            QCOMPARE(verdictOf(outcome) == emptyField, text.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestChecks)
#include "tst_checks.moc"
