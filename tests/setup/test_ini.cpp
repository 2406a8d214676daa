/*
 * Tests the INI reader. ParseIniText turns text into an IniDocument of named sections, each
 * holding ordered key/value pairs, and replaces any earlier content. FindIniSection and
 * FindIniValue match names case-sensitively and return the first match or nullptr. ReadIniFromFile
 * parses a byte range of a file, returning 0 on success and 2 on failure. IniFileTest writes text
 * with junk before and after the INI part so the tests can check ranges.
 */
#include "ini.h"
#include "support_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseIniText, SectionsAndTrimmedPairs) {
    IniDocument doc;
    // A line before the first section is dropped, as is a line without '='. A value keeps any
    // later '=', a bracketed name keeps its inner spaces, and a line starting with ';' is an
    // ordinary key.
    ParseIniText(doc, "ignored=before\r\n  [First] \r\n key = value \r\na=b=c\r\nno equals\r\n\r\n"
                      "[ spaced name ]\r\n;comment=kept\r\n\tx\t=\t1\t\r\n");
    ASSERT_EQ(doc.sections.size(), 2u);
    EXPECT_EQ(doc.sections[0].name, "First");
    EXPECT_EQ(doc.sections[0].pairs, (Pairs{{"key", "value"}, {"a", "b=c"}}));
    EXPECT_EQ(doc.sections[1].name, " spaced name ");
    EXPECT_EQ(doc.sections[1].pairs, (Pairs{{";comment", "kept"}, {"x", "1"}}));
}

TEST(ParseIniText, OnlyCrLfEndsALine) {
    IniDocument doc;
    ParseIniText(doc, "[S]\nkey=value\nother=1");
    EXPECT_TRUE(doc.sections.empty()); // one line, neither a section nor inside one
    ParseIniText(doc, "[S]\r\nkey=value\nother=1");
    ASSERT_EQ(doc.sections.size(), 1u);
    // A bare \n is not a line end, so it stays inside the value.
    EXPECT_EQ(doc.sections[0].pairs, (Pairs{{"key", "value\nother=1"}}));
}

TEST(ParseIniText, ReplacesContentAndKeepsDuplicates) {
    IniDocument doc;
    ParseIniText(doc, "[Old]\r\na=1\r\n");
    ParseIniText(doc, "[S]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\n[]\r\nz=0");
    ASSERT_EQ(doc.sections.size(), 3u);
    EXPECT_EQ(FindIniSection(doc, "Old"), nullptr);
    const IniSection *s = FindIniSection(doc, "S");
    ASSERT_NE(s, nullptr);
    // Duplicates are all kept, so the lookup returns the first value, "1".
    EXPECT_EQ(*FindIniValue(*s, "k"), "1");
    EXPECT_EQ(FindIniValue(*s, "K"), nullptr);
    EXPECT_EQ(FindIniSection(doc, "s"), nullptr);
    EXPECT_EQ(doc.sections[2].name, "");
}

TEST(ParseIniText, SkipsAByteOrderMarkAtTheStart) {
    IniDocument doc;
    ParseIniText(doc, "\xEF\xBB\xBF[GeneralOptions]\r\nOptions=q");
    ASSERT_NE(FindIniSection(doc, "GeneralOptions"), nullptr);
}

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream out(m_path, std::ios::binary);
        // "GARBAGE" is 7 bytes, so offset 7 starts at "[S]". A size of 10 covers "[S]\r\nk=v\r\n"
        // and leaves out "TAIL".
        out << "GARBAGE[S]\r\nk=v\r\nTAIL";
    }
    test::TempDir m_dir{"ini"};
    const std::filesystem::path m_path = std::filesystem::path(m_dir.path()) / "file.bin";
};

TEST_F(IniFileTest, ReadsTheGivenRange) {
    IniDocument doc;
    EXPECT_EQ(ReadIniFromFile(doc, m_path.string(), 7, 10), 0);
    ASSERT_EQ(doc.sections.size(), 1u);
    EXPECT_EQ(doc.sections[0].pairs, (Pairs{{"k", "v"}}));
}

TEST_F(IniFileTest, SizeBeyondTheEndIsCutAndFailuresGiveTwo) {
    IniDocument doc;
    // The size is cut at the file's end, so "TAIL" is read too; it has no '=', so it is dropped.
    EXPECT_EQ(ReadIniFromFile(doc, m_path.string(), 7, 0xFFFFFFFFull), 0);
    EXPECT_EQ(*FindIniValue(*FindIniSection(doc, "S"), "k"), "v");
    // An offset past the file's 21 bytes fails, and so does a zero size; an empty path below still
    // gives 0 and an empty document.
    EXPECT_EQ(ReadIniFromFile(doc, m_path.string(), 1000, 10), 2);
    EXPECT_EQ(ReadIniFromFile(doc, m_path.string(), 0, 0), 2);
    EXPECT_EQ(ReadIniFromFile(doc, m_path.string() + ".missing", 0, 10), 2);
    IniDocument empty;
    EXPECT_EQ(ReadIniFromFile(empty, "", 0, 10), 0);
    EXPECT_TRUE(empty.sections.empty());
}

// A settings file far past any real one, or something else than a file in
// its place, fails the read at once: no allocation of its size, no hang.
TEST_F(IniFileTest, HugeFilesAndPipesFailAtOnce) {
    const std::filesystem::path huge = m_path.string() + ".huge";
    { std::ofstream(huge) << "[S]\r\nk=v\r\n"; }
    // The file is enlarged to 3 GiB. Reading all of it must fail, while a small range at its start
    // still parses.
    std::filesystem::resize_file(huge, 3ull << 30);
    const std::filesystem::path pipe = m_path.string() + ".pipe";
    // With no writer, reading this FIFO would block; the read must return 2 instead.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    IniDocument doc;
    EXPECT_EQ(ReadIniFromFile(doc, huge.string(), 0, 3ull << 30), 2);
    EXPECT_EQ(ReadIniFromFile(doc, huge.string(), 0, 12), 0) << "a small range of it still reads";
    EXPECT_EQ(ReadIniFromFile(doc, pipe.string(), 0, 10), 2);
    std::filesystem::remove(huge);
    std::filesystem::remove(pipe);
}

} // namespace
} // namespace krv::setup
