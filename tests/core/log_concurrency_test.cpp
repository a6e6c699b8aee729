// Two programs writing the event log at once: a writer that finds the file
// held by the other drops its line, but the file stays whole: one byte-order
// mark at its start, only complete stamped lines, each writer's in order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "log/event_log.h"
#include "tests/support/test_device.h"

namespace {

const int kLinesPerWriter = 400;

class LogConcurrencyTest : public DeviceTest {
protected:
    // Forks a writer that waits for the start signal, then logs its lines.
    pid_t StartWriter(char name, int startSignal)
    {
        pid_t child = fork();
        if (child != 0)
            return child;
        char go = 0;
        if (read(startSignal, &go, 1) != 1)
            _exit(2);
        for (int i = 0; i < kLinesPerWriter; ++i) {
            char message[32];
            snprintf(message, sizeof message, "writer %c %04d", name, i);
            LogMessage(U16(message).c_str());
        }
        _exit(0);
    }

    // Runs both writers at once, on no log file or on the file as it stands.
    void RunTwoWriters()
    {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t first = StartWriter('A', pipeEnds[0]);
        pid_t second = StartWriter('B', pipeEnds[0]);
        ASSERT_EQ(write(pipeEnds[1], "gg", 2), 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        for (pid_t child : {first, second}) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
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
        EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) << "the file ends inside a line";

        const std::regex line(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d writer ([AB]) (\d{4}))");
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
    RunTwoWriters();
    std::map<char, int> count = CheckFile("\xFF\xFE");
    // Only lines that met the other writer's open file are dropped.
    EXPECT_GT(count['A'], 0);
    EXPECT_GT(count['B'], 0);
    EXPECT_LE(count['A'] + count['B'], 2 * kLinesPerWriter);
    RecordProperty("droppedLines", 2 * kLinesPerWriter - count['A'] - count['B']);
}

TEST_F(LogConcurrencyTest, TwoWritersAppendingToAnExistingLogNeitherReplaceNorMarkIt)
{
    const std::string earlier("\xFF\xFE" "1\x00" "\r\x00\n\x00", 8);
    WriteBytes("skybridge.txt", earlier);
    RunTwoWriters();
    std::map<char, int> count = CheckFile(earlier);
    EXPECT_GT(count['A'] + count['B'], 0);
}

}  // namespace
