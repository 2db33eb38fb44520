// Opening a port ready for use (openSerialPort) on the scripted driver, and
// what each system says about a port: the reason an open was refused, the
// words shown for it, and on POSIX the real backend's reasons on files that
// are no free serial port and the permission bits behind "not accessible".
#include "platform/serial/configured_open.h"
#include "platform/serial/port_access.h"
#include "testing/fake_serial_device.h"
#include "testing/table_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/serial/posix_serial_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kestrova;
using kestrova::testing::FakeSerialDeviceLayer;
using kestrova::testing::rowName;
using kestrova::testing::TableRow;
using platform::SerialHandle;
using platform::SerialOpenFailure;
using Call = FakeSerialDeviceLayer::Call;

namespace {

// --- openSerialPort on the scripted driver ---

struct ConfiguredOpenRow : TableRow {
    Call failing;               // the driver call that fails (Call::Close: none)
    bool opened;                // a port is handed out
    SerialOpenFailure reason;   // when not
    bool configured;            // when it is
};

class OpenSerialPort : public ::testing::TestWithParam<ConfiguredOpenRow> {};

// The order under test is open, queues, purge, read the record, write it. A failure up to the
// queues yields no port; a later one still hands the port out, with configured false.
TEST_P(OpenSerialPort, opensSizesEmptiesAndSetsTheLineOrSaysWhy)
{
    const ConfiguredOpenRow& row = GetParam();
    FakeSerialDeviceLayer driver;
    driver.driverSettings.xonChar = 0x11;  // a field of the driver's own, to be kept
    // All 16 low bits start set, so a flag merged into the old value would survive; only plain
    // assignment can leave exactly kLineBinary at the end.
    driver.driverSettings.flags = 0xFFFF;
    driver.failCall(row.failing);
    platform::LineConfig line;
    line.baudRate = 19200;
    const platform::OpenedPort got = platform::openSerialPort(driver, "/dev/ttyUSB0", line);

    EXPECT_EQ(got.port != SerialHandle::None, row.opened);
    // Here and below, at(0) throws when the call was never made, so a missing step fails the test
    // instead of reading past the end.
    EXPECT_EQ(driver.callsOf(Call::Open).at(0).name, "/dev/ttyUSB0");
    if (!row.opened) {
        EXPECT_EQ(got.error.reason, row.reason);
        // Each open that succeeded must be matched by a close. With Open failing, one call was
        // made and none succeeded, so 1 - 1 = 0 closes are due; with SetupQueues failing, 1 - 0 =
        // 1.
        EXPECT_EQ(driver.count(Call::Close), driver.count(Call::Open) - (row.failing == Call::Open ? 1 : 0))
            << "nothing is left open";
        return;
    }
    EXPECT_TRUE(driver.isOpen(got.port)) << "a port that took less than asked stays open for the caller";
    EXPECT_EQ(got.configured, row.configured);
    EXPECT_EQ(driver.callsOf(Call::SetupQueues).at(0).arg, platform::kSerialQueueSize);
    EXPECT_EQ(driver.callsOf(Call::Purge).at(0).arg, platform::kPurgeAll);
    // Without a record read from the driver there is nothing to change and write back. The return
    // also keeps the at(0) below from throwing, since no write was recorded.
    if (row.failing == Call::GetLineSettings) {
        EXPECT_EQ(driver.count(Call::SetLineSettings), 0) << "no record made up";
        return;
    }
    // The row whose SetLineSettings fails gets here too: the refused call is recorded with its
    // arguments, so what was asked for is checked either way.
    const platform::LineSettings set = driver.callsOf(Call::SetLineSettings).at(0).settings;
    EXPECT_EQ(set.baudRate, 19200u);
    EXPECT_EQ(set.flags, platform::kLineBinary) << "assigned, not merged: DTR and RTS low";
    // Only the baud rate was set in line, so 8 data bits, no parity and one stop bit come from the
    // defaults of LineConfig.
    EXPECT_EQ(set.byteSize, 8);
    EXPECT_EQ(set.parity, platform::kParityNone);
    EXPECT_EQ(set.stopBits, platform::kStopBitsOne);
    EXPECT_EQ(set.xonChar, 0x11);
}

// An opened row leaves its reason as {} because the test compares reasons only for refused opens;
// in refused rows configured is likewise not looked at.
INSTANTIATE_TEST_SUITE_P(
    SerialOpen, OpenSerialPort,
    ::testing::Values(
        ConfiguredOpenRow{{"every call succeeds"}, Call::Close, true, {}, true},
        ConfiguredOpenRow{{"the open is refused: the driver's reason"}, Call::Open, false,
                          SerialOpenFailure::NoSuchDevice, false},
        ConfiguredOpenRow{{"the queues are refused: closed again"}, Call::SetupQueues, false,
                          SerialOpenFailure::QueuesRefused, false},
        ConfiguredOpenRow{{"the purge fails: open, not configured"}, Call::Purge, true, {}, false},
        ConfiguredOpenRow{{"the record cannot be read: open, not configured"}, Call::GetLineSettings, true, {},
                          false},
        ConfiguredOpenRow{{"the settings are refused: open, not configured"}, Call::SetLineSettings, true, {},
                          false}),
    rowName);

TEST(SerialOpen, aPortThisLayerHoldsIsRefusedAsInUse)
{
    FakeSerialDeviceLayer driver;
    // The first port is left open on purpose: the second open of the same name must meet it.
    ASSERT_NE(platform::openSerialPort(driver, "COM5", {}).port, SerialHandle::None);
    const platform::OpenedPort second = platform::openSerialPort(driver, "COM5", {});
    EXPECT_EQ(second.port, SerialHandle::None);
    EXPECT_EQ(second.error.reason, SerialOpenFailure::InUse);
}

// --- the system's error codes as reasons, and the words shown ---

struct SystemCodeRow : TableRow {
    unsigned long code;
    SerialOpenFailure reason;
    std::string shown;  // openFailureText; "<system>" for the system's own text
};

class SystemCodes : public ::testing::TestWithParam<SystemCodeRow> {};

TEST_P(SystemCodes, giveTheReasonAndTheWordsShown)
{
    const SystemCodeRow& row = GetParam();
    const platform::SerialOpenError error = platform::openErrorFromSystem(row.code);
    EXPECT_EQ(error.reason, row.reason);
    // The system's text must be filled in for every code, even where the words shown do not use
    // it.
    EXPECT_FALSE(error.systemText.empty());
    // The marker lets a row accept whatever text the system gives, which can differ with its
    // language.
    const std::string shown = row.shown == "<system>" ? error.systemText : row.shown;
    EXPECT_EQ(platform::openFailureText(error), shown);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    SerialOpen, SystemCodes,
    ::testing::Values(
        SystemCodeRow{{"file not found"}, ERROR_FILE_NOT_FOUND, SerialOpenFailure::NoSuchDevice, "no such port"},
        SystemCodeRow{{"path not found"}, ERROR_PATH_NOT_FOUND, SerialOpenFailure::NoSuchDevice, "no such port"},
        SystemCodeRow{{"access denied: another program holds it"}, ERROR_ACCESS_DENIED, SerialOpenFailure::InUse,
                      "in use by another program"},
        SystemCodeRow{{"sharing violation"}, ERROR_SHARING_VIOLATION, SerialOpenFailure::InUse,
                      "in use by another program"},
        SystemCodeRow{{"anything else"}, ERROR_GEN_FAILURE, SerialOpenFailure::Other, "<system>"}),
    rowName);
#else
// Kept as a std::string so that a literal can be joined to it with + in the rows below. $USER
// stays as written, for the user's shell to fill in.
const std::string kDialoutHint = " (join the dialout group: sudo usermod -aG dialout $USER, then log in again)";

// The system's words are shown alone, or with a remark after them for EBUSY, EACCES and EPERM; for
// ENOTTY they are replaced. They are written out in English, so the rows depend on the C library's
// wording.
INSTANTIATE_TEST_SUITE_P(
    SerialOpen, SystemCodes,
    ::testing::Values(
        SystemCodeRow{{"ENOENT"}, ENOENT, SerialOpenFailure::NoSuchDevice, "No such file or directory"},
        SystemCodeRow{{"ENODEV"}, ENODEV, SerialOpenFailure::NoSuchDevice, "No such device"},
        SystemCodeRow{{"ENXIO"}, ENXIO, SerialOpenFailure::NoSuchDevice, "No such device or address"},
        SystemCodeRow{{"EBUSY: held with TIOCEXCL"}, EBUSY, SerialOpenFailure::InUse,
                      "Device or resource busy (in use by another program)"},
        SystemCodeRow{{"EACCES"}, EACCES, SerialOpenFailure::NoPermission, "Permission denied" + kDialoutHint},
        SystemCodeRow{{"EPERM"}, EPERM, SerialOpenFailure::NoPermission,
                      "Operation not permitted" + kDialoutHint},
        SystemCodeRow{{"ENOTTY"}, ENOTTY, SerialOpenFailure::NotASerialPort, "not a serial device"},
        SystemCodeRow{{"anything else"}, EISDIR, SerialOpenFailure::Other, "Is a directory"}),
    rowName);

TEST(SerialOpen, aLockAnotherProgramHoldsIsInUseInTheLayersOwnWords)
{
    // With no system text the reason stands alone, without the brackets that the EBUSY row has
    // around it.
    EXPECT_EQ(platform::openFailureText({SerialOpenFailure::InUse, {}}), "in use by another program");
}

// --- the POSIX backend on files that are no free serial port ---

// A fresh directory under the temporary folder, removed with what it holds.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-serial-XXXXXX";
        // mkdtemp writes the final name over the X characters, hence the writable data(). On
        // failure path_ stays empty, which each test checks before it goes on.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    // The mode is set again with chmod because open applies the umask: 0666 under a umask of 022
    // would become 0644, and the row for other users would fail. A mode of 0 still lets this open
    // succeed, as it binds only later ones.
    std::string file(const std::string& name, mode_t mode = 0600) const
    {
        const std::string p = path_ + "/" + name;
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, mode);
        if (fd >= 0) ::close(fd);
        ::chmod(p.c_str(), mode);
        return p;
    }

private:
    std::string path_;
};

TEST(SerialOpen, thePosixBackendSaysWhyAPathWillNotOpen)
{
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    platform::PosixSerialDeviceLayer layer(dir.path());
    // Each call starts with a fresh error, so no reason carries over from the one before. EXPECT
    // is used because gtest's ASSERT macros cannot stand in a function that returns a value.
    const auto refusal = [&](const std::string& name) {
        platform::SerialOpenError error;
        EXPECT_EQ(layer.open(name, error), SerialHandle::None) << name;
        return error;
    };
    EXPECT_EQ(refusal(dir.path() + "/ttyUSB3"),
              (platform::SerialOpenError{SerialOpenFailure::NoSuchDevice, std::strerror(ENOENT)}));
    EXPECT_EQ(refusal("COM5").reason, SerialOpenFailure::NoSuchDevice) << "no ttyUSB0 in the directory";
    // The default mode 0600 lets the owner open the file, so the refusal comes from its not being
    // a terminal and not from its permissions.
    EXPECT_EQ(refusal(dir.file("not-a-port")).reason, SerialOpenFailure::NotASerialPort);
    EXPECT_EQ(refusal(dir.path()), (platform::SerialOpenError{SerialOpenFailure::Other, std::strerror(EISDIR)}));
    if (::geteuid() != 0) {  // root opens any file whatever its mode
        EXPECT_EQ(refusal(dir.file("ttyS0", 0)).reason, SerialOpenFailure::NoPermission);
    }
}

// --- the check behind "not accessible", for any user: it runs as root too ---

struct AccessRow : TableRow {
    mode_t mode;
    const char* who;  // owner, group, other, root
    platform::PortAccess access;
};

class PortAccessBits : public ::testing::TestWithParam<AccessRow> {};

// The user is passed in as data and need not be the one running the test, so each class of
// permission bits can be checked from any account.
TEST_P(PortAccessBits, readForTheUserAsked)
{
    const AccessRow& row = GetParam();
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string device = dir.file("ttyUSB0", row.mode);
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);

    // Made a std::string so that the comparisons below compare text, not pointers.
    const std::string who = row.who;
    platform::PortUser user;
    if (who == "owner") {
        // Where root owns the file, the owner's bits are asked for by another owner.
        if (st.st_uid == 0) {
            ASSERT_EQ(::chown(device.c_str(), 1, st.st_gid), 0);
        }
        // st still holds the owner from before the chown, so 0 here means the file now belongs to
        // uid 1. Asking as uid 0 would bring in root's access, and the 0400 and 0066 rows would
        // wrongly come out accessible.
        user = {st.st_uid == 0 ? uid_t(1) : st.st_uid, {}};
    }
    // One above the owner's uid is sure not to be the owner, so the group list decides: it holds
    // the file's gid here, and a different one for "other".
    if (who == "group") user = {st.st_uid + 1, {st.st_gid}};
    if (who == "other") user = {st.st_uid + 1, {st.st_gid + 1}};
    if (who == "root") user = {0, {}};
    EXPECT_EQ(platform::portAccess(device, user), row.access);
    // Absence comes before permission: a missing path is Absent for each user asked, root
    // included.
    EXPECT_EQ(platform::portAccess(device + ".gone", user), platform::PortAccess::Absent);
}

constexpr auto kYes = platform::PortAccess::Accessible;
constexpr auto kNo = platform::PortAccess::NotAccessible;

// One class of bits is chosen, owner before group before other, and it must allow both read and
// write. So 0400 fails the owner for want of write, and 0066 fails the owner although the other
// two classes have 6. Root passes even with 0000.
INSTANTIATE_TEST_SUITE_P(
    SerialOpen, PortAccessBits,
    ::testing::Values(AccessRow{{"owner, rw-------"}, 0600, "owner", kYes},
                      AccessRow{{"owner, r--------"}, 0400, "owner", kNo},
                      AccessRow{{"owner, ---rw-rw- (the owner's bits count)"}, 0066, "owner", kNo},
                      AccessRow{{"group member, rw-rw----"}, 0660, "group", kYes},
                      AccessRow{{"other, rw-rw---- (not in the group)"}, 0660, "other", kNo},
                      AccessRow{{"other, rw-rw-rw-"}, 0666, "other", kYes},
                      AccessRow{{"root, ---------"}, 0000, "root", kYes}),
    rowName);
#endif

}  // namespace
