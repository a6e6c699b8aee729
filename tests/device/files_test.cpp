// Emulated files: opening, reading and writing, copies, the archive bit and write times.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include "platform/linux/device_files.h"
#include "tests/device/device_test_support.h"

namespace {

// A small file system of its own mounted on a device folder for one test
// (tmpfs of a given size, or ramfs, which keeps no extended attributes);
// mounting needs the right to, and a test without it is skipped.
class MountedFolder {
public:
    MountedFolder(const std::filesystem::path& folder, const char* type, const char* options) : folder_(folder)
    {
        std::filesystem::create_directories(folder);
        mounted_ = mount(type, folder.c_str(), type, 0, options) == 0;
    }
    ~MountedFolder()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// Files left in a folder besides the ones named.
std::vector<std::string> OtherFiles(const std::filesystem::path& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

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

// What sets the archive bit of a cleared file and what leaves it clear; the
// record lives on the file, so it follows the file through a rename.
TEST_F(LinuxDeviceTest, OnlyAContentWriteSetsTheArchiveBit)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        const char* nameAfter;
        uint32_t attributes;
    } cases[] = {
        {"chmod", [](const std::filesystem::path& file) { chmod(file.c_str(), 0600); }, "c.txt", 0},
        {"chmod read-only", [](const std::filesystem::path& file) { chmod(file.c_str(), 0444); }, "c.txt", 0x01},
        {"rename",
         [](const std::filesystem::path& file) { std::filesystem::rename(file, file.parent_path() / "moved.txt"); },
         "moved.txt", 0},
        {"read", [](const std::filesystem::path& file) { std::ifstream(file).get(); }, "c.txt", 0},
        {"rewrite, same bytes",
         [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc) << "abc"; }, "c.txt",
         kPlatAttributeArchive},
        {"append", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << "d"; }, "c.txt",
         kPlatAttributeArchive},
        {"truncate", [](const std::filesystem::path& file) { truncate(file.c_str(), 1); }, "c.txt",
         kPlatAttributeArchive},
        {"replaced by another file",
         [](const std::filesystem::path& file) {
             std::ofstream(file.parent_path() / "n.txt") << "abc";
             std::filesystem::rename(file.parent_path() / "n.txt", file);
         },
         "c.txt", kPlatAttributeArchive},
        {"copied over", [](const std::filesystem::path&) { EXPECT_TRUE(PlatFileCopy(u"\\D\\src.txt", u"\\D\\c.txt")); },
         "c.txt", kPlatAttributeArchive},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(HostPath("\\D"));
        WriteBytes("\\D\\c.txt", "abc");
        WriteBytes("\\D\\src.txt", "abc");
        ASSERT_TRUE(PlatFileClearAttributes(u"\\D\\c.txt")) << c.what;
        c.change(HostPath("\\D\\c.txt"));
        std::u16string after = U16(std::string("\\D\\") + c.nameAfter);
        EXPECT_EQ(PlatFileGetAttributes(after.c_str()), c.attributes) << c.what;
    }
    // The record is the file's own extended attribute.
    ASSERT_TRUE(PlatFileClearAttributes(u"\\D\\c.txt"));
    char record[128];
    EXPECT_GT(getxattr(HostPath("\\D\\c.txt").c_str(), "user.skybridge.attributes", record, sizeof record), 0);
}

TEST_F(LinuxDeviceTest, WithoutExtendedAttributesTheRecordLiesInTheDeviceState)
{
    MountedFolder plain(HostPath("\\Plain"), "ramfs", nullptr);
    if (!plain.Mounted())
        GTEST_SKIP() << "cannot mount a ramfs here";
    WriteBytes("\\Plain\\c.txt", "abc");
    EXPECT_EQ(PlatFileGetAttributes(u"\\Plain\\c.txt"), kPlatAttributeArchive);
    ASSERT_TRUE(PlatFileClearAttributes(u"\\Plain\\c.txt"));
    EXPECT_EQ(PlatFileGetAttributes(u"\\Plain\\c.txt"), 0u);
    chmod(HostPath("\\Plain\\c.txt").c_str(), 0600);
    EXPECT_EQ(PlatFileGetAttributes(u"\\Plain\\c.txt"), 0u);
    WriteBytes("\\Plain\\c.txt", "abc");
    EXPECT_EQ(PlatFileGetAttributes(u"\\Plain\\c.txt"), kPlatAttributeArchive);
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
    struct timespec times[2] = {{1262304000, 0}, {1262304000, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("from.txt").c_str(), times, 0), 0);
    ASSERT_TRUE(PlatFileClearAttributes(u"to.txt"));
    ASSERT_TRUE(PlatFileCopy(u"from.txt", u"to.txt"));
    EXPECT_EQ(ReadBytes("to.txt"), "new");
    EXPECT_EQ(PlatFileGetAttributes(u"to.txt"), kPlatAttributeArchive);
    PlatFileTime writeTime;
    ASSERT_TRUE(PlatFileFindWriteTime(u"to.txt", &writeTime));
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 0, 0) + 5000000);  // the source's, as the device keeps it
    EXPECT_TRUE(PlatFileCopy(u"from.txt", u"fresh.txt"));
    EXPECT_EQ(ReadBytes("fresh.txt"), "new");
    EXPECT_EQ(OtherFiles(root / "fs", {"from.txt", "to.txt", "fresh.txt"}), std::vector<std::string>());

    EXPECT_FALSE(PlatFileCopy(u"missing.txt", u"to.txt"));
    EXPECT_EQ(PlatGetLastError(), 2u);
    EXPECT_EQ(ReadBytes("to.txt"), "new");

    EXPECT_TRUE(PlatFileDelete(u"from.txt"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("from.txt")));
    EXPECT_FALSE(PlatFileDelete(u"from.txt"));
    EXPECT_EQ(PlatGetLastError(), 2u);
}

// A copy that cannot finish leaves the target as it was, whole, with its
// attributes, and no partial file beside it.
TEST_F(LinuxDeviceTest, AFailedCopyLeavesTheOldFileWhole)
{
    const std::string big(200000, 'n');
    WriteBytes("\\Cache\\city.xml", "old weather");
    WriteBytes("\\Cache\\city.xml.tmp", big);
    ASSERT_TRUE(PlatFileClearAttributes(u"\\Cache\\city.xml"));

    faults::Inject("FileCopyWrite", 112, 2);  // the disk fills up in the second write
    EXPECT_FALSE(PlatFileCopy(u"\\Cache\\city.xml.tmp", u"\\Cache\\city.xml"));
    EXPECT_EQ(PlatGetLastError(), 112u);
    EXPECT_EQ(ReadBytes("\\Cache\\city.xml"), "old weather");
    EXPECT_EQ(PlatFileGetAttributes(u"\\Cache\\city.xml"), 0u);
    EXPECT_EQ(OtherFiles(HostPath("\\Cache"), {"city.xml", "city.xml.tmp"}), std::vector<std::string>());

    // A read-only target, a folder or a FIFO in its place refuse the copy and stay.
    ASSERT_EQ(chmod(HostPath("\\Cache\\city.xml").c_str(), 0444), 0);
    EXPECT_FALSE(PlatFileCopy(u"\\Cache\\city.xml.tmp", u"\\Cache\\city.xml"));
    EXPECT_EQ(PlatGetLastError(), 5u);
    EXPECT_EQ(ReadBytes("\\Cache\\city.xml"), "old weather");
    std::filesystem::create_directories(HostPath("\\Cache\\folder"));
    ASSERT_EQ(mkfifo(HostPath("\\Cache\\fifo").c_str(), 0644), 0);
    for (const char16_t* target : {u"\\Cache\\folder", u"\\Cache\\fifo"}) {
        EXPECT_FALSE(PlatFileCopy(u"\\Cache\\city.xml.tmp", target)) << U8(target);
        EXPECT_EQ(PlatGetLastError(), 5u) << U8(target);
    }
    EXPECT_EQ(OtherFiles(HostPath("\\Cache"), {"city.xml", "city.xml.tmp", "folder", "fifo"}),
              std::vector<std::string>());
}

TEST_F(LinuxDeviceTest, ACopyOntoAFullFileSystemLeavesTheOldFileWhole)
{
    MountedFolder small(HostPath("\\Small"), "tmpfs", "size=16k");
    if (!small.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteBytes("\\Small\\city.xml", "old weather");
    WriteBytes("\\big.xml", std::string(16000, 'n'));  // four pages; one of the four is taken
    EXPECT_FALSE(PlatFileCopy(u"\\big.xml", u"\\Small\\city.xml"));
    EXPECT_EQ(PlatGetLastError(), 112u);
    EXPECT_EQ(ReadBytes("\\Small\\city.xml"), "old weather");
    EXPECT_TRUE(PlatFileCopy(u"\\Small\\city.xml", u"\\Small\\again.xml"));  // the space came back
    EXPECT_EQ(OtherFiles(HostPath("\\Small"), {"city.xml", "again.xml"}), std::vector<std::string>());
}

// A process killed in the middle of a copy leaves the target old or new, whole.
TEST_F(LinuxDeviceTest, ACopyKilledMidwayLeavesTheTargetWhole)
{
    const std::string big(64 << 20, 'n');
    WriteBytes("\\Cache\\city.xml", "old weather");
    WriteBytes("\\Cache\\city.xml.tmp", big);
    fflush(nullptr);
    pid_t copier = fork();
    if (copier == 0)
        _exit(PlatFileCopy(u"\\Cache\\city.xml.tmp", u"\\Cache\\city.xml") ? 0 : 1);
    std::string beside = "city.xml." + std::to_string(copier) + ".copy";
    Eventually([&] { return std::filesystem::exists(HostPath("\\Cache\\" + beside)) || ProcessEnded(copier); });
    kill(copier, SIGKILL);
    waitpid(copier, nullptr, 0);
    std::string target = ReadBytes("\\Cache\\city.xml");
    EXPECT_TRUE(target == "old weather" || target == big) << target.size() << " bytes";
}

// A copy that ends before its rename (here: killed by the file size limit
// halfway through its write) leaves its beside file; the next copy into the
// folder removes it, while the beside file of a writer still at work stays.
TEST_F(LinuxDeviceTest, NoBesideFileOutlivesItsWriter)
{
    WriteBytes("\\Cache\\city.xml", "old weather");
    WriteBytes("\\Cache\\city.xml.tmp", std::string(2 << 20, 'n'));
    WriteBytes("\\Cache\\other.xml.tmp", "other");
    fflush(nullptr);
    pid_t copier = fork();
    if (copier == 0) {
        struct rlimit noCore = {0, 0};
        struct rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(PlatFileCopy(u"\\Cache\\city.xml.tmp", u"\\Cache\\city.xml") ? 0 : 1);
    }
    int status = 0;
    waitpid(copier, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::string stale = "city.xml." + std::to_string(copier) + ".copy";
    ASSERT_TRUE(std::filesystem::exists(HostPath("\\Cache\\" + stale)));
    EXPECT_EQ(ReadBytes("\\Cache\\city.xml"), "old weather");

    // A writer at work: its replacement made, not yet renamed.
    auto [writer, made] = ForkHolder([] {
        auto folder = device::OpenEntry(*device::HostPath(u"\\Cache\\w.xml"), false);
        static std::optional<device::Replacement> held;
        held.emplace(folder->folder.get(), "w.xml", 0644);
        return held->Ok() ? 'y' : 'n';
    });
    ASSERT_EQ(made, 'y');
    const std::string working = "w.xml." + std::to_string(writer) + ".copy";
    EXPECT_TRUE(std::filesystem::exists(HostPath("\\Cache\\" + working)));

    ASSERT_TRUE(PlatFileCopy(u"\\Cache\\other.xml.tmp", u"\\Cache\\other.xml"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("\\Cache\\" + stale)));
    EXPECT_TRUE(std::filesystem::exists(HostPath("\\Cache\\" + working)));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_TRUE(PlatFileCopy(u"\\Cache\\other.xml.tmp", u"\\Cache\\other.xml"));
    EXPECT_EQ(OtherFiles(HostPath("\\Cache"), {"city.xml", "city.xml.tmp", "other.xml", "other.xml.tmp"}),
              std::vector<std::string>());
}

// Only regular files are files: a FIFO, a device node or a link to either is
// refused at once, for every kind of open, as a file that cannot be opened.
TEST_F(LinuxDeviceTest, OnlyRegularFilesOpen)
{
    WriteBytes("\\Data\\file.txt", "x");
    ASSERT_EQ(mkfifo(HostPath("\\Data\\fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(HostPath("\\Data\\fifo"), HostPath("\\Data\\to-fifo"));
    std::filesystem::create_symlink("/dev/zero", HostPath("\\Data\\to-device"));
    std::filesystem::create_symlink(HostPath("\\Data\\file.txt"), HostPath("\\Data\\to-file"));
    EXPECT_EQ(
        RunInChild([] {
            alarm(30);  // a hang fails the test instead of stopping it
            int failures = 0;
            for (const char16_t* path : {u"\\Data\\fifo", u"\\Data\\to-fifo", u"\\Data\\to-device"}) {
                for (uint32_t access : {kPlatAccessRead, kPlatAccessWrite}) {
                    for (PlatDisposition disposition : {kPlatOpenExisting, kPlatCreateAlways}) {
                        PlatHandle file = PlatFileOpen(path, access, kPlatShareRead, disposition);
                        if (file != nullptr || PlatGetLastError() != 5) {
                            fprintf(stderr, "%s opened or not refused (%u)\n", U8(path).c_str(), PlatGetLastError());
                            ++failures;
                        }
                    }
                }
                if (PlatFileCopy(path, u"\\Data\\copy.txt") || PlatGetLastError() != 5)
                    ++failures;
                if (PlatFileClearAttributes(path) || PlatGetLastError() != 5)
                    ++failures;
            }
            PlatHandle linked = PlatFileOpen(u"\\Data\\to-file", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
            if (linked == nullptr)
                ++failures;
            else
                PlatCloseHandle(linked);
            return failures;
        }),
        0);
    EXPECT_EQ(PlatFileGetAttributes(u"\\Data\\fifo"), kPlatAttributeArchive);  // never cleared
}

TEST_F(LinuxDeviceTest, WriteTimeIsTheModificationTimeInDeviceTime)
{
    WriteBytes("t.txt", "x");
    struct timespec times[2] = {{1262304000, 0}, {1262304000, 123456700}};  // 2010-01-01 00:00:00.1234567 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("t.txt").c_str(), times, 0), 0);
    PlatFileTime writeTime = {1, 1};
    ASSERT_TRUE(PlatFileFindWriteTime(u"t.txt", &writeTime));
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 0, 0) + 1234567);

    // The device clock runs 90 minutes ahead: so do its file times.
    device::SetClockOffsetSeconds(90 * 60);
    ASSERT_TRUE(PlatFileFindWriteTime(u"t.txt", &writeTime));
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 1, 30) + 1234567);
    device::SetClockOffsetSeconds(0);

    PlatFileTime untouched = {5, 6};
    EXPECT_FALSE(PlatFileFindWriteTime(u"none.txt", &untouched));
    EXPECT_EQ(untouched.low, 5u);
    EXPECT_EQ(untouched.high, 6u);
}

// A write time asked right after the attributes of the same file may come
// from the attributes' own look at it; a platform call between, or another
// file, and the file is looked at anew.
TEST_F(LinuxDeviceTest, AWriteTimeAfterOtherCallsLooksAtTheFileAnew)
{
    WriteBytes("t.txt", "x");
    WriteBytes("u.txt", "y");
    auto setWriteTime = [&](const char* name, time_t seconds) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, HostPath(name).c_str(), times, 0), 0);
    };
    setWriteTime("t.txt", 1262304000);  // 2010-01-01 00:00 UTC
    setWriteTime("u.txt", 1262304120);
    PlatFileTime writeTime;

    ASSERT_NE(PlatFileGetAttributes(u"t.txt"), kPlatInvalidAttributes);
    setWriteTime("t.txt", 1262304060);
    ASSERT_TRUE(PlatFileFindWriteTime(u"u.txt", &writeTime));  // another file
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 0, 2));
    ASSERT_TRUE(PlatFileFindWriteTime(u"t.txt", &writeTime));  // a call between
    EXPECT_EQ(Join(writeTime), FileTimeOf(2010, 1, 1, 0, 1));
}

}  // namespace
