// The failure seam itself: a fault aimed at a call fails it as the device
// would, aimed by count or by the call's path or name, and a fault that
// cannot be aimed is an error rather than a fault that never fires.
#include "tests/device/device_test_support.h"

namespace {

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

PlatHandle OpenForWriting(const Unit* path)
{
    return PlatFileOpen(path, kPlatAccessWrite, kPlatShareRead, kPlatCreateAlways);
}

bool WriteOne(PlatHandle file)
{
    uint32_t written = 0;
    return PlatFileWrite(file, "x", 1, &written);
}

// Calls of other paths neither fail nor count: the second write to the .tmp
// file fails however many writes to other files come between.
TEST_F(LinuxDeviceTest, AFaultAimedByPathCountsOnlyThatPathsCalls)
{
    PlatHandle log = OpenForWriting(u"\\skybridge.txt");
    PlatHandle temp = OpenForWriting(u"\\City7.XML.tmp");
    ASSERT_NE(log, nullptr);
    ASSERT_NE(temp, nullptr);
    faults::Inject("FileWrite@*.tmp", 112, 2);
    EXPECT_TRUE(WriteOne(log));
    EXPECT_TRUE(WriteOne(temp));
    EXPECT_TRUE(WriteOne(log));
    EXPECT_TRUE(WriteOne(log));
    EXPECT_FALSE(WriteOne(temp));
    EXPECT_EQ(PlatGetLastError(), 112u);
    EXPECT_TRUE(WriteOne(temp));
    EXPECT_TRUE(faults::Unspent().empty());
    PlatCloseHandle(temp);
    PlatCloseHandle(log);
}

TEST_F(LinuxDeviceTest, PatternsMatchTheWholeTargetOfEachKindOfCall)
{
    WriteBytes("\\Cache\\index.dat", "x");
    WriteBytes("\\Cache\\other.dat", "x");

    // The whole path, case ignored: "index.dat" alone is no suffix pattern.
    faults::Inject("FileGetAttributes@index.dat", 5);
    EXPECT_NE(PlatFileGetAttributes(u"\\Cache\\index.dat"), kPlatInvalidAttributes);
    faults::Clear();
    faults::Inject("FileGetAttributes@*\\INDEX.dat", 5);
    EXPECT_NE(PlatFileGetAttributes(u"\\Cache\\other.dat"), kPlatInvalidAttributes);
    EXPECT_EQ(PlatFileGetAttributes(u"\\Cache\\index.dat"), kPlatInvalidAttributes);

    // A file handle is aimed at by the path it was opened with.
    PlatHandle other = PlatFileOpen(u"\\Cache\\other.dat", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    PlatHandle index = PlatFileOpen(u"\\Cache\\index.dat", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(index, nullptr);
    uint32_t size = 0;
    faults::Inject("FileSize@*index.dat", 5);
    EXPECT_TRUE(PlatFileSize(other, &size));
    EXPECT_FALSE(PlatFileSize(index, &size));
    PlatCloseHandle(index);
    PlatCloseHandle(other);

    // A copy by either of its paths.
    faults::Inject("FileCopy@*index.dat", 32);
    EXPECT_TRUE(PlatFileCopy(u"\\Cache\\other.dat", u"\\Cache\\copy.dat"));
    EXPECT_FALSE(PlatFileCopy(u"\\Cache\\other.dat", u"\\Cache\\index.dat"));

    // Registry values by their name, keys by their subkey.
    PlatKey key = PlatRegCreateKey(u"Software\\Spb Software House\\Spb Weather\\Cities");
    ASSERT_NE(key, nullptr);
    faults::Inject("RegWriteDword@Order", 5);
    EXPECT_TRUE(PlatRegWriteDword(key, u"OrderOld", 1));
    EXPECT_FALSE(PlatRegWriteDword(key, u"Order", 1));
    faults::Inject("RegOpenKey@*\\Cities", 5);
    PlatKey settings = PlatRegCreateKey(u"Software\\Spb Software House\\Spb Weather\\Settings");
    PlatKey reopened = PlatRegOpenKey(u"Software\\Spb Software House\\Spb Weather\\Settings");
    EXPECT_NE(reopened, nullptr);
    EXPECT_EQ(PlatRegOpenKey(u"Software\\Spb Software House\\Spb Weather\\Cities"), nullptr);
    PlatRegCloseKey(reopened);
    PlatRegCloseKey(settings);
    PlatRegCloseKey(key);
    EXPECT_TRUE(faults::Unspent().empty());
}

TEST_F(LinuxDeviceTest, AFaultThatHasNotFailedACallIsReportedUnspent)
{
    faults::Inject("FileDelete@*.tmp", 5, 2);
    faults::Inject("WaitTwo", 6, 1, true);
    WriteBytes("a.tmp", "x");
    EXPECT_TRUE(PlatFileDelete(u"a.tmp"));
    EXPECT_EQ(faults::Unspent(), (std::vector<std::string>{"FileDelete@*.tmp:5:2", "WaitTwo:6:1:always"}));
}

// A misspelt call, or a pattern for a call that has nothing to match it
// against, would be a fault that silently never fires: the test stops instead.
TEST_F(LinuxDeviceTest, AFaultThatCannotBeAimedStopsTheTest)
{
    // Forked without a new exec: the ARM test run has no binfmt to exec its binary again.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(faults::Inject("RegWriteStrng", 5), "unknown platform call \"RegWriteStrng\"");
    EXPECT_DEATH(faults::Inject("WaitTwo@*quit*", 6), "\"WaitTwo\" has no target");
    EXPECT_DEATH(faults::Inject("FileOpen@", 5), "empty pattern");
}

TEST_F(LinuxDeviceTest, FaultsComeFromTheEnvironmentToo)
{
    setenv("SKYBRIDGE_FAULTS", "FileOpen:32:2,WatchOpen:3:1:always,FileDelete@*.tmp:5", 1);
    EXPECT_EQ(faults::ReadEnvironment(), "");
    unsetenv("SKYBRIDGE_FAULTS");
    WriteBytes("f.txt", "x");
    WriteBytes("f.tmp", "x");
    PlatHandle first = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 32u);
    PlatHandle third = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(third, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PlatWatchOpen(u""), nullptr);
    EXPECT_TRUE(PlatFileDelete(u"f.txt"));
    EXPECT_FALSE(PlatFileDelete(u"f.tmp"));
    PlatCloseHandle(third);
    PlatCloseHandle(first);
}

// One bad entry is an error naming it, and none of the entries is taken.
TEST_F(LinuxDeviceTest, ABadEnvironmentEntryIsAnErrorAndAddsNoFault)
{
    struct Case {
        const char* faults;
        const char* error;
    };
    const Case cases[] = {
        {"FileOpen:5,RegWriteStrng:5", "unknown platform call \"RegWriteStrng\""},
        {"FileOpen:5,Broken:x", "unknown platform call \"Broken\""},
        {"FileOpen", "is not Call[@PATTERN]:code[:nth[:always]]"},
        {"FileOpen:5:1:always:again", "is not Call[@PATTERN]:code[:nth[:always]]"},
        {"FileOpen:x", "the error code is not a number"},
        {"FileOpen:5:0", "the call count is not a number from 1"},
        {"FileOpen:5:-1", "the call count is not a number from 1"},
        {"FileOpen:5:1:forever", "the last field can only be \"always\""},
        {"WaitTwo@x:6", "\"WaitTwo\" has no target"},
    };
    WriteBytes("f.txt", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        setenv("SKYBRIDGE_FAULTS", c.faults, 1);
        std::string error = faults::ReadEnvironment();
        unsetenv("SKYBRIDGE_FAULTS");
        EXPECT_EQ(error.rfind("SKYBRIDGE_FAULTS: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(faults::Unspent().empty());
    }
    PlatHandle file = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(file, nullptr);
    PlatCloseHandle(file);
}

}  // namespace
