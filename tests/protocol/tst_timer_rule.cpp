// The window timer's rule, on the virtual clock: setting a value it already
// holds changes nothing, a change restarts the count, 1000 ms unless told.
#include "testing/sim_platform.h"
#include "platform/timer.h"

#include <QtTest>

using namespace kestrova::platform;
using kestrova::testing::SimPlatform;

class TimerRuleTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with the test by its _data suffix and runs the test once for each
    // row added here.
    void ticksFollowTheTimerRule_data();
    void ticksFollowTheTimerRule();
};

void TimerRuleTest::ticksFollowTheTimerRule_data()
{
    // Steps "<ms> enable|disable|interval <ms>"; ticks seen up to 3500 ms.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("ticks");

    QTest::newRow("idle at start") << QStringList{} << "";
    QTest::newRow("1000 ms unless told") << QStringList{"0 enable"} << "1000 2000 3000";
    QTest::newRow("enabling again changes nothing") << QStringList{"0 enable", "600 enable"} << "1000 2000 3000";
    QTest::newRow("the same interval changes nothing")
        << QStringList{"0 enable", "600 interval 1000"} << "1000 2000 3000";
    // The count starts anew at 600: 600 + 700 = 1300, then every 700 ms up to 3400; the next tick,
    // 4100, lies past the 3500 ms end.
    QTest::newRow("a new interval restarts the count")
        << QStringList{"0 enable", "600 interval 700"} << "1300 2000 2700 3400";
    QTest::newRow("off and on restarts the count") << QStringList{"0 enable", "600 disable", "600 enable"}
                                                   << "1600 2600";
    QTest::newRow("disabled stays silent") << QStringList{"0 enable", "1500 disable"} << "1000";
    QTest::newRow("an interval set while idle counts from the enabling")
        << QStringList{"0 interval 1500", "400 enable"} << "1900 3400";
    QTest::newRow("enabled with interval 0 starts nothing") << QStringList{"0 interval 0", "0 enable"} << "";
    // The timer is already enabled here, so the new interval alone starts it: 500 + 2000 = 2500.
    QTest::newRow("then a non-zero interval starts it")
        << QStringList{"0 interval 0", "0 enable", "500 interval 2000"} << "2500";
}

void TimerRuleTest::ticksFollowTheTimerRule()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, ticks);

    SimPlatform platform;
    TTimer timer(platform);
    QStringList seen;
    timer.OnTimer = [&] { seen << QString::number(platform.now()); };

    for (const QString& step : steps) {
        const QStringList word = step.split(' ');
        // Step times are absolute but advance() takes a distance, so a row must list its steps in
        // time order. Ticks due before the step fire here, under the old setting: "1500 disable"
        // still sees the one at 1000.
        platform.advance(word[0].toInt() - platform.now());
        // A word other than enable or disable is taken as interval and needs a third word.
        if (word[1] == "enable")
            timer.setEnabled(true);
        else if (word[1] == "disable")
            timer.setEnabled(false);
        else
            timer.setInterval(word[2].toInt());
    }
    platform.advance(3500 - platform.now());

    // A silent timer leaves the list empty, which joins to the "" of the idle rows.
    QCOMPARE(seen.join(' '), ticks);
}

QTEST_GUILESS_MAIN(TimerRuleTest)
#include "tst_timer_rule.moc"
