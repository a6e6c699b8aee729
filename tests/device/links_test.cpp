// Links under fs/: followed while they lead to another place in fs/, refused
// as a file that cannot be opened where they lead out of it, for every file
// call, the copy, the attributes and the watch alike.
#include <sys/xattr.h>

#include "tests/device/device_test_support.h"

namespace {

class LinksTest : public LinuxDeviceTest {
protected:
    void SetUp() override
    {
        LinuxDeviceTest::SetUp();
        outside = root.parent_path() / "outside";
        std::filesystem::create_directories(outside);
        std::ofstream(outside / "host.txt") << "host";
        ASSERT_EQ(chmod((outside / "host.txt").c_str(), 0444), 0);
        WriteBytes("\\src.txt", "device");
        WriteBytes("\\Cache\\index.dat", "index");
    }

    // The host file and its folder as the test made them.
    void ExpectOutsideUntouched(const std::string& what) const
    {
        std::ifstream in(outside / "host.txt");
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "host") << what;
        struct stat status;
        ASSERT_EQ(lstat((outside / "host.txt").c_str(), &status), 0) << what;
        EXPECT_EQ(status.st_mode & 0777, 0444u) << what << ": made writable";
        char record[128];
        EXPECT_LT(getxattr((outside / "host.txt").c_str(), "user.skybridge.attributes", record, sizeof record), 0)
            << what << ": given an attribute";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outside))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"host.txt"}) << what;
    }

    void Link(const std::filesystem::path& target, const std::string& devicePath) const
    {
        std::filesystem::create_directories(HostPath(devicePath).parent_path());
        std::filesystem::create_symlink(target, HostPath(devicePath));
    }

    std::filesystem::path outside;  // a host folder beside the device folder
};

TEST_F(LinksTest, ALinkThatLeadsOutIsAFileThatCannotBeOpened)
{
    Link(outside / "host.txt", "\\Cache\\City1.xml");         // absolute
    Link("../../../outside/host.txt", "\\Cache\\City2.xml");  // relative, climbing out
    Link(outside, "\\Out");                                   // a folder
    Link("/", "\\Top");                                       // the host's root
    Link("../Cache/../../../outside", "\\In\\Out");           // in and out again
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when the call failed as a refused file does
    } cases[] = {
        {"read through a file link",
         [] { return PlatFileOpen(u"\\Cache\\City1.xml", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting) == 0; }},
        {"write through a file link",
         [] { return PlatFileOpen(u"\\Cache\\City1.xml", kPlatAccessWrite, kPlatShareRead, kPlatCreateAlways) == 0; }},
        {"read through a relative link",
         [] { return PlatFileOpen(u"\\Cache\\City2.xml", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting) == 0; }},
        {"create in a linked folder",
         [] { return PlatFileOpen(u"\\Out\\new.txt", kPlatAccessWrite, kPlatShareRead, kPlatCreateNew) == 0; }},
        {"read in a linked folder",
         [] { return PlatFileOpen(u"\\Out\\host.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting) == 0; }},
        {"read a host file under /",
         [] { return PlatFileOpen(u"\\Top\\etc\\hostname", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting) == 0; }},
        {"read through a link that goes in and out",
         [] { return PlatFileOpen(u"\\In\\Out\\host.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting) == 0; }},
        {"clear the attributes", [] { return !PlatFileClearAttributes(u"\\Cache\\City1.xml"); }},
        {"clear the attributes in a linked folder", [] { return !PlatFileClearAttributes(u"\\Out\\host.txt"); }},
        {"read the attributes", [] { return PlatFileGetAttributes(u"\\Cache\\City1.xml") == kPlatInvalidAttributes; }},
        {"copy over a file link", [] { return !PlatFileCopy(u"\\src.txt", u"\\Cache\\City1.xml"); }},
        {"copy into a linked folder", [] { return !PlatFileCopy(u"\\src.txt", u"\\Out\\host.txt"); }},
        {"copy a new file into a linked folder", [] { return !PlatFileCopy(u"\\src.txt", u"\\Out\\copy.txt"); }},
        {"copy from a file link", [] { return !PlatFileCopy(u"\\Cache\\City1.xml", u"\\dst.txt"); }},
        {"delete in a linked folder", [] { return !PlatFileDelete(u"\\Out\\host.txt"); }},
        {"watch a linked folder", [] { return PlatWatchOpen(u"\\Out") == 0; }},
        {"watch the host's root", [] { return PlatWatchOpen(u"\\Top") == 0; }},
    };
    for (const Case& c : cases) {
        backend::SetLastError(0);
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(PlatGetLastError(), 5u) << c.what;
        ExpectOutsideUntouched(c.what);
    }
    PlatFileTime writeTime;
    EXPECT_FALSE(PlatFileFindWriteTime(u"\\Out\\*.txt", &writeTime));
    EXPECT_FALSE(PlatFileFindWriteTime(u"\\Cache\\City1.xml", &writeTime));
    EXPECT_FALSE(std::filesystem::exists(HostPath("\\dst.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(HostPath("\\Cache\\City1.xml")));  // not replaced by the copy
}

TEST_F(LinksTest, ALinkThatStaysInsideIsFollowed)
{
    WriteBytes("\\Data\\city.xml", "weather");
    Link(HostPath("\\Data\\city.xml"), "\\Cache\\absolute.xml");
    Link("../Data/city.xml", "\\Cache\\relative.xml");
    Link("Data", "\\Linked");
    for (const char16_t* path : {u"\\Cache\\absolute.xml", u"\\Cache\\relative.xml", u"\\Linked\\city.xml"}) {
        PlatHandle file = PlatFileOpen(path, kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
        ASSERT_NE(file, nullptr) << U8(path);
        char buffer[16] = {};
        uint32_t got = 0;
        EXPECT_TRUE(PlatFileRead(file, buffer, sizeof buffer, &got));
        EXPECT_EQ(std::string(buffer, got), "weather") << U8(path);
        PlatCloseHandle(file);
    }
    // The attributes and a copy reach the file the link leads to; the link stays.
    ASSERT_TRUE(PlatFileClearAttributes(u"\\Cache\\relative.xml"));
    EXPECT_EQ(PlatFileGetAttributes(u"\\Data\\city.xml"), 0u);
    ASSERT_TRUE(PlatFileCopy(u"\\src.txt", u"\\Cache\\absolute.xml"));
    EXPECT_EQ(ReadBytes("\\Data\\city.xml"), "device");
    EXPECT_TRUE(std::filesystem::is_symlink(HostPath("\\Cache\\absolute.xml")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostPath("\\Data")), {}), 1);  // no copy left beside
    PlatHandle watch = PlatWatchOpen(u"\\Linked");
    EXPECT_NE(watch, nullptr);
    PlatWatchClose(watch);
}

}  // namespace
