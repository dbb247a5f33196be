// The guard on the norm table (checks/parameters.h): each row as it is, and with its fails
// ranges listed the other way, is whole; each row broken at the edge where its norm meets a
// fails range is refused. The rows are the table's own, so a norm moved with its fails ranges
// needs nothing here.

#include "parameter_names.h"
#include "parameters.h"

#include <QTest>

#include <array>
#include <iterator>

using checks::FailsNorm;
using checks::Interval;
using checks::ParameterRow;

namespace {

enum class Change {
    None,
    FailsListedTheOtherWay,
    NormNarrowed,         // the values beside the norm get no verdict
    FailsWidenedIntoNorm, // the values at the norm's edge get two
    EdgeInBoth,           // the edge value gets two
    EdgeInNeither,        // the edge value gets none
};

constexpr Change changes[] = {Change::None,         Change::FailsListedTheOtherWay,
                              Change::NormNarrowed, Change::FailsWidenedIntoNorm,
                              Change::EdgeInBoth,   Change::EdgeInNeither};

constexpr bool staysWhole(Change change)
{
    return change == Change::None || change == Change::FailsListedTheOtherWay;
}

const char *nameOf(Change change)
{
    switch (change) {
    case Change::None:
        return "as it is";
    case Change::FailsListedTheOtherWay:
        return "fails ranges listed the other way";
    case Change::NormNarrowed:
        return "norm narrowed";
    case Change::FailsWidenedIntoNorm:
        return "a fails range widened into the norm";
    case Change::EdgeInBoth:
        return "the edge in both ranges";
    case Change::EdgeInNeither:
        return "the edge in neither range";
    }
    return "";
}

struct Changed {
    bool applies; // false: the row has nothing to change that way
    ParameterRow row;
};

// The row with its fails ranges replaced by the first count of ranges.
constexpr ParameterRow withFails(ParameterRow row, const std::array<Interval, 2> &ranges,
                                 std::size_t count)
{
    static_assert(FailsNorm::capacity == 2, "the changed rows are built for two fails ranges");
    row.failsNorm = count == 1 ? FailsNorm{ranges[0]} : FailsNorm{ranges[0], ranges[1]};
    return row;
}

constexpr Changed changed(ParameterRow row, Change change)
{
    std::array<Interval, 2> fails{};
    std::size_t count = 0;
    for (const Interval &range : row.failsNorm)
        fails[count++] = range;
    if (change == Change::None)
        return {true, row};
    if (change == Change::FailsListedTheOtherWay)
        return {count == 2, withFails(row, {fails[1], fails[0]}, count)};

    Interval &norm = row.meetsNorm;
    const double width = norm.high - norm.low;
    const double quarter = width > 0 && width < checks::infinity ? width / 4 : 1.0;
    if (change == Change::NormNarrowed) {
        norm.low += quarter;
        norm.high -= quarter;
        return {true, row};
    }
    // The edge where the norm meets its first neighbour, below or above it.
    for (std::size_t i = 0; i < count; ++i) {
        Interval &neighbour = fails[i];
        const bool below = neighbour.high == norm.low;
        if (!below && neighbour.low != norm.high)
            continue;
        bool &neighbourHas = below ? neighbour.includesHigh : neighbour.includesLow;
        bool &normHas = below ? norm.includesLow : norm.includesHigh;
        if (change == Change::FailsWidenedIntoNorm)
            (below ? neighbour.high : neighbour.low) += below ? quarter : -quarter;
        else
            neighbourHas = normHas = change == Change::EdgeInBoth;
        return {true, withFails(row, fails, count)};
    }
    return {false, row};
}

struct Answer {
    bool applies;
    bool touches; // the guard takes the changed row
};

// The guard's answer for every row and change, worked out by the compiler, as for the table.
constexpr auto answers = [] {
    std::array<std::array<Answer, std::size(changes)>, std::size(checks::parameterTable)> all{};
    for (std::size_t row = 0; row < all.size(); ++row) {
        for (std::size_t change = 0; change < std::size(changes); ++change) {
            const Changed result = changed(checks::parameterTable[row], changes[change]);
            all[row][change] = {result.applies, result.applies && checks::rangesTouch(result.row)};
        }
    }
    return all;
}();

constexpr bool guardTellsWholeRowsFromBrokenOnes()
{
    for (const auto &row : answers) {
        for (std::size_t change = 0; change < std::size(changes); ++change) {
            const bool whole = staysWhole(changes[change]);
            // A row can always be broken at its norm's edge.
            if (!row[change].applies && !whole)
                return false;
            if (row[change].applies && row[change].touches != whole)
                return false;
        }
    }
    return true;
}

static_assert(guardTellsWholeRowsFromBrokenOnes(),
              "the norms' guard takes every row as it is and refuses it broken at an edge");

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestNormGuard : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
};

void TestNormGuard::rows_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("whole");

    for (std::size_t row = 0; row < answers.size(); ++row) {
        for (std::size_t change = 0; change < std::size(changes); ++change) {
            if (answers[row][change].applies || !staysWhole(changes[change]))
                QTest::addRow("%s, %s",
                              expected::nameOf(checks::parameterTable[row].parameter).data(),
                              nameOf(changes[change]))
                    << answers[row][change] << staysWhole(changes[change]);
        }
    }
}

// The compiler's answers one by one, to show which one a failing build stopped at.
void TestNormGuard::rows()
{
    QFETCH(Answer, answer);
    QFETCH(bool, whole);

    QVERIFY(answer.applies);
    QCOMPARE(answer.touches, whole);
}

QTEST_APPLESS_MAIN(TestNormGuard)
#include "tst_norm_guard.moc"
