// Running the headless browser: a new process group (so that a browser that
// hangs is ended with all its helpers), output kept aside for the error
// message, and a generous time limit waited for on a pidfd.
#include "tools/device/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace device_tool {

const char kBrowserVariable[] = "SKYBRIDGE_BROWSER";
static const char* const kBrowserNames[] = {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"};
static const char kInstallHint[] =
    "install one with scripts/install-packages.sh chromium, or name one in SKYBRIDGE_BROWSER";
static const int kRenderSeconds = 120;  // a cold start on a loaded machine takes a few seconds

static bool IsExecutable(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && access(path.c_str(), X_OK) == 0;
}

// A name as the shell would find it: with a slash as a path, else along PATH.
static std::optional<std::string> OnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return IsExecutable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (IsExecutable(candidate))
            return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> FindBrowser(std::string* why)
{
    const char* named = getenv(kBrowserVariable);
    if (named && *named) {
        std::optional<std::string> browser = OnPath(named);
        if (!browser)
            *why =
                std::string(kBrowserVariable) + " names \"" + named + "\", which is not an executable; " + kInstallHint;
        return browser;
    }
    for (const char* name : kBrowserNames) {
        if (std::optional<std::string> browser = OnPath(name))
            return browser;
    }
    *why = std::string("no headless browser found (chromium on PATH); ") + kInstallHint;
    return std::nullopt;
}

// The last non-empty line of the browser's output, for the error message.
static std::string LastLine(const std::filesystem::path& outputPath)
{
    std::ifstream output(outputPath);
    std::string line;
    std::string last;
    while (std::getline(output, line)) {
        if (!line.empty())
            last = line;
    }
    return last;
}

// Waits for the process to end, at most kRenderSeconds; then ends what is left
// of its group (helpers of a browser that ended, or all of one that hangs)
// before reaping it, while its pid, the group's id, cannot be taken again.
static bool WaitWithLimit(pid_t pid, int* status)
{
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pidFd >= 0) {
        struct pollfd wait = {pidFd, POLLIN, 0};
        int ready;
        while ((ready = poll(&wait, 1, kRenderSeconds * 1000)) < 0 && errno == EINTR) {}
        close(pidFd);
        ended = ready > 0;
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {}
    return ended;
}

bool RenderScreenshot(const std::string& browser, const std::string& pagePath, const std::string& pngPath, int width,
                      int height, std::string* error)
{
    char profileTemplate[] = "/tmp/skybridge-browser-XXXXXX";
    if (!mkdtemp(profileTemplate)) {
        *error = std::string("cannot make a browser profile folder: ") + strerror(errno);
        return false;
    }
    const std::filesystem::path profile = profileTemplate;
    const std::filesystem::path outputPath = profile / "browser-output.txt";
    std::string target = std::filesystem::absolute(pngPath).string();
    std::vector<std::string> words = {browser,
                                      "--headless",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--disable-dev-shm-usage",
                                      "--hide-scrollbars",
                                      "--force-device-scale-factor=1",
                                      "--user-data-dir=" + (profile / "profile").string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                      "--screenshot=" + target};
    if (geteuid() == 0)
        words.push_back("--no-sandbox");  // the browser's sandbox refuses to run as root
    words.push_back("file://" + std::filesystem::absolute(pagePath).string());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int spawnError = posix_spawn(&pid, browser.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    bool rendered = false;
    if (spawnError != 0) {
        *error = "cannot start " + browser + ": " + strerror(spawnError);
    } else {
        int status = 0;
        if (!WaitWithLimit(pid, &status)) {
            *error = browser + " did not finish within " + std::to_string(kRenderSeconds) + " seconds";
        } else if (std::error_code sizeError; !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
                                              std::filesystem::file_size(target, sizeError) == 0 || sizeError) {
            std::string last = LastLine(outputPath);
            *error = browser + " made no screenshot" + (last.empty() ? std::string() : ": " + last);
        } else {
            rendered = true;
        }
    }
    std::filesystem::remove_all(profile, ignored);
    return rendered;
}

}  // namespace device_tool
