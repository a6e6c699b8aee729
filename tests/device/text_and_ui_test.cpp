// Code page, error texts, the message box, windows and the program path.
#include "tests/device/device_test_support.h"

namespace {

// These tests check platform text conversion, error texts, window lookup and the program path
// against exact results. The fixture tests set state through the device helpers and read it back
// through the Plat calls, so step order matters: a code page stays in force until the next
// accepted SetAnsiCodePage. The error-text and program-path tests run without the fixture and also
// check that too small a buffer is refused.
TEST_F(LinuxDeviceTest, AnsiTextConvertsFromTheDeviceCodePage)
{
    Unit out[16];
    EXPECT_EQ(device::AnsiCodePage(), 1252u);
    // The count includes the terminator: four characters give 5.
    EXPECT_EQ(PlatAnsiToText("caf\xe9", out, 16), 5u);
    EXPECT_EQ(std::u16string(out), u"caf\u00e9");

    ASSERT_TRUE(device::SetAnsiCodePage(1251));
    EXPECT_EQ(PlatAnsiToText("\xcf\xf0\xe8\xe2\xe5\xf2", out, 16), 7u);
    EXPECT_EQ(U8(out), "Привет");
    // Six letters need seven units, so a capacity of 6 yields 0 instead of a cut text.
    EXPECT_EQ(PlatAnsiToText("\xcf\xf0\xe8\xe2\xe5\xf2", out, 6), 0u);  // no room for the terminator
    EXPECT_EQ(PlatAnsiToText("", out, 16), 1u);

    // The code pages that iconv names otherwise than CP<N>, from the one table the tool uses too.
    ASSERT_TRUE(device::SetAnsiCodePage(65001));
    // Each letter takes two bytes here, so six bytes become three units plus the terminator.
    EXPECT_EQ(PlatAnsiToText("\xd0\x9f\xd1\x80\xd0\xb8", out, 16), 4u);
    EXPECT_EQ(U8(out), "При");
    EXPECT_EQ(device::CodePageName(65001), "UTF-8");
    EXPECT_EQ(device::CodePageName(28595), "ISO-8859-5");
    EXPECT_EQ(device::CodePageName(20866), "KOI8-R");

    ASSERT_TRUE(device::SetAnsiCodePage(1252));
    EXPECT_EQ(PlatAnsiToText("a\x81z", out, 16), 4u);  // a byte with no character
    EXPECT_EQ(std::u16string(out), u"a\ufffdz");
    // A refused code page leaves the previous one in force.
    EXPECT_FALSE(device::SetAnsiCodePage(99999));
    EXPECT_EQ(device::AnsiCodePage(), 1252u);
}

TEST(ErrorTexts, KnownCodesHaveOneLineUnknownNone)
{
    const uint32_t known[] = {2,   3,   5,     6,     8,     32,    80,    87,    112,   122,   126,  127,
                              183, 234, 12002, 12004, 12005, 12006, 12007, 12029, 12030, 12031, 12152};
    for (uint32_t code : known) {
        Unit out[256];
        uint32_t units = PlatErrorText(code, out, 256);
        ASSERT_GT(units, 0u) << code;
        std::u16string text(out);
        // Unlike PlatAnsiToText, this count leaves the terminator out.
        EXPECT_EQ(text.size(), units);
        EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos) << code;
    }
    Unit out[256];
    EXPECT_EQ(PlatErrorText(999999, out, 256), 0u);
    EXPECT_EQ(PlatErrorText(2, out, 4), 0u);  // does not fit
}

TEST_F(LinuxDeviceTest, WindowsMatchClassAndTitleExactly)
{
    device::AddWindow({"S2P", "S2P"});
    EXPECT_TRUE(PlatWindowExists(u"S2P", u"S2P"));
    EXPECT_FALSE(PlatWindowExists(u"S2P", u"s2p"));
    EXPECT_FALSE(PlatWindowExists(u"Other", u"S2P"));
    EXPECT_TRUE(device::RemoveWindow({"S2P", "S2P"}));
    EXPECT_FALSE(PlatWindowExists(u"S2P", u"S2P"));
    EXPECT_FALSE(device::RemoveWindow({"S2P", "S2P"}));
}

TEST(ProgramPath, IsTheRunningExecutableAndBounded)
{
    Unit path[2048];
    ASSERT_TRUE(PlatGetProgramPath(path, 2048));
    EXPECT_EQ(std::filesystem::path(U8(path)), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_FALSE(PlatGetProgramPath(path, 4));
}

}  // namespace
