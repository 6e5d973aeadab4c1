// Transcript titles: which paths are followed, and how titles are read from a growing file.

#include "termd/TranscriptTitle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvalune::termd {
namespace {

namespace fs = std::filesystem;

// Pins down which transcript paths are accepted and how a title is gathered from a JSON-lines file
// that grows, shrinks or is swapped between reads. The path table needs no files, while the
// fixture tests write real bytes into a temporary folder and then call refresh(), whose result
// says whether the visible title changed. A tracker carries its offset, any unfinished line and
// both kinds of title from one refresh to the next, so the order of appends and refreshes within a
// test matters. title() prefers the custom title to the AI one.
TEST(TranscriptTitleTest, AcceptablePaths)
{
    struct Row {
        const char* path;
        const char* home;
        bool expected;
    };
    // An accepted path is absolute, ends in exactly .jsonl and lies below home. The match must
    // stop at a folder boundary: /home/uv/t.jsonl begins with the text /home/u but is outside it.
    // Empty, "." and ".." components are refused even where they would resolve inside home, as in
    // /home/u/p/../p/t.jsonl. Trailing slashes on home are tolerated, but an empty, relative or
    // root home accepts nothing.
    const std::vector<Row> rows = {
        {"/home/u/.claude/projects/p/t.jsonl", "/home/u", true},
        {"/home/u/t.jsonl", "/home/u", true},
        {"/home/u/t.jsonl", "/home/u/", true},
        {"/home/u/.claude/projects/p/t.jsonl", "/home/u//", true},
        {"/tmp/t.jsonl", "/home/u", false},
        {"/home/uv/t.jsonl", "/home/u", false},
        {"/home/u", "/home/u", false},
        {"/home/u/.jsonl", "/home/u", true},
        {"/home/u/p/../p/t.jsonl", "/home/u", false},
        {"/home/u/p/./t.jsonl", "/home/u", false},
        {"/home/u//p/t.jsonl", "/home/u", false},
        {"/home/u/p/t.jsonl/", "/home/u", false},
        {"/home/u/p/t.json", "/home/u", false},
        {"/home/u/p/t.JSONL", "/home/u", false},
        {"p/t.jsonl", "/home/u", false},
        {"~/p/t.jsonl", "/home/u", false},
        {"", "/home/u", false},
        {"/home/u/p/t.jsonl", "", false},
        {"/home/u/p/t.jsonl", "/", false},
        {"/home/u/p/t.jsonl", "home/u", false},
        {"/home/u/../v/t.jsonl", "/home/u", false},
        {"/home/x/t.jsonl", "/home/u/../x", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TranscriptTitle::isAcceptable(row.path, row.home), row.expected) << row.path << " under " << row.home;
    }
}

// Gives each test a folder of its own and a path in it. The file does not exist until the first
// append or replace, so a tracker may be built before its transcript.
class TranscriptFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // folder is taken from that string afterwards.
        std::string pattern = (fs::temp_directory_path() / "transcript-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "t.jsonl").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Adds bytes as given, with no newline of its own, which lets a test stop in the middle of a
    // line. The stream closes on return, so the bytes are in the file before the next refresh.
    void append(const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << bytes;
    }
    // Truncates and rewrites the same file, unlike the rename in
    // ReplacedLongerFileIsReadFromItsStart, which puts another file at the path.
    void replace(const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The title goes into the JSON unescaped, so callers write escapes themselves: "\\n" in the
    // C++ source becomes a JSON newline escape. The final newline is what completes the line for
    // the tracker.
    static std::string ai(const std::string& title) { return R"({"type":"ai-title","aiTitle":")" + title + "\"}\n"; }
    static std::string custom(const std::string& title)
    {
        return R"({"type":"custom-title","customTitle":")" + title + "\"}\n";
    }

    fs::path folder;
    std::string path;
};

TEST_F(TranscriptFile, CustomTitleWinsAndFallsBackToTheAiTitle)
{
    TranscriptTitle tracker(path);
    append(R"({"type":"user","message":"hello"})"
           "\n" +
           ai("Fix bug"));
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Fix bug");

    append(custom("Mine"));
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Mine");

    // The AI title is remembered although the custom one hides it. refresh() returns false because
    // the visible title is unchanged, and the next step shows the newer AI title was kept.
    append(ai("Later AI title"));
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Mine");

    // A custom-title line without a customTitle field drops the custom title, which uncovers the
    // latest AI title, not the first.
    append(R"({"type":"custom-title"})"
           "\n");
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Later AI title");

    EXPECT_FALSE(tracker.refresh()); // nothing appended
}

TEST_F(TranscriptFile, TitlesAreTrimmedAndBlankOnesHideTheAiTitle)
{
    struct Row {
        std::string lines;
        std::optional<std::string> expected;
    };
    // Blank and empty custom titles differ: three spaces count as a title that trims to nothing
    // and leaves no title at all, while "" gives way to the AI title. Trimming also covers Unicode
    // spaces, here U+3000 in front and U+00A0 with U+2029 behind. A title that is not a string, or
    // a type that is not one, is passed over.
    const std::vector<Row> rows = {
        {ai("  Fix bug \\n"), "Fix bug"},
        {ai("Fix bug") + custom("   "), std::nullopt},
        {ai("Fix bug") + custom(""), "Fix bug"},
        {ai("\xe3\x80\x80Wide\xc2\xa0\xe2\x80\xa9"), "Wide"},
        {ai("\\t\\r\\n"), std::nullopt},
        {ai("caf\xc3\xa9"), "caf\xc3\xa9"},
        {R"({"type":"ai-title","aiTitle":5})"
         "\n",
         std::nullopt},
        {R"({"type":"ai-title","aiTitle":"A"} )"
         "\n"
         R"({"type":7,"aiTitle":"B","x":"-title\""})"
         "\n",
         "A"},
        {R"({"type":"ai\u002dtitle","aiTitle":"escaped"})"
         "\n",
         std::nullopt}, // no marker: never parsed
        {"not json -title\"\n", std::nullopt},
    };
    for (const Row& row : rows) {
        replace(row.lines);
        // A new tracker for each row, so no title or offset carries over from the row before.
        TranscriptTitle tracker(path);
        tracker.refresh();
        EXPECT_EQ(tracker.title(), row.expected) << row.lines;
    }
}

TEST_F(TranscriptFile, LineSplitAcrossRefreshesIsReadOnceComplete)
{
    TranscriptTitle tracker(path);
    std::string line = ai("Split");
    // The first 20 bytes end just after the quote that opens the aiTitle key, so neither half is
    // valid JSON by itself. The tracker has to keep the first part and join the second to it.
    append(line.substr(0, 20));
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.title(), std::nullopt);
    append(line.substr(20));
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Split");
}

TEST_F(TranscriptFile, OverLongLinesAreIgnored)
{
    TranscriptTitle tracker(path);
    // A complete title line just over the limit.
    std::string padding(TranscriptTitle::lineLimit, 'x');
    append(R"({"type":"ai-title","pad":")" + padding +
           R"(","aiTitle":"Long"})"
           "\n");
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.title(), std::nullopt);

    // A line at the limit is still read.
    std::string fits = R"({"type":"ai-title","aiTitle":"Fits","pad":")";
    // The 2 leaves room for the closing quote and brace, which makes the line exactly lineLimit
    // bytes. The newline appended later is not counted.
    fits += std::string(TranscriptTitle::lineLimit - fits.size() - 2, 'y') + "\"}";
    ASSERT_EQ(fits.size(), TranscriptTitle::lineLimit);
    append(fits + "\n");
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Fits");

    // An unfinished line that grows past the limit, whose tail alone would look like a title line.
    append(std::string(TranscriptTitle::lineLimit + 10, 'z'));
    EXPECT_FALSE(tracker.refresh());
    // These bytes end the over-long line, so they belong to it and are dropped with it. Reading
    // them as a line of their own would wrongly give "Tail".
    append(ai("Tail"));
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Fits");

    // The next line is read again.
    append(ai("After"));
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "After");
}

TEST_F(TranscriptFile, LargeTranscriptIsReadInBoundedSteps)
{
    // 10 MiB of lines, the only title at the end: three refreshes of 4, 4 and 2 MiB.
    const std::size_t total = 10 * 1024 * 1024;
    std::string filler = R"({"type":"user","message":")" + std::string(1000, 'm') + "\"}\n";
    std::string title = ai("Deep");
    std::string content;
    content.reserve(total);
    while (content.size() + filler.size() + title.size() <= total) {
        content += filler;
    }
    content += std::string(total - content.size() - title.size() - 1, ' ') + "\n" + title;
    ASSERT_EQ(content.size(), total);
    append(content);

    TranscriptTitle tracker(path);
    EXPECT_FALSE(tracker.refresh());
    // The offset counts bytes read, not whole lines: 4 MiB ends 100 bytes into a filler line, and
    // the rest of that line comes with the next refresh.
    EXPECT_EQ(tracker.offset(), TranscriptTitle::readLimit);
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.offset(), 2 * TranscriptTitle::readLimit);
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.offset(), total);
    EXPECT_EQ(tracker.title(), "Deep");
}

TEST_F(TranscriptFile, ShorterFileIsReadAgainKeepingTitles)
{
    TranscriptTitle tracker(path);
    // Makes 239 bytes, 38 for the title line and 201 for the blank one, so the 16-byte replacement
    // below is clearly shorter than what was read.
    append(ai("First") + std::string(200, ' ') + "\n");
    EXPECT_TRUE(tracker.refresh());

    replace("{\"type\":\"user\"}\n"); // shorter, no title lines
    EXPECT_FALSE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "First");
    // Reading restarted at zero and took in the whole new file, which is 16 bytes long.
    EXPECT_EQ(tracker.offset(), 16u);

    append(ai("Second"));
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Second");

    replace(ai("Third")); // shorter than what was read
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "Third");
}

TEST_F(TranscriptFile, ReplacedLongerFileIsReadFromItsStart)
{
    TranscriptTitle tracker(path);
    append(ai("Old") + "{\"type\":\"us"); // an unfinished line stays pending
    EXPECT_TRUE(tracker.refresh());

    // Another file moved over the path, longer than what was read.
    std::string other = (folder / "other.jsonl").string();
    {
        std::ofstream out(other, std::ios::binary);
        out << std::string(300, ' ') << "\n" << ai("New");
    }
    // The new file has 337 bytes against the 47 already read, so its size alone looks like
    // ordinary growth.
    fs::rename(other, path);
    EXPECT_TRUE(tracker.refresh());
    EXPECT_EQ(tracker.title(), "New");
}

TEST_F(TranscriptFile, OnlyRegularFilesAreRead)
{
    std::string real = (folder / "real.jsonl").string();
    {
        std::ofstream out(real, std::ios::binary);
        out << ai("Linked");
    }
    // The link points to a file with a valid title, and the direct tracker below reads that same
    // file. The refusal is therefore due to the link, not the content.
    fs::create_symlink(real, path);
    TranscriptTitle linked(path);
    EXPECT_FALSE(linked.refresh());
    EXPECT_EQ(linked.title(), std::nullopt);

    fs::path dir = folder / "dir.jsonl";
    fs::create_directory(dir);
    TranscriptTitle folderTracker(dir.string());
    EXPECT_FALSE(folderTracker.refresh());

    TranscriptTitle missing((folder / "missing.jsonl").string());
    EXPECT_FALSE(missing.refresh());

    TranscriptTitle direct(real);
    EXPECT_TRUE(direct.refresh());
    EXPECT_EQ(direct.title(), "Linked");
}

} // namespace
} // namespace corvalune::termd
