// The caller check judged on real processes: small probes signed into temp install trees connect to a
// socket of the test, and the check looks at the accepted end with a rule built from a signed daemon.

#include "CallerFixture.hpp"

#include "platform/SigningRecord.hpp"
#include "termd/Caller.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace corvalune::termd {
namespace {
namespace fs = std::filesystem;
using test::ProbeConnection;
using test::TempFolder;

// The log mirrors to stderr only when this is set before the first line is written.
const bool verboseLog = (setenv("CORVALUNE_VERBOSE", "1", 1), true);

// The app's identifier is the daemon's identifier without its ".termd" ending: a daemon signed
// with daemonId yields a rule that asks for appId. Keep the two strings in step.
const std::string appId = "com.velmor.corvalune.terminal";
const std::string daemonId = "com.velmor.corvalune.terminal.termd";
// Compared for equality, newline included, so a second line or any other log output during the
// capture fails the test. It reaches stderr only because verboseLog was set first.
const std::string notSignedLine = "[ERROR] caller check: the helper is not signed as expected; refusing every client\n";

// These are the two places in an install tree that the tests sign into. The app may also stand
// beside the daemon in libexec, which some rows build by hand.
fs::path appIn(const fs::path& prefix) { return prefix / "bin" / "corvalune-terminal"; }
fs::path daemonIn(const fs::path& prefix) { return prefix / "libexec" / "corvalune-terminal" / "corvalune-termd"; }

// makeRule with the log it wrote.
std::pair<std::optional<Caller::Rule>, std::string> ruleWithLog(const fs::path& daemon)
{
    // The capture has to begin before makeRule, which may log while it reads the daemon.
    // GetCapturedStderr also ends the capture, and GoogleTest allows one stderr capture at a time,
    // so callers must not have their own open here.
    testing::internal::CaptureStderr();
    auto rule = Caller::makeRule(daemon.string());
    return {rule, testing::internal::GetCapturedStderr()};
}

// Goes both ways: requirementText must give the exact text, and compileRequirement must turn that
// text back into the same identifier and team.
TEST(CallerRequirement, TextsAndTheirCompiledForm)
{
    struct Row {
        std::string app;
        std::optional<std::string> team;
        std::string text;
    };
    // Without a team the text holds just the identifier; with one it gains the anchor before it
    // and the subject.OU condition after it. The last row pairs a one-letter identifier with a
    // team of 64 characters, so the parser may not count on a ten-character team.
    const std::vector<Row> rows{
        {appId, std::nullopt, "identifier \"com.velmor.corvalune.terminal\""},
        {appId, std::string("V3LM0R0001"),
         "anchor apple generic and identifier \"com.velmor.corvalune.terminal\" and certificate "
         "leaf[subject.OU] = \"V3LM0R0001\""},
        {"a", std::string(64, 'f'),
         "anchor apple generic and identifier \"a\" and certificate leaf[subject.OU] = \"" + std::string(64, 'f') +
             "\""},
    };
    for (const auto& row : rows) {
        std::string text = Caller::requirementText(row.app, row.team);
        EXPECT_EQ(text, row.text);
        auto compiled = Caller::compileRequirement(text);
        // Fatal on purpose, since the next line dereferences the result.
        ASSERT_TRUE(compiled) << text;
        EXPECT_EQ(*compiled, (Caller::Requirement{row.app, row.team}));
    }
}

// The parser takes the two shapes of requirementText and no looser variant, so a condition it
// doesn't understand is refused instead of being ignored.
TEST(CallerRequirement, OtherTextsDoNotCompile)
{
    // Each text is one step away from a valid one: an empty or unclosed quote, a trailing or
    // doubled space, a capital letter, an extra condition, another certificate field. Two come
    // from requirementText itself with a space or a quote in the identifier, so a text it built
    // can still fail to compile.
    const std::vector<std::string> texts{
        "",
        "identifier",
        "identifier \"\"",
        "identifier \"a",
        "identifier \"a\" ",
        "identifier \"a\" and anchor apple",
        "identifier \"a\"b\"",
        "identifier  \"a\"",
        "Identifier \"a\"",
        Caller::requirementText("a b", std::nullopt),
        "anchor apple generic and identifier \"a\"",
        "anchor apple generic and identifier \"a\" and certificate leaf[subject.OU] = \"\"",
        "anchor apple generic and identifier \"a\" and certificate leaf[subject.OU] = \"T\" or true",
        "anchor apple generic and identifier \"a\" and certificate leaf[subject.CN] = \"T\"",
        Caller::requirementText("a\"", std::string("T")),
    };
    for (const auto& text : texts) EXPECT_FALSE(Caller::compileRequirement(text)) << text;
}

TEST(CallerPaths, StandardizedAndBundleOfApp)
{
    TempFolder dir;
    fs::create_directories(dir.path() / "real" / "bin");
    // Gives the folder a second name, so that the rows below can show links being resolved as well
    // as slashes and dots being tidied.
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    const std::string base = dir.path().string();
    // The expected value comes from the function itself because the temp folder's own path may
    // contain links; the rows then require every other spelling to give this same text.
    const std::string real = Caller::standardized(base + "/real");
    struct Row {
        std::string path;
        std::string expected;
    };
    // The last two rows show the form of the result: no leading or trailing slash, and no need for
    // the path to exist. In "/missing/./x/../y/" the dot is dropped and x cancels against the
    // "..", which leaves "missing/y", while "/" leaves nothing.
    const std::vector<Row> rows{
        {base + "/real", real},
        {base + "/real/", real},
        {base + "//real///", real},
        {base + "/real/bin/..", real},
        {base + "/link", real},
        {base + "/link/", real},
        {base + "/link/bin/../", real},
        {"/", ""},
        {"/missing/./x/../y/", "missing/y"},
    };
    for (const auto& row : rows) EXPECT_EQ(Caller::standardized(row.path), row.expected) << row.path;

    // Two layouts count as the app: <bundle>/bin/corvalune-terminal and
    // <bundle>/libexec/corvalune-terminal/corvalune-terminal. Cutting those endings from
    // "/bin/corvalune-terminal" would leave an empty text, so the root is given as "/".
    EXPECT_EQ(Caller::bundleOfApp("/opt/c/bin/corvalune-terminal"), std::optional<std::string>("/opt/c"));
    EXPECT_EQ(Caller::bundleOfApp("/bin/corvalune-terminal"), std::optional<std::string>("/"));
    EXPECT_EQ(Caller::bundleOfApp("/opt/c/libexec/corvalune-terminal/corvalune-terminal"),
              std::optional<std::string>("/opt/c"));
    EXPECT_EQ(Caller::bundleOfApp("/libexec/corvalune-terminal/corvalune-terminal"), std::optional<std::string>("/"));
    // Near misses, each with one component wrong: the file name, the folder above it, or libexec
    // or bin itself. The last one has no folder at all.
    EXPECT_FALSE(Caller::bundleOfApp("/opt/c/libexec/corvalune-terminal/corvalune-termd"));
    EXPECT_FALSE(Caller::bundleOfApp("/opt/c/libexec/other/corvalune-terminal"));
    EXPECT_FALSE(Caller::bundleOfApp("/opt/c/lib/corvalune-terminal/corvalune-terminal"));
    EXPECT_FALSE(Caller::bundleOfApp("/opt/c/bin/corvalune-termd"));
    EXPECT_FALSE(Caller::bundleOfApp("/opt/c/sbin/corvalune-terminal"));
    EXPECT_FALSE(Caller::bundleOfApp("corvalune-terminal"));
}

// A temp folder holding install trees, keys and the probe programs.
class CallerTest : public testing::Test {
protected:
    // The probe itself carries no signature. signFile puts a signed copy at the target path, so
    // this file can still serve as the unsigned process in later rows.
    fs::path probe = CALLER_PROBE;
    TempFolder dir;

    fs::path prefix(const std::string& name) const { return dir.path() / name; }

    // Signs the probe as the daemon of a tree; gives the daemon's path.
    fs::path signDaemon(const fs::path& tree, const std::string& identifier, const fs::path& key = {})
    {
        // An empty key signs ad hoc, which gives a rule without a team. ASSERT can't be used in a
        // function that returns a value, so a failed signing is reported and the path is returned
        // all the same.
        EXPECT_TRUE(test::signFile(probe, daemonIn(tree), identifier, key));
        return daemonIn(tree);
    }

    // Signs the probe as the app of a tree; gives the app's path.
    fs::path signApp(const fs::path& tree, const std::string& identifier, const fs::path& key = {})
    {
        // Signing again at the same path replaces the earlier app, so in a test with several rows
        // the last call decides what is there.
        EXPECT_TRUE(test::signFile(probe, appIn(tree), identifier, key));
        return appIn(tree);
    }

    // Starts a fresh process from the executable on each call and judges its connection. An absent
    // rule may be passed too and must refuse.
    bool admitted(const std::optional<Caller::Rule>& rule, const fs::path& executable,
                  Caller::Pin pin = Caller::Pin::automatic)
    {
        // Kept in a local so that the process is still there while it is judged: the probe blocks
        // in read until this end closes.
        ProbeConnection connection(dir.path(), executable);
        return Caller::isCorvalune(connection.socket(), rule, pin);
    }
};

TEST_F(CallerTest, DaemonNotSignedAsExpectedRefusesEveryone)
{
    // A properly signed app in the right place, so that a refusal below can come only from the
    // missing rule.
    fs::path goodApp = signApp(prefix("p"), appId);
    struct Row {
        const char* name;
        std::function<fs::path()> daemon;
    };
    // The rows are functions because they reuse the daemon path of one tree: each has to build its
    // file just before it is judged. The first identifiers try the suffix rule: ".termd" alone
    // would leave an empty app identifier, and the others don't end in ".termd" as a whole.
    const std::vector<Row> rows{
        {"identifier .termd alone", [&] { return signDaemon(prefix("p"), ".termd"); }},
        {"identifier without the suffix", [&] { return signDaemon(prefix("p"), appId); }},
        {"suffix not at the end", [&] { return signDaemon(prefix("p"), appId + ".termd.x"); }},
        {"suffix without its dot", [&] { return signDaemon(prefix("p"), appId + "termd"); }},
        {"not signed",
         [&] {
             // The rows above have already created the folder and left a signed daemon in it, so
             // copy_file needs overwrite_existing and relies on their running first.
             fs::copy_file(probe, daemonIn(prefix("p")), fs::copy_options::overwrite_existing);
             return daemonIn(prefix("p"));
         }},
        {"changed after signing",
         [&] {
             // Sign first, then alter: the change of one letter in the marker leaves the program
             // able to run while its content no longer fits the record.
             fs::path daemon = signDaemon(prefix("p"), daemonId);
             std::string bytes = test::readFile(daemon);
             bytes[bytes.find("corvalune-probe-marker")] = 'C';
             test::writeFile(daemon, bytes, fs::perms::owner_all);
             return daemon;
         }},
        {"missing", [&] { return prefix("nowhere") / "corvalune-termd"; }},
    };
    for (const auto& row : rows) {
        // row.daemon() is evaluated before ruleWithLog is entered, so output from signing stays
        // out of the captured log.
        auto [rule, log] = ruleWithLog(row.daemon());
        EXPECT_FALSE(rule) << row.name;
        EXPECT_EQ(log, notSignedLine) << row.name;
        EXPECT_FALSE(admitted(rule, goodApp)) << row.name;
    }
}

TEST_F(CallerTest, RuleWithoutTeamNamesTheBundle)
{
    fs::path daemon = signDaemon(prefix("p"), daemonId);
    auto [rule, log] = ruleWithLog(daemon);
    ASSERT_TRUE(rule);
    EXPECT_EQ(log, "");
    EXPECT_EQ(rule->requirement, (Caller::Requirement{appId, std::nullopt}));
    // The temp path may run through a link, so the expected bundle is made canonical before the
    // comparison.
    EXPECT_EQ(rule->bundle, fs::canonical(prefix("p")).string());
    EXPECT_TRUE(rule->anchorKey.empty());

    // Reached through a link, the bundle is still the real folder.
    fs::create_directory_symlink(prefix("p"), prefix("link"));
    auto [linked, linkLog] = ruleWithLog(daemonIn(prefix("link")));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->bundle, rule->bundle);
}

// An ad hoc signature names no signer, so the rule needs two things at once: the app's identifier
// and a place inside the daemon's own bundle. The rows break one or both of them.
TEST_F(CallerTest, WithoutTeamOnlyTheAppOfThisBundlePasses)
{
    fs::path daemon = signDaemon(prefix("p"), daemonId);
    auto rule = Caller::makeRule(daemon.string());
    ASSERT_TRUE(rule);
    fs::path app = signApp(prefix("p"), appId);
    fs::path key = test::makeKey(dir.path(), "team", "ed25519");
    fs::create_directory_symlink(prefix("p"), prefix("link"));

    struct Row {
        const char* name;
        std::function<fs::path()> executable;
        bool admitted;
    };
    // The link row passes because the place is judged after links are resolved. The daemon is
    // refused although it lies in the bundle, as neither its identifier nor its file name is the
    // app's.
    const std::vector<Row> rows{
        {"the app of this bundle", [&] { return app; }, true},
        {"the app run through a link to the bundle", [&] { return appIn(prefix("link")); }, true},
        {"a signed copy at another path", [&] { return signApp(prefix("q"), appId); }, false},
        {"the app beside the daemon in this bundle",
         [&] {
             EXPECT_TRUE(test::signFile(probe, daemonIn(prefix("p")).parent_path() / "corvalune-terminal", appId));
             return daemonIn(prefix("p")).parent_path() / "corvalune-terminal";
         },
         true},
        {"the app beside the daemon of another tree",
         [&] {
             EXPECT_TRUE(test::signFile(probe, daemonIn(prefix("r")).parent_path() / "corvalune-terminal", appId));
             return daemonIn(prefix("r")).parent_path() / "corvalune-terminal";
         },
         false},
        {"the signed app under another name in the bundle",
         [&] {
             EXPECT_TRUE(test::signFile(probe, prefix("p") / "bin" / "other", appId));
             return prefix("p") / "bin" / "other";
         },
         false},
        {"the daemon itself", [&] { return daemon; }, false},
        {"an unsigned process of the same user", [&] { return probe; }, false},
        {"another identifier at the app's place", [&] { return signApp(prefix("s"), "com.velmor.other"); }, false},
    };
    for (const auto& row : rows) EXPECT_EQ(admitted(rule, row.executable()), row.admitted) << row.name;

    // Signatures that differ in kind but not identifier: the identifier and the place decide.
    EXPECT_TRUE(admitted(rule, signApp(prefix("p"), appId, key))) << "team-signed app at the bundle";
    // Signed over the app that was just admitted, so place and name are right and the identifier
    // alone decides. It begins with the whole of appId, so a comparison by prefix would let it in.
    EXPECT_FALSE(admitted(rule, signApp(prefix("p"), "com.velmor.corvalune.terminal2"))) << "another identifier";
}

// With a team the key takes over from the place: the rule has no bundle, and an app passes from
// any folder and under any file name if both identifier and team match.
TEST_F(CallerTest, WithTeamAnyCopyOfTheTeamPasses)
{
    fs::path keyA = test::makeKey(dir.path(), "a", "ed25519");
    fs::path keyB = test::makeKey(dir.path(), "b", "ed25519");
    fs::path keyEc = test::makeKey(dir.path(), "c", "ec");

    // Runs once for each kind of key. The second pass uses the same trees, and its signing
    // replaces the files of the first.
    for (const fs::path& teamKey : {keyA, keyEc}) {
        auto rule = Caller::makeRule(signDaemon(prefix("p"), daemonId, teamKey).string());
        ASSERT_TRUE(rule);
        EXPECT_FALSE(rule->bundle);
        ASSERT_TRUE(rule->requirement.team);
        EXPECT_EQ(rule->requirement.identifier, appId);
        // Must differ from teamKey in both passes: keyB stands against keyA, and keyA against
        // keyEc.
        const fs::path& otherKey = teamKey == keyA ? keyB : keyA;

        struct Row {
            const char* name;
            std::function<fs::path()> executable;
            bool admitted;
        };
        // The refused rows each miss one condition: the right identifier with a wrong or absent
        // team, the right team with a wrong identifier, or both right on a file whose bytes have
        // changed.
        const std::vector<Row> rows{
            {"the app of this bundle", [&] { return signApp(prefix("p"), appId, teamKey); }, true},
            {"a copy elsewhere signed by the team", [&] { return signApp(prefix("q"), appId, teamKey); }, true},
            {"the team's app under any name",
             [&] {
                 EXPECT_TRUE(test::signFile(probe, dir.path() / "anywhere" / "tool", appId, teamKey));
                 return dir.path() / "anywhere" / "tool";
             },
             true},
            {"the app signed by another team", [&] { return signApp(prefix("r"), appId, otherKey); }, false},
            {"another app of the same team", [&] { return signApp(prefix("s"), "com.velmor.other", teamKey); }, false},
            {"the app signed ad hoc", [&] { return signApp(prefix("t"), appId); }, false},
            {"an unsigned process of the same user", [&] { return probe; }, false},
            {"the team's app changed after signing",
             [&] {
                 fs::path app = signApp(prefix("u"), appId, teamKey);
                 std::string bytes = test::readFile(app);
                 bytes[bytes.find("corvalune-probe-marker")] = 'C';
                 test::writeFile(app, bytes, fs::perms::owner_all);
                 return app;
             },
             false},
        };
        for (const auto& row : rows)
            EXPECT_EQ(admitted(rule, row.executable()), row.admitted) << row.name << " (" << teamKey.filename() << ")";
    }
}

TEST_F(CallerTest, BothWaysOfPinningThePeerAgree)
{
    auto rule = Caller::makeRule(signDaemon(prefix("p"), daemonId).string());
    fs::path app = signApp(prefix("p"), appId);
    // One admitted and one refused peer are tried under each pin, so neither way can pass by
    // always giving the same answer.
    for (auto pin : {Caller::Pin::automatic, Caller::Pin::byPid}) {
        EXPECT_TRUE(admitted(rule, app, pin));
        EXPECT_FALSE(admitted(rule, probe, pin));
    }
}

TEST_F(CallerTest, AppFileRemovedOrReplacedAfterStartIsRefused)
{
    fs::path teamKey = test::makeKey(dir.path(), "team", "ed25519");
    // The empty path gives the rule bound to a bundle, the real key the rule bound to a team; the
    // file of the running process matters under both.
    for (const fs::path& key : {fs::path(), teamKey}) {
        auto rule = Caller::makeRule(signDaemon(prefix("p"), daemonId, key).string());
        ASSERT_TRUE(rule);
        fs::path app = signApp(prefix("p"), appId, key);
        {
            ProbeConnection connection(dir.path(), app);
            // On Linux a running program survives the removal of its file, so the peer is still
            // connected when it is judged.
            fs::remove(app);
            EXPECT_FALSE(Caller::isCorvalune(connection.socket(), rule)) << "removed; team key " << key;
        }
        {
            // The block above removed the app, so it has to be signed again before a new probe can
            // start from it.
            signApp(prefix("p"), appId, key);
            ProbeConnection connection(dir.path(), app);
            // The file at the path is a fresh, valid app, but not the one this process runs.
            EXPECT_TRUE(test::signFile(probe, dir.path() / "fresh", appId, key));
            // The rename gives the path a new file while the process keeps the old one. Writing
            // into the file of a running program would fail on Linux, and the process must have
            // started before this line.
            fs::rename(dir.path() / "fresh", app);
            EXPECT_FALSE(Caller::isCorvalune(connection.socket(), rule)) << "replaced; team key " << key;
        }
    }
}

TEST_F(CallerTest, PeerThatHasGoneIsRefused)
{
    auto rule = Caller::makeRule(signDaemon(prefix("p"), daemonId).string());
    ProbeConnection connection(dir.path(), signApp(prefix("p"), appId), true);
    // Without this wait the check might still find the process alive, and the result would depend
    // on timing.
    connection.waitForExit();
    EXPECT_FALSE(Caller::isCorvalune(connection.socket(), rule, Caller::Pin::automatic));
    EXPECT_FALSE(Caller::isCorvalune(connection.socket(), rule, Caller::Pin::byPid));
}

TEST_F(CallerTest, LeavesTheSocketOpenAndHoldsNoDescriptor)
{
    auto rule = Caller::makeRule(signDaemon(prefix("p"), daemonId).string());
    fs::path app = signApp(prefix("p"), appId);
    ProbeConnection connection(dir.path(), app);
    // Counted once the connection is open, so that its descriptors are in both numbers and only
    // one left behind by the check can make a difference.
    size_t before = test::openDescriptorCount();
    EXPECT_TRUE(Caller::isCorvalune(connection.socket(), rule));
    EXPECT_TRUE(Caller::isCorvalune(connection.socket(), rule)) << "a second look gives the same answer";
    EXPECT_EQ(test::openDescriptorCount(), before);
    // fcntl gives -1 for a closed descriptor, so this shows that the check left the socket to its
    // owner.
    EXPECT_NE(fcntl(connection.socket(), F_GETFD), -1);
    EXPECT_FALSE(Caller::isCorvalune(-1, rule));
}

// This test program carries no record, so its own rule is absent: everyone is refused, with one log line.
TEST_F(CallerTest, UnsignedDaemonProcessRefusesEveryone)
{
    fs::path app = signApp(prefix("p"), appId);
    ProbeConnection connection(dir.path(), app);
    testing::internal::CaptureStderr();
    // The form with one argument uses the rule of the running process itself, so the capture has
    // to start before the first such call.
    EXPECT_FALSE(Caller::isCorvalune(connection.socket()));
    EXPECT_FALSE(Caller::isCorvalune(connection.socket()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notSignedLine);
    EXPECT_NE(fcntl(connection.socket(), F_GETFD), -1);
}

} // namespace
} // namespace corvalune::termd

namespace corvalune::termd {
namespace {

// The staged tree is what the app and the integration tests run: its programs must carry records that
// make the staged daemon accept the staged app.
TEST(CallerStagedTree, ProgramsCarryMatchingRecords)
{
    // An unset variable is a failure, but a stage without a daemon merely skips the test.
    const char* stageVariable = std::getenv("CORVALUNE_STAGE");
    ASSERT_NE(stageVariable, nullptr);
    fs::path stage = stageVariable;
    if (!fs::exists(daemonIn(stage))) GTEST_SKIP() << "no daemon staged in " << stage;

    auto rule = Caller::makeRule(daemonIn(stage).string());
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->requirement.identifier, appId);
    // A bundle is expected only without a team, so this holds for a stage signed either way.
    if (!rule->requirement.team) {
        EXPECT_EQ(rule->bundle, fs::canonical(stage).string());
    }

    // The app beside the daemon; the front in bin/ carries an identifier of its own, so it is never admitted.
    const std::vector<std::pair<fs::path, std::string>> programs{
        {daemonIn(stage).parent_path() / "corvalune-terminal", appId},
        {appIn(stage), appId + ".front"},
        {stage / "libexec" / "corvalune-terminal" / "corvalune-tailnet", appId + ".tailnet"},
    };
    for (const auto& [path, identifier] : programs) {
        // Programs that were not staged are passed over; those present must all have a valid
        // record.
        if (!fs::exists(path)) continue;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        SigningCheck check = SigningRecord::read(fd);
        // Closed before the expectations, since read leaves the descriptor to its caller.
        close(fd);
        EXPECT_EQ(check.status, SigningStatus::valid) << path;
        EXPECT_EQ(check.record.identifier, identifier) << path;
        // Two absent teams compare equal, so a stage signed ad hoc passes as long as none of its
        // programs names a team.
        EXPECT_EQ(check.record.team, rule->requirement.team) << path;
    }
}

} // namespace
} // namespace corvalune::termd
