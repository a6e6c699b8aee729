// The device folder: made private with an empty registry, device paths mapped into fs/.
#include <set>

#include "tests/device/device_test_support.h"

namespace {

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
    EXPECT_EQ(device::HostPath(u"\\My Storage\\Program Files\\x.txt"),
              root / "fs" / "My Storage" / "Program Files" / "x.txt");
    EXPECT_EQ(device::HostPath(u"skybridge.txt"), root / "fs" / "skybridge.txt");
    EXPECT_FALSE(device::HostPath(u"\\My Storage\\..\\..\\registry.db").has_value());
    EXPECT_EQ(PlatFileOpen(u"\\..\\state.db", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 3u);
}

// Each way a device folder can be unusable gives one line that names the
// folder and the cause.
TEST_F(LinuxDeviceTest, AnUnusableDeviceFolderIsToldWithItsCause)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* cause;
    } cases[] = {
        {"usable", [](const std::filesystem::path&) {}, ""},
        {"a file in its place",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "not a folder";
         },
         "is not a folder"},
        {"a damaged registry",
         [](const std::filesystem::path& folder) { std::ofstream(folder / "registry.db") << std::string(4096, 'x'); },
         "registry.db cannot be opened (file is not a database)"},
        {"a damaged state store",
         [](const std::filesystem::path& folder) { std::ofstream(folder / "state.db") << std::string(4096, 'x'); },
         "state.db cannot be opened (file is not a database)"},
        {"a file for fs/",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove_all(folder / "fs");
             std::ofstream(folder / "fs") << "";
         },
         "fs is not a folder"},
        {"a parent that is a file",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "";
             setenv("SKYBRIDGE_DEVICE", (folder / "device").c_str(), 1);
         },
         "cannot be reached (Not a directory)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path folder = root.parent_path() / ("device" + std::to_string(index++));
        setenv("SKYBRIDGE_DEVICE", folder.c_str(), 1);
        ASSERT_EQ(device::DeviceProblem(), "");
        backend::CloseStores();
        c.spoil(folder);
        std::string problem = device::DeviceProblem();
        std::string named = getenv("SKYBRIDGE_DEVICE");
        EXPECT_EQ(problem, *c.cause ? "device folder " + named + ": " + c.cause : std::string());
        backend::CloseStores();
    }
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);
}

// A folder is a device folder by what it holds: an empty one becomes a
// device, one that holds anything else (a home folder) is refused by name and
// no store or folder of a device is made in it by a store's reader either.
TEST_F(LinuxDeviceTest, AFolderThatHoldsWhatNoDeviceHoldsIsNeverMadeIntoOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // made in the folder first; "name/" is a folder
        const char* foreign;               // the entry named, "" when the folder is a device
    } cases[] = {
        {"empty", {}, ""},
        {"a device's stores only", {"registry.db", "state.db-journal"}, ""},
        {"a home folder", {".bashrc", "Documents/", "fs/"}, ".bashrc"},
        {"one file beside a device", {"fs/", "sync/", "registry.db", "photos.zip"}, "photos.zip"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path folder = root.parent_path() / ("folder" + std::to_string(index++));
        std::filesystem::create_directories(folder);
        for (const std::string& entry : c.entries) {
            if (entry.back() == '/')
                std::filesystem::create_directory(folder / entry);
            else
                std::ofstream(folder / entry) << "";
        }
        std::set<std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            before.insert(entry.path().filename().string());
        setenv("SKYBRIDGE_DEVICE", folder.c_str(), 1);
        backend::CloseStores();
        device::Root();
        device::RegGetValue("Software\\orvex\\skybridge", "Log");
        device::ClockOffsetSeconds();
        std::string problem = device::DeviceProblem();
        std::set<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            after.insert(entry.path().filename().string());
        if (*c.foreign) {
            EXPECT_EQ(problem, "device folder " + folder.string() + ": holds \"" + c.foreign +
                                   "\", which no device folder holds");
            EXPECT_EQ(device::ForeignFolderProblem(), problem);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(problem, "");
            EXPECT_TRUE(after.count("fs") && after.count("sync") && after.count("registry.db")) << problem;
        }
        backend::CloseStores();
    }
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);
}

// Root may write everywhere: the folder is made unwritable for another user,
// in a child that becomes that user.
TEST_F(LinuxDeviceTest, AnUnwritableDeviceFolderIsTold)
{
    ASSERT_EQ(device::DeviceProblem(), "");
    backend::CloseStores();
    const uid_t kNobody = 65534;
    bool asRoot = geteuid() == 0;
    if (asRoot) {
        chmod(root.parent_path().c_str(), 0755);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    chmod(root.c_str(), 0555);
    int result = RunInChild([&] {
        if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            return 2;
        return device::DeviceProblem() == "device folder " + root.string() + ": cannot be written (Permission denied)"
                   ? 0
                   : 1;
    });
    chmod(root.c_str(), 0700);
    EXPECT_EQ(result, 0);
}

}  // namespace
