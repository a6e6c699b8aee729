// Emulated files: opening, reading and writing, copies, the archive bit and write times.
#include "tests/device/device_test_support.h"

namespace {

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

}  // namespace
