// Which device each port name opens on POSIX, as the port list shows it.
#include "platform/serial/com_port_names.h"
#include "platform/serial/system_serial.h"

#include <QtTest>

using namespace kestrova::platform;

// Qt Test runs the function with the _data suffix first, then the slot of the same name once for
// each row it added, so a new case needs only a new row.
class SerialDeviceNamesTest : public QObject {
    Q_OBJECT
private slots:
    void eachComNumberHasItsFixedDevice_data();
    void eachComNumberHasItsFixedDevice();
    void onlyTheSixteenComNamesAreTaken_data();
    void onlyTheSixteenComNamesAreTaken();
};

void SerialDeviceNamesTest::eachComNumberHasItsFixedDevice_data()
{
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM4") << 4 << "/dev/ttyS3";
    QTest::newRow("COM5") << 5 << "/dev/ttyUSB0";
    QTest::newRow("COM9") << 9 << "/dev/ttyUSB4";
    QTest::newRow("COM10") << 10 << "/dev/ttyACM0";
    QTest::newRow("COM14") << 14 << "/dev/ttyACM4";
    // The numbers do not run on in step with the ttyS devices: COM1 to COM4 end at ttyS3, COM5 to
    // COM14 go to the USB and ACM devices, and COM15 picks ttyS up again at 4. The rows sit on
    // both ends of each run, where an offset that is one out would show.
    QTest::newRow("COM15") << 15 << "/dev/ttyS4";
    QTest::newRow("COM16") << 16 << "/dev/ttyS5";
    // A number outside 1 to 16 gives an empty path, not an error.
    QTest::newRow("COM0: none") << 0 << "";
    QTest::newRow("COM17: none") << 17 << "";
}

void SerialDeviceNamesTest::eachComNumberHasItsFixedDevice()
{
    QFETCH(int, com);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(serialDevicePathFor(com)), path);
}

void SerialDeviceNamesTest::onlyTheSixteenComNamesAreTaken_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");  // 0: not a port name
    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("COM16") << "COM16" << 16;
    QTest::newRow("COM17") << "COM17" << 0;
    QTest::newRow("COM0") << "COM0" << 0;
    // A name must match exactly: a leading zero, lower case or a directory in front makes it no
    // port name, even where the digits are in range.
    QTest::newRow("COM05") << "COM05" << 0;
    QTest::newRow("com5") << "com5" << 0;
    QTest::newRow("ttyUSB0") << "ttyUSB0" << 0;
    QTest::newRow("../COM5") << "../COM5" << 0;
}

void SerialDeviceNamesTest::onlyTheSixteenComNamesAreTaken()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    // A refused name comes back as an empty optional, which value_or turns into the 0 of the
    // table; no accepted name has that number.
    QCOMPARE(comNumberFromName(name.toStdString()).value_or(0), number);
}

QTEST_GUILESS_MAIN(SerialDeviceNamesTest)
#include "tst_serial_device_names.moc"
