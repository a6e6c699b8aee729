// The folder watch and the two-handle wait on the quit event.
#include "tests/device/device_test_support.h"

namespace {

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
    // A copy over a file changes that file, even one of no bytes from a folder elsewhere.
    WriteBytes("\\empty.txt", "");
    EXPECT_TRUE(Wakes([&] { EXPECT_TRUE(PlatFileCopy(u"\\empty.txt", u"\\Cache\\copy.txt")); }));

    EXPECT_FALSE(Wakes([] {}));
    EXPECT_FALSE(Wakes([&] { close(open((folder / "empty.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::rename(folder / "empty.txt", folder / "renamed.txt"); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::remove(folder / "renamed.txt"); }));
    EXPECT_FALSE(Wakes([&] { std::filesystem::create_directory(folder / "sub"); }));
    EXPECT_FALSE(Wakes([&] { WriteBytes("\\Cache\\sub\\deeper.txt", "x"); }));  // no subfolders
    EXPECT_FALSE(Wakes([&] { chmod(folder.c_str(), 0700); }));                  // the folder's own attributes
}

// The folder taken from its name wakes the watch, so that the watcher looks
// at what the name holds now; each case starts from a fresh folder.
TEST_F(WatchTest, WakesWhenTheFolderGoesFromItsName)
{
    const std::filesystem::path above = folder.parent_path();
    struct Case {
        const char* what;
        const char16_t* watched;
        std::function<void()> change;
    } cases[] = {
        {"deleted", u"\\Cache", [&] { std::filesystem::remove_all(folder); }},
        {"moved", u"\\Cache", [&] { std::filesystem::rename(folder, above / "Cache.old"); }},
        {"replaced by a rename", u"\\Cache",
         [&] {
             std::filesystem::create_directories(above / "Cache.new");
             std::filesystem::remove(folder / "city.txt");
             std::filesystem::rename(above / "Cache.new", folder);
         }},
        {"swapped", u"\\Cache",
         [&] {
             std::filesystem::create_directories(above / "Cache.new");
             EXPECT_EQ(renameat2(AT_FDCWD, (above / "Cache.new").c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE),
                       0);
         }},
        {"a folder above moved", u"\\Deep\\Cache",
         [&] { std::filesystem::rename(HostPath("\\Deep"), HostPath("\\Deep.old")); }},
    };
    for (const Case& c : cases) {
        for (const char* leftover : {"\\Cache", "\\Cache.old", "\\Cache.new", "\\Deep", "\\Deep.old"})
            std::filesystem::remove_all(HostPath(leftover));
        WriteBytes("\\Cache\\city.txt", "old");
        WriteBytes("\\Deep\\Cache\\city.txt", "old");
        PlatHandle watch = PlatWatchOpen(c.watched);
        ASSERT_NE(watch, nullptr) << c.what;
        c.change();
        EXPECT_EQ(PlatWaitTwo(watch, alreadySet), 0) << c.what;
        PlatWatchClose(watch);
    }
    // Armed again on the folder that the name holds now, the watch sees its changes.
    std::filesystem::remove_all(folder);
    WriteBytes("\\Cache\\city.txt", "new folder");
    EXPECT_TRUE(Wakes([&] { WriteBytes("\\Cache\\city.txt", "newer"); }));
}

// A closed watch leaves its inotify instance to the next watch of the
// process; nothing that the old watches saw reaches the new one.
TEST_F(WatchTest, AWatchOpenedAfterOthersSeesOnlyItsOwnChanges)
{
    auto inotifyDescriptors = [] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify";
        }
        return count;
    };
    PlatHandle unread = PlatWatchOpen(u"\\Cache");
    ASSERT_NE(unread, nullptr);
    WriteBytes("\\Cache\\city.txt", "never waited for");
    PlatWatchClose(unread);
    WriteBytes("\\Gone\\city.txt", "old");
    PlatHandle gone = PlatWatchOpen(u"\\Gone");
    ASSERT_NE(gone, nullptr);
    std::filesystem::remove_all(HostPath("\\Gone"));
    PlatWatchClose(gone);

    const size_t before = inotifyDescriptors();
    EXPECT_FALSE(Wakes([] {}));
    EXPECT_TRUE(Wakes([&] { WriteBytes("\\Cache\\city.txt", "new"); }));
    EXPECT_FALSE(Wakes([] {}));
    EXPECT_EQ(inotifyDescriptors(), before);
}

// A child shares its parent's descriptors: a watch it opens has an inotify
// instance of its own, so that neither takes the other's changes.
TEST_F(WatchTest, AForkedChildWatchesWithAnInstanceOfItsOwn)
{
    EXPECT_FALSE(Wakes([] {}));  // leaves the parent's instance for its next watch
    bool existed = true;
    PlatHandle quiet = PlatEventCreate(u"Quiet", &existed);
    ASSERT_NE(quiet, nullptr);
    int armed[2], go[2];
    ASSERT_EQ(pipe(armed), 0);
    ASSERT_EQ(pipe(go), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a change taken by the parent would leave the wait blocked
        PlatHandle watch = PlatWatchOpen(u"\\Cache");
        char byte = 0;
        if (watch == nullptr || write(armed[1], "a", 1) != 1 || read(go[0], &byte, 1) != 1)
            _exit(2);
        _exit(PlatWaitTwo(watch, quiet) == 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(armed[0], &byte, 1), 1);
    WriteBytes("\\Cache\\city.txt", "for the child");
    // The parent's next watch drains its own instance before it arms; only then does the child look.
    PlatHandle watch = PlatWatchOpen(u"\\Cache");
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    for (int end : {armed[0], armed[1], go[0], go[1]})
        close(end);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    PlatWatchClose(watch);
    PlatCloseHandle(quiet);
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
    // The writer touches the host file only: the backend serves one thread.
    std::filesystem::path city = HostPath("\\Cache\\city.txt");
    std::thread writer([city] {
        usleep(100000);
        std::ofstream(city, std::ios::binary | std::ios::trunc) << "newer";
    });
    EXPECT_EQ(PlatWaitTwo(watch, quit), 0);
    writer.join();
    EXPECT_EQ(PlatWaitTwo(nullptr, quit), -1);
    PlatWatchClose(watch);
    PlatCloseHandle(quit);
}

}  // namespace
