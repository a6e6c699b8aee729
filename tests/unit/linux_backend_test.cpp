// The Linux backend as the emulated device: registry, files and the archive
// bit, the folder watch, the named objects across processes, run-at-time
// wakers, the clock, the code page, error texts and the failure seam.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "backend.h"
#include "device.h"
#include "faults.h"
#include "support/test_device.h"

namespace {

// Runs body in a forked child; its result is the child's exit code.
int RunInChild(const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double HostNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Polls condition every 10 ms for at most seconds; only tests wait like this.
bool Eventually(const std::function<bool()>& condition, double seconds = 30)
{
    for (double waited = 0; waited < seconds; waited += 0.01) {
        if (condition())
            return true;
        usleep(10000);
    }
    return condition();
}

// Forks a child that runs hold, reports its one-byte answer, and then keeps
// whatever it holds until it is killed. Gives the child's pid and its answer.
std::pair<pid_t, char> ForkHolder(const std::function<char()>& hold)
{
    int ready[2];
    if (pipe(ready) != 0)
        return {-1, 0};
    fflush(nullptr);
    pid_t holder = fork();
    if (holder == 0) {
        char byte = hold();
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1)
        byte = 0;
    close(ready[0]);
    return {holder, byte};
}

// True when pid no longer runs (gone, or a zombie nobody reaped yet).
bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && (line[end + 2] == 'Z' || line[end + 2] == 'X');
}

uint64_t Join(const PlatFileTime& time) { return (static_cast<uint64_t>(time.high) << 32) | time.low; }

PlatFileTime Split(uint64_t value)
{
    PlatFileTime time;
    time.low = static_cast<uint32_t>(value);
    time.high = static_cast<uint32_t>(value >> 32);
    return time;
}

const uint64_t kUnitsPerSecond = 10000000ULL;

// The file time of a UTC calendar moment.
uint64_t FileTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute)
{
    PlatTime time = {year, month, 0, day, hour, minute, 0, 0};
    PlatFileTime fileTime;
    EXPECT_TRUE(PlatTimeToFileTime(&time, &fileTime));
    return Join(fileTime);
}

// ---- Device folder and paths ---------------------------------------------------

class LinuxDeviceTest : public DeviceTest {};

TEST_F(LinuxDeviceTest, RootIsMadePrivateWithAnEmptyRegistry)
{
    std::filesystem::path made = device::Root();
    EXPECT_EQ(made, root);
    struct stat status;
    ASSERT_EQ(stat(root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(root / "registry.db"));
    auto hive = device::RegExport("");
    ASSERT_TRUE(hive.has_value());
    EXPECT_TRUE(hive->empty());
}

TEST_F(LinuxDeviceTest, DevicePathsMapIntoFs)
{
    EXPECT_EQ(device::HostPath(u"\\My Storage\\Program Files\\x.txt"), root / "fs" / "My Storage" / "Program Files" / "x.txt");
    EXPECT_EQ(device::HostPath(u"skybridge.txt"), root / "fs" / "skybridge.txt");
    EXPECT_FALSE(device::HostPath(u"\\My Storage\\..\\..\\registry.db").has_value());
    EXPECT_EQ(PlatFileOpen(u"\\..\\state.db", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 3u);
}

// ---- Registry --------------------------------------------------------------------

TEST_F(LinuxDeviceTest, RegistryNamesCompareWithoutCaseAndKeepTheirSpelling)
{
    PlatKey created = PlatRegCreateKey(u"Software\\Orvex\\SkyBridge");
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(PlatRegWriteDword(created, u"UpdateDelay", 7));
    PlatRegCloseKey(created);
    EXPECT_TRUE(device::RegKeyExists("Software\\Orvex"));  // parents made too

    PlatKey opened = PlatRegOpenKey(u"SOFTWARE\\orvex\\skybridge");
    ASSERT_NE(opened, nullptr);
    uint32_t value = 0, bytes = sizeof value;
    ASSERT_TRUE(PlatRegReadValue(opened, u"updatedelay", &value, &bytes));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(bytes, 4u);
    ASSERT_TRUE(PlatRegWriteDword(opened, u"UPDATEDELAY", 9));  // the same value
    PlatRegCloseKey(opened);

    auto keys = device::RegExport("software");
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_EQ((*keys)[2].path, "Software\\Orvex\\SkyBridge");
    ASSERT_EQ((*keys)[2].values.size(), 1u);
    EXPECT_EQ((*keys)[2].values[0].name, "UpdateDelay");
    EXPECT_EQ((*keys)[2].values[0].type, kPlatRegDword);
    EXPECT_EQ((*keys)[2].values[0].data, (std::vector<uint8_t>{9, 0, 0, 0}));
}

TEST_F(LinuxDeviceTest, RegistryReadsFailWhenMissingOrLargerThanTheBuffer)
{
    EXPECT_EQ(PlatRegOpenKey(u"Software\\Missing"), nullptr);
    EXPECT_EQ(PlatGetLastError(), 2u);

    PlatKey key = PlatRegCreateKey(u"Software\\Z_U\\S2U2");
    ASSERT_NE(key, nullptr);
    const Unit text[] = u"C|5|-5";
    ASSERT_TRUE(PlatRegWriteString(key, u"UserWeather", text, sizeof text));

    Unit buffer[16];
    uint32_t bytes = sizeof buffer;
    EXPECT_FALSE(PlatRegReadValue(key, u"Wallpaper", buffer, &bytes));
    EXPECT_EQ(PlatGetLastError(), 2u);

    bytes = sizeof text - 1;
    EXPECT_FALSE(PlatRegReadValue(key, u"UserWeather", buffer, &bytes));
    EXPECT_EQ(PlatGetLastError(), 234u);

    bytes = sizeof text;  // exactly the size fits
    ASSERT_TRUE(PlatRegReadValue(key, u"UserWeather", buffer, &bytes));
    EXPECT_EQ(bytes, sizeof text);
    EXPECT_EQ(std::u16string(buffer), u"C|5|-5");
    auto stored = device::RegGetValue("Software\\Z_U\\S2U2", "UserWeather");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, kPlatRegSz);
    EXPECT_EQ(stored->data.size(), sizeof text);  // UTF-16LE with its terminator
    PlatRegCloseKey(key);
}

TEST_F(LinuxDeviceTest, KeysDeleteWithTheirSubkeysOnly)
{
    ASSERT_TRUE(device::RegCreateKey("Software\\A\\Deep"));
    ASSERT_TRUE(device::RegCreateKey("Software\\AB"));
    ASSERT_TRUE(device::RegSetValue("Software\\A\\Deep", {"V", kPlatRegDword, {1, 0, 0, 0}}));
    ASSERT_TRUE(device::RegDeleteKey("software\\a"));
    EXPECT_FALSE(device::RegKeyExists("Software\\A\\Deep"));
    EXPECT_FALSE(device::RegGetValue("Software\\A\\Deep", "V").has_value());
    EXPECT_TRUE(device::RegKeyExists("Software\\AB"));
    EXPECT_TRUE(device::RegDeleteKey("Software\\A"));  // already gone
}

TEST_F(LinuxDeviceTest, RegistryEditsApplyAllOrNothing)
{
    std::vector<device::RegEdit> edits = {
        {device::RegEdit::kCreateKey, "Software\\New", {}},
        {device::RegEdit::kSetValue, "Software\\New", {"A", kPlatRegDword, {1, 0, 0, 0}}},
        {device::RegEdit::kSetValue, "Software\\Elsewhere", {"B", kPlatRegDword, {2, 0, 0, 0}}},
    };
    std::string error;
    EXPECT_FALSE(device::RegApply(edits, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(device::RegKeyExists("Software\\New"));

    edits.pop_back();
    EXPECT_TRUE(device::RegApply(edits, &error)) << error;
    EXPECT_TRUE(device::RegGetValue("Software\\New", "a").has_value());
}

TEST_F(LinuxDeviceTest, SeveralProcessesWriteTheRegistryAtOnceWithoutLoss)
{
    const int kProcesses = 6;
    const int kWrites = 25;
    ASSERT_TRUE(device::RegCreateKey("Software\\Busy"));
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        pid_t child = fork();
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                PlatKey key = PlatRegCreateKey(u"Software\\Busy");
                std::u16string name = U16("P" + std::to_string(process) + "-" + std::to_string(i));
                if (!key || !PlatRegWriteDword(key, name.c_str(), static_cast<uint32_t>(i)))
                    ++failures;
                if (key)
                    PlatRegCloseKey(key);
            }
            _exit(failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    auto keys = device::RegExport("Software\\Busy");
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].values.size(), static_cast<size_t>(kProcesses * kWrites));
}

// ---- Files and the archive bit -------------------------------------------------------

TEST_F(LinuxDeviceTest, ArchiveBitFollowsEveryWriteUntilCleared)
{
    const std::string file = "\\Cache\\CurrentWeather";
    std::u16string path = U16(file);
    WriteBytes(file, "abc");
    EXPECT_EQ(PlatFileGetAttributes(path.c_str()), kPlatAttributeArchive);

    ASSERT_TRUE(PlatFileClearAttributes(path.c_str()));
    EXPECT_EQ(PlatFileGetAttributes(path.c_str()), 0u);
    EXPECT_EQ(PlatFileGetAttributes(path.c_str()), 0u);  // reading does not set it

    WriteBytes(file, "abc");  // another program, the same size and content
    EXPECT_EQ(PlatFileGetAttributes(path.c_str()), kPlatAttributeArchive);

    ASSERT_TRUE(PlatFileClearAttributes(path.c_str()));
    PlatHandle handle = PlatFileOpen(path.c_str(), kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(handle, nullptr);
    uint32_t written = 0;
    ASSERT_TRUE(PlatFileWrite(handle, "x", 1, &written));
    PlatCloseHandle(handle);
    EXPECT_EQ(PlatFileGetAttributes(path.c_str()), kPlatAttributeArchive);  // the program's own write too
}

TEST_F(LinuxDeviceTest, ReadOnlyBitFollowsTheWritePermission)
{
    WriteBytes("ro.txt", "x");
    ASSERT_EQ(chmod(HostPath("ro.txt").c_str(), 0444), 0);
    EXPECT_EQ(PlatFileGetAttributes(u"ro.txt"), kPlatAttributeArchive | 0x1u);
    ASSERT_TRUE(PlatFileClearAttributes(u"ro.txt"));
    EXPECT_EQ(PlatFileGetAttributes(u"ro.txt"), 0u);
    struct stat status;
    ASSERT_EQ(stat(HostPath("ro.txt").c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IWUSR);
}

TEST_F(LinuxDeviceTest, AttributesOfMissingFilesAndFolders)
{
    std::filesystem::create_directories(HostPath("\\Folder"));
    EXPECT_EQ(PlatFileGetAttributes(u"\\Folder"), 0x10u);
    EXPECT_EQ(PlatFileGetAttributes(u"\\Folder\\none.txt"), kPlatInvalidAttributes);
    EXPECT_EQ(PlatGetLastError(), 2u);
    EXPECT_EQ(PlatFileGetAttributes(u"\\Nowhere\\none.txt"), kPlatInvalidAttributes);
    EXPECT_EQ(PlatGetLastError(), 3u);
    EXPECT_FALSE(PlatFileClearAttributes(u"\\Folder\\none.txt"));
    EXPECT_EQ(PlatGetLastError(), 2u);
}

TEST_F(LinuxDeviceTest, OpenFailsAsTheDeviceDoes)
{
    WriteBytes("\\Data\\here.txt", "0123456789");
    struct Case {
        const char16_t* path;
        uint32_t access;
        PlatDisposition disposition;
        uint32_t error;
    } cases[] = {
        {u"\\Data\\here.txt", kPlatAccessWrite, kPlatCreateNew, 80},
        {u"\\Data\\gone.txt", kPlatAccessRead, kPlatOpenExisting, 2},
        {u"\\Nowhere\\gone.txt", kPlatAccessRead, kPlatOpenExisting, 3},
        {u"\\Nowhere\\new.txt", kPlatAccessWrite, kPlatCreateNew, 3},
        {u"\\Data", kPlatAccessRead, kPlatOpenExisting, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatFileOpen(c.path, c.access, kPlatShareRead, c.disposition), nullptr) << U8(c.path);
        EXPECT_EQ(PlatGetLastError(), c.error) << U8(c.path);
    }
}

TEST_F(LinuxDeviceTest, WritersShutEachOtherOutButNotReaders)
{
    WriteBytes("log.txt", "0123456789");
    PlatHandle writer = PlatFileOpen(u"log.txt", kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(writer, nullptr);
    // Another process's writer is shut out and leaves the file intact.
    EXPECT_EQ(RunInChild([] {
                  PlatHandle second = PlatFileOpen(u"log.txt", kPlatAccessWrite, kPlatShareRead, kPlatCreateAlways);
                  return second == nullptr && PlatGetLastError() == 32 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadBytes("log.txt"), "0123456789");
    PlatHandle reader = PlatFileOpen(u"log.txt", kPlatAccessRead, kPlatShareRead | kPlatShareWrite, kPlatOpenExisting);
    ASSERT_NE(reader, nullptr);
    uint32_t size = 0, got = 0;
    char buffer[16] = {};
    EXPECT_TRUE(PlatFileSize(reader, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(PlatFileRead(reader, buffer, 16, &got));
    EXPECT_EQ(got, 10u);
    PlatCloseHandle(reader);
    PlatCloseHandle(writer);

    PlatHandle emptied = PlatFileOpen(u"log.txt", kPlatAccessWrite, kPlatShareRead, kPlatCreateAlways);
    ASSERT_NE(emptied, nullptr);
    PlatCloseHandle(emptied);
    EXPECT_EQ(ReadBytes("log.txt"), "");
}

TEST_F(LinuxDeviceTest, AppendsAtTheEnd)
{
    WriteBytes("a.txt", "ab");
    PlatHandle file = PlatFileOpen(u"a.txt", kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(file, nullptr);
    uint32_t written = 0;
    EXPECT_TRUE(PlatFileSeekEnd(file));
    EXPECT_TRUE(PlatFileWrite(file, "cd", 2, &written));
    EXPECT_EQ(written, 2u);
    PlatCloseHandle(file);
    EXPECT_EQ(ReadBytes("a.txt"), "abcd");
}

TEST_F(LinuxDeviceTest, CopyReplacesTheTargetAndDeleteRemoves)
{
    WriteBytes("from.txt", "new");
    WriteBytes("to.txt", "old and longer");
    ASSERT_TRUE(PlatFileClearAttributes(u"to.txt"));
    ASSERT_TRUE(PlatFileCopy(u"from.txt", u"to.txt"));
    EXPECT_EQ(ReadBytes("to.txt"), "new");
    EXPECT_EQ(PlatFileGetAttributes(u"to.txt"), kPlatAttributeArchive);

    EXPECT_FALSE(PlatFileCopy(u"missing.txt", u"to.txt"));
    EXPECT_EQ(PlatGetLastError(), 2u);
    EXPECT_EQ(ReadBytes("to.txt"), "new");

    EXPECT_TRUE(PlatFileDelete(u"from.txt"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("from.txt")));
    EXPECT_FALSE(PlatFileDelete(u"from.txt"));
    EXPECT_EQ(PlatGetLastError(), 2u);
}

TEST_F(LinuxDeviceTest, WriteTimeIsTheModificationTimeInUtcFileTime)
{
    WriteBytes("t.txt", "x");
    struct timespec times[2] = {{1262304000, 0}, {1262304000, 123456700}};  // 2010-01-01 00:00:00.1234567 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("t.txt").c_str(), times, 0), 0);
    PlatFileTime writeTime = {1, 1};
    ASSERT_TRUE(PlatFileFindWriteTime(u"t.txt", &writeTime));
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 0, 0) + 1234567);

    PlatFileTime untouched = {5, 6};
    EXPECT_FALSE(PlatFileFindWriteTime(u"none.txt", &untouched));
    EXPECT_EQ(untouched.low, 5u);
    EXPECT_EQ(untouched.high, 6u);
}

// ---- Folder watch and the two-handle wait --------------------------------------------

class WatchTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        folder = HostPath("\\Cache");
        std::filesystem::create_directories(folder);
        WriteBytes("\\Cache\\city.txt", "old");
        bool existed = true;
        alreadySet = PlatEventCreate(u"WatchTestSet", &existed);
        ASSERT_NE(alreadySet, nullptr);
        PlatEventSet(alreadySet);
    }
    void TearDown() override
    {
        PlatCloseHandle(alreadySet);
        DeviceTest::TearDown();
    }
    // Whether the watch armed before change reports it: the wait returns 0
    // for the watch, 1 for the event that is set all along.
    bool Wakes(const std::function<void()>& change)
    {
        PlatHandle watch = PlatWatchOpen(u"\\Cache");
        EXPECT_NE(watch, nullptr);
        change();
        int result = PlatWaitTwo(watch, alreadySet);
        PlatWatchClose(watch);
        EXPECT_GE(result, 0);
        return result == 0;
    }

    std::filesystem::path folder;
    PlatHandle alreadySet = nullptr;
};

TEST_F(WatchTest, WakesOnContentsAndAttributesOnly)
{
    EXPECT_TRUE(Wakes([&] { WriteBytes("\\Cache\\city.txt", "new"); }));
    EXPECT_TRUE(Wakes([&] { chmod((folder / "city.txt").c_str(), 0444); }));
    EXPECT_TRUE(Wakes([&] { EXPECT_TRUE(PlatFileClearAttributes(u"\\Cache\\city.txt")); }));
    EXPECT_TRUE(Wakes([&] { EXPECT_TRUE(PlatFileCopy(u"\\Cache\\city.txt", u"\\Cache\\copy.txt")); }));

    EXPECT_FALSE(Wakes([] {}));
    EXPECT_FALSE(Wakes([&] { close(open((folder / "empty.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::rename(folder / "empty.txt", folder / "renamed.txt"); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::remove(folder / "renamed.txt"); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::create_directory(folder / "sub"); }));
    EXPECT_FALSE(Wakes([&] { WriteBytes("\\Cache\\sub\\deeper.txt", "x"); }));  // no subfolders
}

TEST_F(WatchTest, FailsOnAMissingFolder)
{
    EXPECT_EQ(PlatWatchOpen(u"\\Cache\\Missing"), nullptr);
    EXPECT_EQ(PlatGetLastError(), 2u);
    EXPECT_EQ(PlatWatchOpen(u"\\Nowhere\\Missing"), nullptr);
    EXPECT_EQ(PlatGetLastError(), 3u);
}

TEST_F(WatchTest, TheWaitEndsWhenAnotherProcessSetsTheEvent)
{
    bool existed = true;
    PlatHandle quit = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(existed);
    PlatHandle watch = PlatWatchOpen(u"\\Cache");
    ASSERT_NE(watch, nullptr);
    fflush(nullptr);
    pid_t setter = fork();
    if (setter == 0) {
        usleep(100000);  // let the parent block first
        bool seen = false;
        PlatHandle event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &seen);
        if (!event || !seen)
            _exit(1);
        PlatEventSet(event);
        PlatCloseHandle(event);
        _exit(0);
    }
    EXPECT_EQ(PlatWaitTwo(watch, quit), 1);
    int status = 0;
    waitpid(setter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(PlatWaitTwo(watch, quit), 1);  // manual reset: it stays set
    PlatWatchClose(watch);
    PlatCloseHandle(quit);
}

TEST_F(WatchTest, TheWaitEndsOnAChangeWhileBlocked)
{
    bool existed = true;
    PlatHandle quit = PlatEventCreate(u"Quiet", &existed);
    ASSERT_NE(quit, nullptr);
    PlatHandle watch = PlatWatchOpen(u"\\Cache");
    ASSERT_NE(watch, nullptr);
    std::thread writer([&] {
        usleep(100000);
        WriteBytes("\\Cache\\city.txt", "newer");
    });
    EXPECT_EQ(PlatWaitTwo(watch, quit), 0);
    writer.join();
    EXPECT_EQ(PlatWaitTwo(nullptr, quit), -1);
    PlatWatchClose(watch);
    PlatCloseHandle(quit);
}

// ---- Named event and mutex across processes ---------------------------------------------

TEST_F(LinuxDeviceTest, EventNameExistsWhileAnyProcessHoldsIt)
{
    bool existed = true;
    PlatHandle event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(RunInChild([] {
                  bool seen = false;
                  PlatHandle again = PlatEventCreate(u"SKYBRIDGEQuitEvent", &seen);
                  return again && seen && PlatGetLastError() == kPlatErrorAlreadyExists ? 0 : 1;
              }),
              0);
    PlatEventSet(event);
    PlatCloseHandle(event);

    // A holder that dies without closing lets go of the name, and the next
    // creator finds the event clear again.
    auto [holder, answer] = ForkHolder([] {
        bool seen = true;
        PlatHandle held = PlatEventCreate(u"SKYBRIDGEQuitEvent", &seen);
        if (held)
            PlatEventSet(held);
        return seen ? 'e' : 'n';
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(answer, 'n');
    event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(existed);
    PlatCloseHandle(event);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(PlatGetLastError(), 0u);
    bool otherExisted = true;
    PlatHandle other = PlatEventCreate(u"Other", &otherExisted);
    ASSERT_NE(other, nullptr);
    PlatEventSet(other);
    EXPECT_EQ(PlatWaitTwo(event, other), 1);  // the new generation is clear
    PlatCloseHandle(other);
    PlatCloseHandle(event);
}

TEST_F(LinuxDeviceTest, MutexOfADeadHolderCanBeTaken)
{
    PlatHandle mutex = PlatMutexCreate(u"DADODODEREROMUTEX");
    ASSERT_NE(mutex, nullptr);
    auto [holder, answer] = ForkHolder([] {
        PlatHandle own = PlatMutexCreate(u"DADODODEREROMUTEX");
        return own && PlatMutexWait(own) ? 'y' : 'n';
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(answer, 'y');
    // While the child holds it, no other opener gets it.
    int probe = open((root / "sync" / "mutex-DADODODEREROMUTEX").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(PlatMutexWait(mutex));
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);  // now ours
    PlatMutexRelease(mutex);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    PlatCloseHandle(mutex);
}

// ---- Run-at-time requests ------------------------------------------------------------------

class RunAtTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        script = root.parent_path() / "program.sh";
        fired = root.parent_path() / "fired.txt";
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s %s\\n' \"$*\" \"$SKYBRIDGE_DEVICE\" >> '" << fired.string() << "'\n";
        out.close();
        chmod(script.c_str(), 0755);
    }
    int64_t LocalNow() { return backend::DeviceClockNow().localSeconds; }
    // The waker's pid, once it has written it down.
    pid_t WakerOf(const std::string& program)
    {
        pid_t pid = 0;
        Eventually([&] {
            backend::Statement query(backend::StateDb(), "SELECT waker_pid FROM run_at WHERE program = ?");
            query.Bind(1, program);
            pid = query.Step() ? static_cast<pid_t>(query.Int(0)) : 0;
            return pid > 0;
        });
        return pid;
    }
    std::string Fired() const
    {
        std::ifstream in(fired);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path script;
    std::filesystem::path fired;
};

TEST_F(RunAtTest, FiresAtItsTimeAfterTheAskerHasEnded)
{
    int64_t due = LocalNow() + 2;
    EXPECT_EQ(RunInChild([&] { return device::SetRunAt(script.string(), due) ? 0 : 1; }), 0);
    auto pending = device::PendingRunAt();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->program, script.string());
    EXPECT_EQ(pending->when, due);
    ASSERT_TRUE(Eventually([&] { return !Fired().empty(); }));
    EXPECT_GE(LocalNow(), due);
    EXPECT_EQ(Fired(), "AppRunAtTime " + root.string() + "\n");
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(RunAtTest, APassedTimeFiresAtOnce)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() - 3600));
    EXPECT_TRUE(Eventually([&] { return !Fired().empty(); }, 20));
}

TEST_F(RunAtTest, ANewerRequestStopsTheOlderWakerAndRemovalTheLast)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 600));
    pid_t older = WakerOf(script.string());
    ASSERT_GT(older, 0);
    // Far enough ahead that it cannot come due while a loaded machine runs the test.
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 900));
    pid_t newer = WakerOf(script.string());
    EXPECT_NE(newer, older);
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(older); }));

    device::RemoveRunAt(script.string());
    EXPECT_FALSE(device::PendingRunAt().has_value());
    // The waker is what starts the program: once it has ended, nothing can fire.
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(newer); }));
    EXPECT_EQ(Fired(), "");
}

TEST_F(RunAtTest, TheWakerFollowsTheDeviceClock)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 3600));
    WakerOf(script.string());
    device::SetClockOffsetSeconds(3600);
    EXPECT_TRUE(Eventually([&] { return !Fired().empty(); }, 20));
}

TEST_F(RunAtTest, PlatformRequestsUseTheDeviceLocalTime)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    PlatTime when = {2031, 7, 0, 15, 4, 30, 0, 0};
    std::u16string program = U16(script.string());
    ASSERT_TRUE(PlatRunAppAtTime(program.c_str(), &when));
    auto pending = device::PendingRunAt();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->when, 1941856200);  // 2031-07-15 04:30:00 as local seconds
    PlatTime invalid = {2031, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(PlatRunAppAtTime(program.c_str(), &invalid));
    EXPECT_EQ(device::PendingRunAt()->when, 1941856200);
    ASSERT_TRUE(PlatRunAppAtTime(program.c_str(), nullptr));
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(RunAtTest, FireStartsThePendingRequestAtOnce)
{
    EXPECT_EQ(device::FireRunAt(), -1);
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 600));
    pid_t waker = WakerOf(script.string());
    pid_t started = device::FireRunAt();
    ASSERT_GT(started, 0);
    int status = 0;
    waitpid(started, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Fired(), "AppRunAtTime " + root.string() + "\n");
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(waker); }));
}

// ---- Clock -------------------------------------------------------------------------------------

TEST(CalendarConversion, FileTimesCountFrom1601WithoutZone)
{
    struct Case {
        PlatTime time;
        uint64_t fileTime;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2010, 4, 6, 3, 9, 5, 7, 250}, 116444736000000000ULL + 1270285507ULL * kUnitsPerSecond + 2500000},
        {{2012, 2, 3, 29, 23, 59, 59, 999}, 116444736000000000ULL + 1330559999ULL * kUnitsPerSecond + 9990000},
    };
    for (const Case& c : cases) {
        PlatFileTime fileTime;
        ASSERT_TRUE(PlatTimeToFileTime(&c.time, &fileTime));
        EXPECT_EQ(Join(fileTime), c.fileTime);
        PlatTime back;
        ASSERT_TRUE(PlatFileTimeToTime(&fileTime, &back));
        EXPECT_EQ(memcmp(&back, &c.time, sizeof back), 0) << c.time.year << " day of week " << back.dayOfWeek;
    }
}

TEST(CalendarConversion, InvalidFieldsAreRejected)
{
    PlatTime invalid[] = {
        {2010, 13, 0, 1, 0, 0, 0, 0}, {2010, 0, 0, 1, 0, 0, 0, 0},  {2011, 2, 0, 29, 0, 0, 0, 0},
        {2010, 4, 0, 31, 0, 0, 0, 0}, {2010, 4, 0, 0, 0, 0, 0, 0},  {2010, 4, 0, 1, 24, 0, 0, 0},
        {2010, 4, 0, 1, 0, 60, 0, 0}, {2010, 4, 0, 1, 0, 0, 60, 0}, {2010, 4, 0, 1, 0, 0, 0, 1000},
        {1600, 12, 0, 31, 0, 0, 0, 0},
    };
    for (const PlatTime& time : invalid) {
        PlatFileTime fileTime;
        EXPECT_FALSE(PlatTimeToFileTime(&time, &fileTime)) << time.year << "-" << time.month << "-" << time.day;
    }
    PlatFileTime tooLarge = {0, 0x80000000u};
    PlatTime time;
    EXPECT_FALSE(PlatFileTimeToTime(&tooLarge, &time));
}

class ClockTest : public DeviceTest {};

TEST_F(ClockTest, UtcBecomesLocalByTheZoneRulesOfThatInstant)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    struct Case {
        uint64_t utc;
        int hours;
    } cases[] = {
        {FileTimeOf(2020, 1, 15, 12, 0), 3},
        {FileTimeOf(2020, 7, 15, 12, 0), 3},
        {FileTimeOf(2010, 7, 15, 12, 0), 4},  // summer time still applied then
        {FileTimeOf(2010, 1, 15, 12, 0), 3},
    };
    for (const Case& c : cases) {
        PlatFileTime utc = Split(c.utc), local;
        ASSERT_TRUE(PlatFileTimeToLocal(&utc, &local));
        EXPECT_EQ(Join(local) - c.utc, static_cast<uint64_t>(c.hours) * 3600 * kUnitsPerSecond);
    }
    ASSERT_TRUE(device::SetTimeZone("UTC"));
    PlatFileTime utc = Split(FileTimeOf(2020, 7, 15, 12, 0)), local;
    ASSERT_TRUE(PlatFileTimeToLocal(&utc, &local));
    EXPECT_EQ(Join(local), Join(utc));

    EXPECT_FALSE(device::SetTimeZone("Nowhere/Atlantis"));
    EXPECT_FALSE(device::SetTimeZone("../../etc/passwd"));
    EXPECT_EQ(device::TimeZone(), "UTC");
    EXPECT_TRUE(device::SetTimeZone(""));
    EXPECT_EQ(device::TimeZone(), "");
}

TEST_F(ClockTest, LocalTimeIsTheHostClockMovedByTheOffsetInTheDeviceZone)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    device::SetClockOffsetSeconds(-86400 * 365);
    EXPECT_EQ(device::ClockOffsetSeconds(), -86400 * 365);
    PlatTime now;
    PlatGetLocalTime(&now);
    PlatFileTime fileTime;
    ASSERT_TRUE(PlatTimeToFileTime(&now, &fileTime));
    double expected = HostNow() - 86400 * 365 + 3 * 3600;
    double got = static_cast<double>(Join(fileTime)) / kUnitsPerSecond - 11644473600.0;
    EXPECT_NEAR(got, expected, 2.0);
    PlatTime check;
    ASSERT_TRUE(PlatFileTimeToTime(&fileTime, &check));
    EXPECT_EQ(check.dayOfWeek, now.dayOfWeek);
}

TEST_F(ClockTest, TickCountRunsFromTheBootMomentAndWraps)
{
    struct timespec uptime;
    clock_gettime(CLOCK_BOOTTIME, &uptime);
    EXPECT_NEAR(device::BootMoment(), HostNow() - (uptime.tv_sec + uptime.tv_nsec / 1e9), 1.0);

    device::SetBootMoment(HostNow() - 179.5);
    uint32_t ticks = PlatTickCount();
    EXPECT_GE(ticks, 179500u);
    EXPECT_LT(ticks, 181000u);

    device::SetBootMoment(HostNow() - 4294967.296 - 5);  // 2^32 ms and 5 s ago
    ticks = PlatTickCount();
    EXPECT_GE(ticks, 5000u);
    EXPECT_LT(ticks, 7000u);
}

// ---- Code page, error texts, messages, program path -------------------------------------

TEST_F(LinuxDeviceTest, AnsiTextConvertsFromTheDeviceCodePage)
{
    Unit out[16];
    EXPECT_EQ(device::AnsiCodePage(), 1252u);
    EXPECT_EQ(PlatAnsiToText("caf\xe9", out, 16), 5u);
    EXPECT_EQ(std::u16string(out), u"caf\u00e9");

    ASSERT_TRUE(device::SetAnsiCodePage(1251));
    EXPECT_EQ(PlatAnsiToText("\xcf\xf0\xe8\xe2\xe5\xf2", out, 16), 7u);
    EXPECT_EQ(U8(out), "Привет");
    EXPECT_EQ(PlatAnsiToText("\xcf\xf0\xe8\xe2\xe5\xf2", out, 6), 0u);  // no room for the terminator
    EXPECT_EQ(PlatAnsiToText("", out, 16), 1u);

    ASSERT_TRUE(device::SetAnsiCodePage(1252));
    EXPECT_EQ(PlatAnsiToText("a\x81z", out, 16), 4u);  // a byte with no character
    EXPECT_EQ(std::u16string(out), u"a\ufffdz");
    EXPECT_FALSE(device::SetAnsiCodePage(99999));
    EXPECT_EQ(device::AnsiCodePage(), 1252u);
}

TEST(ErrorTexts, KnownCodesHaveOneLineUnknownNone)
{
    const uint32_t known[] = {2, 3, 5, 6, 8, 32, 80, 87, 112, 183, 234, 12002, 12005, 12006, 12007, 12029, 12030, 12031, 12152};
    for (uint32_t code : known) {
        Unit out[256];
        uint32_t units = PlatErrorText(code, out, 256);
        ASSERT_GT(units, 0u) << code;
        std::u16string text(out);
        EXPECT_EQ(text.size(), units);
        EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos) << code;
    }
    Unit out[256];
    EXPECT_EQ(PlatErrorText(999999, out, 256), 0u);
    EXPECT_EQ(PlatErrorText(2, out, 4), 0u);  // does not fit
}

TEST_F(LinuxDeviceTest, WindowsMatchClassAndTitleExactly)
{
    device::AddWindow({"S2P", "S2P"});
    EXPECT_TRUE(PlatWindowExists(u"S2P", u"S2P"));
    EXPECT_FALSE(PlatWindowExists(u"S2P", u"s2p"));
    EXPECT_FALSE(PlatWindowExists(u"Other", u"S2P"));
    EXPECT_TRUE(device::RemoveWindow({"S2P", "S2P"}));
    EXPECT_FALSE(PlatWindowExists(u"S2P", u"S2P"));
    EXPECT_FALSE(device::RemoveWindow({"S2P", "S2P"}));
}

TEST(ProgramPath, IsTheRunningExecutableAndBounded)
{
    Unit path[2048];
    ASSERT_TRUE(PlatGetProgramPath(path, 2048));
    EXPECT_EQ(std::filesystem::path(U8(path)), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_FALSE(PlatGetProgramPath(path, 4));
}

// ---- Failure seam ---------------------------------------------------------------------------

TEST_F(LinuxDeviceTest, FaultsFailTheChosenCall)
{
    PlatKey key = PlatRegCreateKey(u"Software\\F");
    ASSERT_NE(key, nullptr);
    faults::Inject("RegWriteDword", 5);
    EXPECT_FALSE(PlatRegWriteDword(key, u"A", 1));
    EXPECT_EQ(PlatGetLastError(), 5u);
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));  // once only

    faults::Inject("RegWriteDword", 112, 3, true);
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(PlatRegWriteDword(key, u"A", 1));
        EXPECT_EQ(PlatGetLastError(), 112u);
    }
    faults::Clear();
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    PlatRegCloseKey(key);
}

TEST_F(LinuxDeviceTest, FaultsComeFromTheEnvironmentToo)
{
    setenv("SKYBRIDGE_FAULTS", "FileOpen:32:2,WatchOpen:3:1:always,Broken:x", 1);
    faults::ReadEnvironment();
    unsetenv("SKYBRIDGE_FAULTS");
    WriteBytes("f.txt", "x");
    PlatHandle first = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 32u);
    PlatHandle third = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(third, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PlatWatchOpen(u""), nullptr);
    PlatCloseHandle(third);
    PlatCloseHandle(first);
}

}  // namespace
