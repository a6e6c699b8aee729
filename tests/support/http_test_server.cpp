// Test support: starts http_test_server.py as a child process and reads back
// its record of requests.
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

// Runs a Python HTTP server as a child process and exchanges data with it through a pipe and a
// temporary folder. Start writes the response body to the folder, launches the script and reads
// the port from its standard output; Requests parses the record file the script is told to write.
// Stop ends the child and deletes the folder, so requests must be read before it. Two helpers
// supply an unused port and expected log lines.
std::filesystem::path ScriptPath() { return std::filesystem::path(__FILE__).parent_path() / "http_test_server.py"; }

}  // namespace

// Returns the first match when a name repeats. The pointer refers into headers and lasts only as
// long as that entry.
const std::string* RecordedHttpRequest::Header(const std::string& name) const
{
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return &header.second;
    return nullptr;
}

TestHttpServer::~TestHttpServer() { Stop(); }

bool TestHttpServer::Start(const TestHttpResponse& response)
{
    // Makes a repeated Start begin afresh, without leaking the previous child or folder.
    Stop();
    std::string pattern = (std::filesystem::temp_directory_path() / "skybridge-http-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    folder = pattern;
    std::filesystem::path bodyFile = folder / "body";
    // The temporary stream closes at the end of this statement, so the body is on file before the
    // server starts.
    std::ofstream(bodyFile, std::ios::binary) << response.body;

    std::vector<std::string> args = {"python3",     ScriptPath().string(), "--status", std::to_string(response.status),
                                     "--body-file", bodyFile.string(),     "--record", (folder / "requests").string()};
    if (response.cutAfter >= 0) {
        args.push_back("--cut-after");
        args.push_back(std::to_string(response.cutAfter));
    }
    if (response.reset)
        args.push_back("--reset");

    int out[2];
    if (pipe(out) != 0)
        return false;
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        // The server ends with the test that started it, even one that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. A changed parent process
        // shows that it was already gone by then.
        if (getppid() != parent)
            _exit(1);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    // With the parent's write end left open, the read loop below would never see end of file if
    // the server died without printing a port.
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return false;
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    // An empty or non-numeric line gives 0, which is treated as a failed start.
    port = static_cast<uint16_t>(std::atoi(line.c_str()));
    if (port == 0) {
        Stop();
        return false;
    }
    return true;
}

void TestHttpServer::Stop()
{
    // The guard matters: kill with -1 would signal every process the user may signal. waitpid then
    // reaps the child.
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        child = -1;
    }
    port = 0;
    if (!folder.empty()) {
        // With an error code argument, remove_all reports file errors without throwing, as the
        // destructor needs.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        folder.clear();
    }
}

std::vector<RecordedHttpRequest> TestHttpServer::Requests() const
{
    std::vector<RecordedHttpRequest> requests;
    std::ifstream in(folder / "requests");
    std::string line;
    RecordedHttpRequest current;
    while (std::getline(in, line)) {
        if (line.rfind("REQUEST ", 0) == 0) {
            current = RecordedHttpRequest();
            std::istringstream fields(line.substr(8));
            fields >> current.method >> current.target >> current.version;
        } else if (line.rfind("HEADER ", 0) == 0) {
            std::string header = line.substr(7);
            size_t colon = header.find(": ");
            // "HEADER Accept: text/html" gives "Accept" and "text/html"; without a separator the
            // whole text becomes the name.
            current.headers.emplace_back(header.substr(0, colon),
                                         colon == std::string::npos ? "" : header.substr(colon + 2));
        } else if (line.rfind("BODY ", 0) == 0) {
            current.bodyBytes = std::stoul(line.substr(5));
        } else if (line == "END") {
            // Only a finished record counts, so a request still being written is left out.
            requests.push_back(current);
        }
    }
    return requests;
}

// Port 0 in the zeroed address lets the system choose, and getsockname reads the choice back.
uint16_t UnusedLoopbackPort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// The cast matches the format's %d, so a code such as 0x80004005 appears as -2147467259.
std::string ErrorLogLine(const std::string& text, uint32_t code)
{
    Unit systemText[1024];
    if (PlatErrorText(code, systemText, 1024) != 0)
        return text + " [" + U8(systemText) + "]";
    return text + " [" + Expected(kErrorNumberFormat, static_cast<int32_t>(code)) + "]";
}
