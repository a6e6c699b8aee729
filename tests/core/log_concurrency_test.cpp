// Two programs writing the event log at once: a writer that finds the file
// held by the other drops its line, but the file stays whole: one byte-order
// mark at its start, only complete stamped lines, each writer's in order.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/event_log.h"
#include "tests/support/test_device.h"

namespace {

// Each writer gets at least this many lines in while the other writes too.
const int kLinesEachWriter = 200;

class LogConcurrencyTest : public DeviceTest {
protected:
    // Forks a writer that waits for the start signal, then logs numbered lines
    // until the stop signal (the other end closed). A writer that keeps finding
    // the file held drops line after line cheaply, so a count of attempts could
    // end before the other writer let it in; it writes until told instead.
    pid_t StartWriter(char name, const int (&startSignal)[2], const int (&stopSignal)[2])
    {
        pid_t child = fork();
        if (child != 0)
            return child;
        close(startSignal[1]);
        close(stopSignal[1]);
        char go = 0;
        if (read(startSignal[0], &go, 1) != 1)
            _exit(2);
        for (int i = 0;; ++i) {
            pollfd stop = {stopSignal[0], POLLIN, 0};
            if (poll(&stop, 1, 0) != 0)
                break;
            char message[32];
            snprintf(message, sizeof message, "writer %c %d", name, i);
            LogMessage(U16(message).c_str());
        }
        _exit(0);
    }

    // How many lines each writer has in the log so far.
    std::map<char, int> LinesSoFar() const
    {
        const std::u16string text = Utf16LeUnits(ReadBytes("skybridge.txt"));
        std::map<char, int> count = {{'A', 0}, {'B', 0}};
        for (char writer : {'A', 'B'}) {
            const std::u16string tag = U16(std::string("writer ") + writer + " ");
            for (size_t at = text.find(tag); at != std::u16string::npos; at = text.find(tag, at + 1))
                ++count[writer];
        }
        return count;
    }

    // Runs both writers at once, on no log file or on the file as it stands,
    // until each has kLinesEachWriter lines in it.
    void RunTwoWriters()
    {
        int startSignal[2];
        int stopSignal[2];
        ASSERT_EQ(pipe(startSignal), 0);
        ASSERT_EQ(pipe(stopSignal), 0);
        pid_t first = StartWriter('A', startSignal, stopSignal);
        pid_t second = StartWriter('B', startSignal, stopSignal);
        ASSERT_EQ(write(startSignal[1], "gg", 2), 2);
        close(startSignal[0]);
        close(startSignal[1]);

        // A generous bound: on an emulated CPU under load this takes seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::map<char, int> count;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            count = LinesSoFar();
        } while ((count['A'] < kLinesEachWriter || count['B'] < kLinesEachWriter) &&
                 std::chrono::steady_clock::now() < deadline);
        close(stopSignal[1]);
        close(stopSignal[0]);
        for (pid_t child : {first, second}) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_GE(count['A'], kLinesEachWriter) << "writer A was kept out of the log";
        ASSERT_GE(count['B'], kLinesEachWriter) << "writer B was kept out of the log";
    }

    // Checks the whole file; returns the number of lines each writer got in.
    std::map<char, int> CheckFile(const std::string& expectedStart)
    {
        const std::string bytes = ReadBytes("skybridge.txt");
        EXPECT_EQ(bytes.size() % 2, 0u) << "a line was cut in the middle of a unit";
        EXPECT_EQ(bytes.compare(0, expectedStart.size(), expectedStart), 0);
        std::u16string text;
        for (size_t i = expectedStart.size(); i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        EXPECT_EQ(text.find(u'\xFEFF'), std::u16string::npos) << "a second byte-order mark";
        EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
            << "the file ends inside a line";

        const std::regex line(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d writer ([AB]) (\d+))");
        std::map<char, int> next = {{'A', 0}, {'B', 0}};
        std::map<char, int> count = {{'A', 0}, {'B', 0}};
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(u"\r\n", start);
            if (end == std::u16string::npos)
                end = text.size();
            std::string content = U8(text.substr(start, end - start));
            start = end + 2;
            std::smatch match;
            if (!std::regex_match(content, match, line)) {
                ADD_FAILURE() << "not a whole log line: " << content;
                continue;
            }
            char writer = match[1].str()[0];
            int number = std::stoi(match[2].str());
            EXPECT_GE(number, next[writer]) << "writer " << writer << "'s lines out of order or repeated";
            next[writer] = number + 1;
            ++count[writer];
        }
        return count;
    }
};

TEST_F(LogConcurrencyTest, TwoWritersCreatingTheLogAtOnceLeaveOneWholeFile)
{
    ASSERT_NO_FATAL_FAILURE(RunTwoWriters());
    std::map<char, int> count = CheckFile("\xFF\xFE");
    EXPECT_GE(count['A'], kLinesEachWriter);
    EXPECT_GE(count['B'], kLinesEachWriter);
    RecordProperty("linesOfWriterA", count['A']);
    RecordProperty("linesOfWriterB", count['B']);
}

TEST_F(LogConcurrencyTest, TwoWritersAppendingToAnExistingLogNeitherReplaceNorMarkIt)
{
    const std::string earlier(
        "\xFF\xFE"
        "1\x00"
        "\r\x00\n\x00",
        8);
    WriteBytes("skybridge.txt", earlier);
    ASSERT_NO_FATAL_FAILURE(RunTwoWriters());
    std::map<char, int> count = CheckFile(earlier);
    EXPECT_GE(count['A'], kLinesEachWriter);
    EXPECT_GE(count['B'], kLinesEachWriter);
}

}  // namespace
