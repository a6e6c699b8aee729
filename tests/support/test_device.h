// Test support: a temporary emulated device per test, and the UTF-16 bytes of
// the files it is given (U16 and U8: utf16_text.h).
#ifndef SKYBRIDGE_TESTS_SUPPORT_TEST_DEVICE_H
#define SKYBRIDGE_TESTS_SUPPORT_TEST_DEVICE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/utf16_text.h"  // U16, U8
// The text as UTF-16LE bytes, led by the byte-order mark FF FE when withMark.
std::string Utf16LeBytes(const std::u16string& text, bool withMark = true);
std::string Utf16LeBytes(const std::string& utf8, bool withMark = true);
// UTF-16LE bytes as units, a byte-order mark kept; an odd last byte is dropped.
std::u16string Utf16LeUnits(const std::string& bytes);

// Each test runs on a fresh device folder (SKYBRIDGE_DEVICE), with the core's
// process-wide state back at its start values, logging on and no faults.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path root;  // the device folder

    // Host path of a device path such as "\My Storage\x.txt".
    std::filesystem::path HostPath(const std::string& devicePath) const;
    void WriteBytes(const std::string& devicePath, const std::string& bytes) const;
    // UTF-16LE, with the byte-order mark unless told otherwise.
    void WriteUtf16(const std::string& devicePath, const std::string& utf8, bool withMark = true) const;
    std::string ReadBytes(const std::string& devicePath) const;
    // The cache folder and current city as LoadSettings would leave them.
    void UseCity(const std::string& cacheFolder, int32_t cityId) const;

    // The event log's lines as UTF-8, timestamps ("DD.MM.YYYY HH:MM:SS ") cut
    // off; the empty line after a message ending in CR LF stays as "".
    std::vector<std::string> LogLines() const;
};

#endif
