// Signing records: the trailer parser must reject every broken, truncated or tampered file and accept
// only a record that matches the bytes before it (and, with a team, the team's key).

#include "CallerFixture.hpp"

#include "platform/SigningRecord.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace corvalune {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

// EXPECT is used because a fatal gtest assertion cannot appear in a function that returns a value.
// After a failed open the test therefore goes on with -1, which read() reports as unreadable, so
// the caller's status check fails too.
SigningCheck readRecord(const fs::path& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    SigningCheck check = SigningRecord::read(fd);
    close(fd);
    return check;
}

// Lays a file out as content, record text, footer. The footer carries the length of the text
// alone, so the reader must work backwards from the end of the file to find where the content
// stops.
std::string withRecord(const std::string& content, const std::string& text)
{
    return content + text + SigningRecord::footer(text.size());
}

class SigningRecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The literal is split after \x7f because E is a hexadecimal digit: written in one piece,
        // the escape would take it in as \x7fE. The content is 20 bytes long.
        content = "\x7f"
                  "ELF pretend program";
        test::writeFile(dir.path() / "plain", content, fs::perms::owner_all);
        // Keys a and b share a type, so their records differ only in values and lines can be
        // swapped between them. The ec key covers the second key type.
        keyA = test::makeKey(dir.path(), "a", "ed25519");
        keyB = test::makeKey(dir.path(), "b", "ed25519");
        keyEc = test::makeKey(dir.path(), "c", "ec");
        // Without a key argument the record is ad hoc and names no team. A failed ASSERT in SetUp
        // makes gtest skip the test body, so the tests can rely on these files being there.
        ASSERT_TRUE(test::signFile(dir.path() / "plain", dir.path() / "adhoc", "com.example.app"));
        ASSERT_TRUE(test::signFile(dir.path() / "plain", dir.path() / "team", "com.example.app", keyA));
        ASSERT_TRUE(test::signFile(dir.path() / "plain", dir.path() / "teamB", "com.example.app", keyB));
        ASSERT_TRUE(test::signFile(dir.path() / "plain", dir.path() / "ec", "com.example.app", keyEc));
        // Copies kept in memory let a test cut, splice or alter the bytes and write them to a new
        // file, leaving the signed originals as they were.
        adhoc = test::readFile(dir.path() / "adhoc");
        team = test::readFile(dir.path() / "team");
        teamB = test::readFile(dir.path() / "teamB");
    }

    // The record text of a signed file.
    static std::string textOf(const std::string& file, size_t contentSize)
    {
        // Takes off contentSize bytes at the front and the fixed-size footer at the end. The file
        // must be at least as long as both together, or the unsigned subtraction wraps.
        return file.substr(contentSize, file.size() - contentSize - SigningRecord::footerSize);
    }

    TempFolder dir;
    std::string content, adhoc, team, teamB;
    fs::path keyA, keyB, keyEc;
};

TEST_F(SigningRecordTest, SignedFilesVerify)
{
    auto plain = readRecord(dir.path() / "adhoc");
    ASSERT_EQ(plain.status, SigningStatus::valid);
    EXPECT_EQ(plain.record.identifier, "com.example.app");
    EXPECT_FALSE(plain.record.team);
    // contentSize counts only the bytes before the record, here 20, and not the size of the whole
    // file.
    EXPECT_EQ(plain.contentSize, content.size());
    EXPECT_TRUE(plain.record.publicKey.empty());

    for (const char* name : {"team", "ec"}) {
        auto signedByTeam = readRecord(dir.path() / name);
        ASSERT_EQ(signedByTeam.status, SigningStatus::valid) << name;
        ASSERT_TRUE(signedByTeam.record.team) << name;
        // The team is not a free label: it must equal the fingerprint of the public key stored in
        // the same record, written as 64 characters.
        EXPECT_EQ(*signedByTeam.record.team, SigningRecord::fingerprint(signedByTeam.record.publicKey));
        EXPECT_EQ(signedByTeam.record.team->size(), 64u);
    }
    // Two keys, two teams.
    EXPECT_NE(readRecord(dir.path() / "team").record.team, readRecord(dir.path() / "teamB").record.team);
}

TEST_F(SigningRecordTest, BrokenFilesAreRefusedWithTheirReason)
{
    std::string teamText = textOf(team, content.size());
    std::string teamBText = textOf(teamB, content.size());
    // Returns text with its line called name replaced by the same line of from. Searching for a
    // line feed before the name and a space after it finds the name only at the start of a line,
    // and the +1 steps past that line feed. The replaced range stops before the closing line feed,
    // so the line count stays the same. With "sig" and teamBText, the result is A's record
    // carrying B's signature.
    auto replaceLine = [](std::string text, const std::string& name, const std::string& from) {
        size_t start = text.find("\n" + name + " ") + 1;
        size_t end = text.find('\n', start);
        std::string other = from.substr(from.find("\n" + name + " ") + 1);
        return text.replace(start, end - start, other.substr(0, other.find('\n')));
    };
    std::string badMagic = adhoc;
    // The magic is the last part of the footer, so the fourth byte from the end lies inside it.
    // XOR with 0x20 flips one bit and so changes the byte whatever its value.
    badMagic[badMagic.size() - 4] ^= 0x20;

    struct Row {
        const char* name;
        std::string file;
        SigningStatus expected;
    };
    // The expected status shows how far the reader gets. Without the magic at the very end, the
    // file counts as unsigned. With it, a bad length or bad text is malformed: after 20 bytes of
    // content, a footer claiming 21 points before the start of the file. The text cut by three
    // characters gets a matching footer, so the parser itself has to refuse "ntifier". Altered
    // content fails on the digest. Swapped lines keep the digest right and fail on the signature;
    // key and team are swapped together in one row so that they still agree with each other.
    const std::vector<Row> rows{
        {"empty file", "", SigningStatus::unsigned_},
        {"no record", content, SigningStatus::unsigned_},
        {"last byte cut", adhoc.substr(0, adhoc.size() - 1), SigningStatus::unsigned_},
        {"byte after the record", adhoc + "x", SigningStatus::unsigned_},
        {"bad magic", badMagic, SigningStatus::unsigned_},
        {"only the footer, length 0", SigningRecord::footer(0), SigningStatus::malformed},
        {"length not digits", content + "identifier a\n" + "0000001x" + std::string(SigningRecord::magic),
         SigningStatus::malformed},
        {"length past the start of the file", content + SigningRecord::footer(content.size() + 1),
         SigningStatus::malformed},
        {"length over the cap", std::string(5000, 'a') + SigningRecord::footer(SigningRecord::maxTextSize + 1),
         SigningStatus::malformed},
        {"record text cut at the front", content + withRecord("", textOf(adhoc, content.size()).substr(3)),
         SigningStatus::malformed},
        {"content changed",
         "\x7f"
         "ELF pretend programX" +
             adhoc.substr(content.size()),
         SigningStatus::digestMismatch},
        {"team content changed", "X" + team.substr(1), SigningStatus::digestMismatch},
        {"signature by another key", withRecord(content, replaceLine(teamText, "sig", teamBText)),
         SigningStatus::badSignature},
        {"key of another team, signature of the first",
         withRecord(content, replaceLine(replaceLine(teamText, "key", teamBText), "team", teamBText)),
         SigningStatus::badSignature},
        {"team of another key", withRecord(content, replaceLine(teamText, "team", teamBText)),
         SigningStatus::badSignature},
        {"team line dropped", withRecord(content, teamText.substr(teamText.find("sha256"))), SigningStatus::malformed},
    };
    // Each row overwrites the same file. EXPECT lets the remaining rows run after a failure, and
    // comparing toString results puts readable statuses in the message.
    for (const auto& row : rows) {
        test::writeFile(dir.path() / "case", row.file, fs::perms::owner_all);
        auto check = readRecord(dir.path() / "case");
        EXPECT_EQ(toString(check.status), toString(row.expected)) << row.name;
    }
}

TEST_F(SigningRecordTest, OnlyTheWholeFileVerifiesWhenCutAtAnyLength)
{
    for (const std::string* file : {&adhoc, &team}) {
        // The loop stops one byte short of the full length, since the whole file is valid. Only
        // "not valid" is required because the status depends on the cut: at 20 bytes, for example,
        // the bare content is left and counts as unsigned.
        for (size_t length = 0; length < file->size(); ++length) {
            test::writeFile(dir.path() / "cut", file->substr(0, length), fs::perms::owner_all);
            EXPECT_NE(readRecord(dir.path() / "cut").status, SigningStatus::valid) << "cut at " << length;
        }
    }
}

TEST_F(SigningRecordTest, NonRegularFilesAreUnreadable)
{
    // A directory can be opened for reading, so the descriptor is good and the refusal has to come
    // from read() itself.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SigningRecord::read(fd).status, SigningStatus::unreadable);
    close(fd);
    EXPECT_EQ(SigningRecord::read(-1).status, SigningStatus::unreadable);
}

TEST(SigningRecordParse, RecordTexts)
{
    // The parser checks only the form of these values, so any 64 lower-case hexadecimal characters
    // will do. Nothing is hashed here.
    const std::string digest(64, 'a');
    const std::string team(64, 'b');
    struct Row {
        const char* name;
        std::string text;
        bool parses;
    };
    // An accepted text has identifier, optional team, sha256, then key and sig, each once, in that
    // order and ended by a line feed. Team, key and sig come together or not at all. "AAB=" is
    // refused because B leaves a 1 in the two low bits that the padding discards, so a second
    // spelling of the same bytes would exist. The NUL row gives its length, 21, since a
    // std::string built from the bare literal would stop at the NUL.
    const std::vector<Row> rows{
        {"ad hoc", "identifier com.example.app\nsha256 " + digest + "\n", true},
        {"underscore and dash", "identifier a_b-c.9\nsha256 " + digest + "\n", true},
        {"no final line feed", "identifier com.example.app\nsha256 " + digest, false},
        {"digest missing", "identifier com.example.app\n", false},
        {"identifier missing", "sha256 " + digest + "\n", false},
        {"out of order", "sha256 " + digest + "\nidentifier com.example.app\n", false},
        {"repeated line", "identifier a\nidentifier a\nsha256 " + digest + "\n", false},
        {"unknown line", "identifier a\nsha256 " + digest + "\nnote hello\n", false},
        {"upper-case digest", "identifier a\nsha256 " + std::string(64, 'A') + "\n", false},
        {"short digest", "identifier a\nsha256 " + digest.substr(1) + "\n", false},
        {"quote in identifier", "identifier a\"b\nsha256 " + digest + "\n", false},
        {"space in identifier", "identifier a b\nsha256 " + digest + "\n", false},
        {"empty identifier", "identifier \nsha256 " + digest + "\n", false},
        {"identifier too long", "identifier " + std::string(256, 'a') + "\nsha256 " + digest + "\n", false},
        {"two spaces", "identifier  a\nsha256 " + digest + "\n", false},
        {"team without key or signature", "identifier a\nteam " + team + "\nsha256 " + digest + "\n", false},
        {"key and signature without team", "identifier a\nsha256 " + digest + "\nkey AAAA\nsig AAAA\n", false},
        {"team with key and signature", "identifier a\nteam " + team + "\nsha256 " + digest + "\nkey AAAA\nsig AAAA\n",
         true},
        {"base64 not canonical", "identifier a\nteam " + team + "\nsha256 " + digest + "\nkey AAB=\nsig AAAA\n", false},
        {"base64 bad character", "identifier a\nteam " + team + "\nsha256 " + digest + "\nkey AA*A\nsig AAAA\n", false},
        {"NUL in text", std::string("identifier a\0\nsha256 ", 21) + digest + "\n", false},
    };
    for (const auto& row : rows) EXPECT_EQ(SigningRecord::parse(row.text).has_value(), row.parses) << row.name;

    auto parsed = SigningRecord::parse("identifier a\nteam " + team + "\nsha256 " + digest + "\nkey AAAA\nsig AAAA\n");
    ASSERT_TRUE(parsed);
    // The signature covers everything up to and including the key line. Only the sig line is left
    // out, as it cannot sign itself.
    EXPECT_EQ(parsed->signedText, "identifier a\nteam " + team + "\nsha256 " + digest + "\nkey AAAA\n");
    // The key does not match the team, so this record never verifies.
    EXPECT_FALSE(parsed->signatureValid());
}

TEST_F(SigningRecordTest, ToolReplacesARecordAndKeepsTheMode)
{
    test::writeFile(dir.path() / "private", content, fs::perms::owner_read | fs::perms::owner_exec);
    // The first pass signs with a key and the second without one, so anything left over from the
    // first record would show up as a team.
    ASSERT_TRUE(test::signFile(dir.path() / "private", dir.path() / "once", "com.example.one", keyA));
    ASSERT_TRUE(test::signFile(dir.path() / "once", dir.path() / "twice", "com.example.two"));
    auto check = readRecord(dir.path() / "twice");
    ASSERT_EQ(check.status, SigningStatus::valid);
    EXPECT_EQ(check.record.identifier, "com.example.two");
    EXPECT_FALSE(check.record.team);
    // Still 20 bytes: the second signing took the first record off before adding its own. Had it
    // appended instead, the old record would count as content.
    EXPECT_EQ(check.contentSize, content.size());
    // The mode went through two signings, from private to once to twice, and kept the missing
    // write permission.
    EXPECT_EQ(fs::status(dir.path() / "twice").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    // Signing in place works too, since the result is renamed over the input.
    ASSERT_TRUE(test::signFile(dir.path() / "twice", dir.path() / "twice", "com.example.three"));
    EXPECT_EQ(readRecord(dir.path() / "twice").record.identifier, "com.example.three");
}

TEST_F(SigningRecordTest, ToolRefusesBadInput)
{
    const std::string tool = CORVALUNE_SIGN_TOOL;
    const std::string out = (dir.path() / "out").string();
    const std::string in = (dir.path() / "plain").string();
    test::writeFile(dir.path() / "not-a-key.pem", "hello", fs::perms::owner_read | fs::perms::owner_write);
    struct Row {
        const char* name;
        std::vector<std::string> argv;
        int exitCode;
    };
    // Exit code 2 stands for a command line of the wrong shape, and 1 for a well-formed one whose
    // work fails. An identifier with a quote in it is therefore 1, because the arguments
    // themselves are complete. The last row puts the output below out, which does not exist.
    const std::vector<Row> rows{
        {"no arguments", {tool}, 2},
        {"no identifier", {tool, "--output", out, in}, 2},
        {"no output", {tool, "--identifier", "a", in}, 2},
        {"two inputs", {tool, "--identifier", "a", "--output", out, in, in}, 2},
        {"missing input", {tool, "--identifier", "a", "--output", out, in + ".missing"}, 1},
        {"bad identifier", {tool, "--identifier", "a\"b", "--output", out, in}, 1},
        {"not a key",
         {tool, "--identifier", "a", "--team-key", (dir.path() / "not-a-key.pem").string(), "--output", out, in},
         1},
        {"output folder missing", {tool, "--identifier", "a", "--output", out + "/missing/x", in}, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(test::runProgram(row.argv), row.exitCode) << row.name;
        // The rows share one output path, so a file left by one row would also make the later ones
        // fail.
        EXPECT_FALSE(fs::exists(out)) << row.name;
    }
    // Nothing half-written is left beside the output.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".sign-"), std::string::npos) << entry.path();
}

} // namespace
} // namespace corvalune
