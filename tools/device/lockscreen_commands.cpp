// lockscreen, lockscreen --html FILE, lockscreen --png FILE: what the lock
// screen shows, as its two registry values, as a page, or as an image of that
// page rendered by a headless browser.
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "platform/linux/device.h"
#include "tools/device/browser.h"
#include "tools/device/commands.h"
#include "tools/device/device_time.h"
#include "tools/device/file_access.h"
#include "tools/device/lockscreen_page.h"
#include "tools/device/program_settings.h"
#include "tools/device/suggest.h"
#include "tools/device/text_convert.h"

namespace device_tool {

static const std::string kLockscreenUsage = CommandUsage("lockscreen");

// The device's clock now, in its zone.
static void ReadDeviceClock(LockScreenView* view)
{
    std::string zone = device::TimeZone();
    view->deviceZone = zone.empty() ? HostZoneName() + " (the host's)" : zone;
    device::DeviceZone deviceZone;
    time_t now = time(nullptr) + static_cast<time_t>(device::ClockOffsetSeconds());
    struct tm fields;
    if (localtime_r(&now, &fields) == nullptr)
        return;
    char text[64];
    strftime(text, sizeof text, "%H:%M", &fields);
    view->deviceTime = text;
    strftime(text, sizeof text, "%A %e %B %Y", &fields);
    view->deviceDate = text[0] ? text : "";
    if (view->deviceDate.find("  ") != std::string::npos)
        view->deviceDate.erase(view->deviceDate.find("  "), 1);  // "%e" pads a one-digit day
    view->deviceClock = FormatLocalTime(fields);
}

static LockScreenView ReadView()
{
    LockScreenView view;
    if (std::optional<std::string> weather = LockScreenValue(kUserWeatherValue)) {
        view.userWeather = *weather;
        view.userWeatherPresent = true;
    }
    if (std::optional<std::string> wallpaper = LockScreenValue(kWallpaperValue)) {
        view.wallpaper = *wallpaper;
        view.wallpaperPresent = true;
        if (std::optional<std::filesystem::path> host = device::HostPath(ToDeviceText(*wallpaper))) {
            view.wallpaperHostPath = host->string();
            int read = ReadDeviceFile(view.wallpaperHostPath, &view.wallpaperBytes, kMaxEmbeddedWallpaperBytes,
                                      &view.wallpaperSize);
            view.wallpaperRead = read == 0;
            view.wallpaperTooLarge = read == EFBIG;
        }
    }
    view.lastUpdateShown = ProgramSettings().ShowLastUpdateTime != 0;
    ReadDeviceClock(&view);
    return view;
}

// A wallpaper too large to embed is named on the page, and said here.
static LockScreenView ReadViewTelling(const char* command)
{
    LockScreenView view = ReadView();
    if (view.wallpaperTooLarge)
        std::cerr << command << ": the wallpaper " << view.wallpaper << " is " << view.wallpaperSize
                  << " bytes, more than the " << kMaxEmbeddedWallpaperBytes
                  << " that a page embeds: the page names it instead" << std::endl;
    return view;
}

static int WriteHtml(const std::string& file, std::string* error)
{
    if (int written = WriteOutsideFile(file, LockScreenPage(ReadViewTelling("lockscreen --html"))))
        return Failure("lockscreen --html: cannot write " + file + " (" + FileErrorText(written) + ")", error);
    return kExitOk;
}

static int WritePng(const std::string& file, std::string* error)
{
    std::string why;
    std::optional<std::string> browser = FindBrowser(&why);
    if (!browser)
        return Failure("lockscreen --png: " + why, error);
    char folderTemplate[] = "/tmp/skybridge-page-XXXXXX";
    if (!mkdtemp(folderTemplate))
        return Failure("lockscreen --png: cannot make a folder for the page in /tmp", error);
    const std::filesystem::path folder = folderTemplate;
    const std::string page = (folder / "lockscreen.html").string();
    std::string renderError;
    bool rendered = WriteOutsideFile(page, LockScreenPage(ReadViewTelling("lockscreen --png"))) == 0 &&
                    RenderScreenshot(*browser, page, file, kPageWidth, kPageHeight, &renderError);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!rendered)
        return Failure("lockscreen --png: " + (renderError.empty() ? "cannot write the page into /tmp" : renderError),
                       error);
    return kExitOk;
}

int LockscreenCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    if (args.empty()) {
        out << RegName(kUserWeatherValue) << ": " << LockScreenValue(kUserWeatherValue).value_or("") << "\n"
            << RegName(kWallpaperValue) << ": " << LockScreenValue(kWallpaperValue).value_or("") << "\n";
        return kExitOk;
    }
    if (args[0] != "--html" && args[0] != "--png")
        return UnknownWordError("lockscreen", args[0].compare(0, 1, "-") == 0 ? "option" : "word", args[0],
                                {"--html", "--png"}, kLockscreenUsage, error);
    if (args.size() != 2 || args[1].empty())
        return UsageError(kLockscreenUsage, error);
    return args[0] == "--html" ? WriteHtml(args[1], error) : WritePng(args[1], error);
}

}  // namespace device_tool
