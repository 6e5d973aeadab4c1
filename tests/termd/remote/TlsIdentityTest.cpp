// The listener's identity: made once by the openssl program with owner-only files, the same after a
// reload, and no unencrypted key or pass-phrase-less file left behind when a step fails.

#include "termd/remote/TlsIdentity.hpp"
#include "platform/DamagedFile.hpp"
#include "protocol/Json.hpp"
#include "support/TempFolder.hpp"
#include "termd/remote/Crypto.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace corvalune::termd {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so line ends count in the size and content checks. A file that cannot be opened
// gives an empty string, not an error.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content, then sets the mode, owner-only unless told otherwise. Opening
// follows a link at the path, so a case that needs a link creates it with fs::create_symlink
// instead.
void writeText(const fs::path& path, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    {
        // The inner scope flushes and closes the file before its mode changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::permissions(path, perms);
}

// Gives the permission bits alone, without the file type. It follows links, so for a link it tells
// the target's mode.
mode_t modeOf(const fs::path& path)
{
    // Zeroed, so a path that does not exist gives mode 0 and fails a comparison with 0600 or 0700.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Decodes the first certificate in a PEM file and encodes it again as DER, because the fingerprint
// is the SHA-256 of the DER bytes, not of the PEM text. A missing or unreadable certificate gives
// empty bytes.
Bytes derOfPem(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return {};
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!cert) return {};
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_X509 allocates the buffer itself, so it must be released
    // with OPENSSL_free once copied.
    int length = i2d_X509(cert, &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    X509_free(cert);
    return bytes;
}

// Gives each test its own temporary folder. TlsIdentity::program() is a reference to state shared
// by the whole process, so the destructor puts the old path back even when an ASSERT ends a test
// early.
struct TlsIdentityTest : ::testing::Test {
    test::TempFolder temp{"corvalune-remote"};
    // Must be declared after temp, which its initializer reads. It is not created here, so a test
    // that calls load straight away also checks that load creates it.
    fs::path folder = temp.path() / "remote";
    std::string savedProgram = TlsIdentity::program();
    ~TlsIdentityTest() override { TlsIdentity::program() = savedProgram; }

    // A stand-in for openssl that logs each run's arguments and environment, then runs the real program
    // unless the first argument is `failOn`.
    void useRecordingStub(const std::string& failOn)
    {
        // The stub and its log lie outside `folder`, so a test can remove `folder` between rounds
        // and keep both.
        const fs::path stub = temp.path() / "openssl-stub";
        // The run is logged before the failure check, so a refused run shows up too. Tools are
        // named by full path since the stub may be started without PATH, and exec hands the real
        // program's exit status back to the caller.
        writeText(stub,
                  "#!/bin/sh\n"
                  "log=" +
                      (temp.path() / "runs.log").string() +
                      "\n"
                      "echo \"ARGS $*\" >> \"$log\"\n"
                      "/usr/bin/env | /usr/bin/sort | /usr/bin/sed 's/^/ENV /' >> \"$log\"\n"
                      "[ \"$1\" = \"" +
                      failOn +
                      "\" ] && exit 1\n"
                      "exec /usr/bin/openssl \"$@\"\n",
                  fs::perms::owner_all);
        TlsIdentity::program() = stub.string();
    }
};

TEST_F(TlsIdentityTest, FirstLoadMakesOwnerOnlyFilesAndReloadsTheSame)
{
    auto loaded = TlsIdentity::load(folder);
    ASSERT_TRUE(loaded.identity) << loaded.error;
    EXPECT_EQ(modeOf(folder), 0700u);
    const std::string pass = readText(folder / "identity.pass");
    // Base64 turns 32 bytes into 11 groups of 4 characters, 44 in all, so this size also rules out
    // a line end after the pass phrase.
    EXPECT_EQ(pass.size(), 44u);
    auto decoded = json::base64Decode(pass);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 32u);
    for (const char* name : {"identity.pass", "identity.p12", "cert.pem"}) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(modeOf(folder / name), 0600u) << name;
    }
    for (const char* name : {"key.pem", "identity.p12.new", "rewrap.pem"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;

    // Works the fingerprint out again from cert.pem, which ties the file on disk to the identity
    // that load returned.
    const Bytes der = derOfPem(folder / "cert.pem");
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(loaded.identity->fingerprint, Crypto::sha256(der));
    X509_NAME* subject = X509_get_subject_name(loaded.identity->certificate.get());
    char cn[64] = {};
    X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "Corvalune");
    EXPECT_EQ(EVP_PKEY_get_base_id(loaded.identity->key.get()), EVP_PKEY_EC);

    // A newly made key would have another fingerprint, so equality shows that the second load read
    // the stored files.
    auto again = TlsIdentity::load(folder);
    ASSERT_TRUE(again.identity) << again.error;
    EXPECT_EQ(again.identity->fingerprint, loaded.identity->fingerprint);
}

// The identity's folder is a link to a folder others can read: the key and its pass phrase are not written
// there. The link is set aside (it still names that folder) and the identity made in a new owner-only one.
TEST_F(TlsIdentityTest, AFolderThatIsALinkIsSetAsideNotWrittenThrough)
{
    const fs::path shared = temp.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0755));
    fs::create_symlink(shared, folder);
    auto loaded = TlsIdentity::load(folder);
    ASSERT_TRUE(loaded.identity) << loaded.error;
    // Anything written through the link would have landed here.
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const char* name : {"identity.pass", "identity.p12"}) EXPECT_EQ(modeOf(folder / name), 0600u) << name;
    const auto copies = DamagedFile::copies(folder);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(copies[0]));
    EXPECT_EQ(fs::read_symlink(copies[0]), shared);
}

TEST_F(TlsIdentityTest, PassPhraseIsTheWholeFileLineEndIncluded)
{
    fs::create_directories(folder);
    const std::string pass = "a phrase with its line end\n";
    // A false result from make means success. The phrase goes to make and to identity.pass byte
    // for byte; if load trimmed the line end it would try another phrase, and the file would not
    // open.
    ASSERT_FALSE(TlsIdentity::make(folder, folder / "identity.p12", pass));
    writeText(folder / "identity.pass", pass);
    auto loaded = TlsIdentity::load(folder);
    ASSERT_TRUE(loaded.identity) << loaded.error;
    EXPECT_EQ(readText(folder / "identity.pass"), pass);
}

// An identity that cannot be used is kept beside, never over an older copy, and a new one is made; the
// notice says that paired phones (which know the old certificate) must pair again.
TEST_F(TlsIdentityTest, AnIdentityThatCannotBeUsedIsSetAsideAndANewOneMade)
{
    const fs::path p12 = folder / "identity.p12";
    const fs::path outside = temp.path() / "bashrc";
    // One kind of damage: `what` names it in failure messages, `damage` puts the unusable thing at
    // p12, and `kept` checks that the copy set aside still holds it.
    struct Row {
        const char* what;
        std::function<void()> damage;
        std::function<void(const fs::path& copy)> kept;
    };
    const Row rows[] = {
        {"garbage", [&] { writeText(p12, "garbage"); },
         [](const fs::path& copy) { EXPECT_EQ(readText(copy), "garbage"); }},
        {"empty", [&] { writeText(p12, ""); }, [](const fs::path& copy) { EXPECT_EQ(fs::file_size(copy), 0u); }},
        {"folder", [&] { fs::create_directories(p12 / "inside"); },
         [](const fs::path& copy) { EXPECT_TRUE(fs::is_directory(copy / "inside")); }},
        {"wrong pass phrase", [&] { ASSERT_FALSE(TlsIdentity::make(folder, p12, "another phrase")); },
         [](const fs::path& copy) { EXPECT_GT(fs::file_size(copy), 100u); }},
        {"link to another file",
         [&] {
             writeText(outside, "export A=1\n");
             fs::create_symlink(outside, p12);
         },
         [&](const fs::path& copy) {
             EXPECT_TRUE(fs::is_symlink(copy));
             EXPECT_EQ(readText(outside), "export A=1\n");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Copies are kept beside p12, so this also clears those of the previous row and the count
        // below starts from none.
        fs::remove_all(folder);
        auto first = TlsIdentity::load(folder);
        ASSERT_TRUE(first.identity) << first.error;
        EXPECT_FALSE(first.notice);
        std::vector<fs::path> copies;
        // Twice: the second damaged file must not take the place of the first one's copy.
        for (int time = 1; time <= 2; ++time) {
            // Frees the name, since creating a directory or a link there fails while the usable
            // identity exists. In the second round this removes the identity made in the first.
            fs::remove(p12);
            row.damage();
            auto loaded = TlsIdentity::load(folder);
            ASSERT_TRUE(loaded.identity) << loaded.error;
            ASSERT_TRUE(loaded.notice);
            EXPECT_EQ(*loaded.notice, "identity.p12 is damaged; paired phones must pair again");
            EXPECT_NE(loaded.identity->fingerprint, first.identity->fingerprint);
            EXPECT_FALSE(fs::is_symlink(p12));
            copies = DamagedFile::copies(p12);
            // One copy after the first round, two after the second. Had the second taken the first
            // one's place, the count would stay at 1.
            ASSERT_EQ(copies.size(), static_cast<std::size_t>(time));
            row.kept(copies.back());

            // The replacement must be stable: the next load gives no notice and finds the same
            // certificate.
            auto again = TlsIdentity::load(folder);
            ASSERT_TRUE(again.identity) << again.error;
            EXPECT_FALSE(again.notice);
            EXPECT_EQ(again.identity->fingerprint, loaded.identity->fingerprint);
            EXPECT_EQ(Crypto::sha256(derOfPem(folder / "cert.pem")), loaded.identity->fingerprint);
        }
        // The link's target is outside `folder`, so remove_all does not reach it. For the other
        // rows there is nothing to remove.
        fs::remove(outside);
    }
}

TEST_F(TlsIdentityTest, FileWithoutItsPassPhraseIsSetAsideNotOverwritten)
{
    const fs::path p12 = folder / "identity.p12";
    // The three cases are an empty identity.pass, none at all, and a link in its place; "link" is
    // a marker, not content. The list type is spelled out because nullptr among strings prevents
    // deduction.
    for (const char* passContent : std::initializer_list<const char*>{"", nullptr, "link"}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::string> olds;
        // Twice, so an older copy is there when the second one is set aside.
        for (int time = 1; time <= 2; ++time) {
            ASSERT_FALSE(TlsIdentity::make(folder, p12, "lost phrase"));
            // Each make produces a new key, so the saved bytes tell the first copy from the
            // second.
            olds.push_back(readText(p12));
            fs::remove(folder / "identity.pass");
            const fs::path phrase = temp.path() / "phrase";
            if (passContent && std::string(passContent) == "link") {
                // The linked file holds the very phrase that opens identity.p12, yet load must
                // count the phrase as missing, because it does not read through a link.
                writeText(phrase, "lost phrase");
                fs::create_symlink(phrase, folder / "identity.pass");
            } else if (passContent) {
                writeText(folder / "identity.pass", passContent);
            }
            auto loaded = TlsIdentity::load(folder);
            ASSERT_TRUE(loaded.identity) << loaded.error;
            ASSERT_TRUE(loaded.notice);
            EXPECT_EQ(*loaded.notice, "identity.p12 had no pass phrase; paired phones must pair again");
            auto copies = DamagedFile::copies(p12);
            ASSERT_EQ(copies.size(), olds.size());
            // Copies are listed oldest first, in the order the files were made, and each keeps its
            // exact bytes.
            for (std::size_t i = 0; i < olds.size(); ++i) EXPECT_EQ(readText(copies[i]), olds[i]);
            EXPECT_EQ(readText(folder / "identity.pass").size(), 44u);
            EXPECT_FALSE(fs::is_symlink(folder / "identity.pass"));
            if (passContent && std::string(passContent) == "link") {
                EXPECT_EQ(readText(phrase), "lost phrase");
                EXPECT_EQ(DamagedFile::copies(folder / "identity.pass").size(), static_cast<std::size_t>(time));
            }
        }
    }
}

// openssl never writes through a link standing where its files go.
TEST_F(TlsIdentityTest, MakingAnIdentityOpensNothingAlreadyThere)
{
    fs::create_directories(folder);
    const fs::path outside = temp.path() / "bashrc";
    writeText(outside, "export A=1\n");
    // All three links name the same outside file, so writing through just one of them would change
    // its text.
    for (const char* name : {"cert.pem", "key.pem", "identity.p12.new"}) fs::create_symlink(outside, folder / name);
    auto loaded = TlsIdentity::load(folder);
    ASSERT_TRUE(loaded.identity) << loaded.error;
    EXPECT_EQ(readText(outside), "export A=1\n");
    EXPECT_FALSE(fs::is_symlink(folder / "cert.pem"));
    EXPECT_EQ(Crypto::sha256(derOfPem(folder / "cert.pem")), loaded.identity->fingerprint);
}

TEST_F(TlsIdentityTest, FailingStepsLeaveNoKeyAndKeepThePassPhraseOutOfArguments)
{
    // Each round lets openssl get one step further before it fails, so the cleanup is checked with
    // more files already made each time.
    for (const std::string step : {"ecparam", "req", "pkcs12"}) {
        fs::remove_all(folder);
        // The stub appends to its log, so a leftover log would mix in runs made under the previous
        // round's pass phrase.
        fs::remove(temp.path() / "runs.log");
        useRecordingStub(step);
        auto loaded = TlsIdentity::load(folder);
        EXPECT_FALSE(loaded.identity) << step;
        EXPECT_EQ(loaded.error, "openssl " + step + " failed");
        EXPECT_FALSE(fs::exists(folder / "key.pem")) << step;
        EXPECT_FALSE(fs::exists(folder / "identity.p12")) << step;
        EXPECT_FALSE(fs::exists(folder / "identity.p12.new")) << step;
        const std::string pass = readText(folder / "identity.pass");
        ASSERT_EQ(pass.size(), 44u) << "the pass phrase is saved before anything is made under it";
        const std::string log = readText(temp.path() / "runs.log");
        // Visits each logged run and cuts out its line, up to the line end. Arguments can be read
        // by other processes through the process list, so the pass phrase must not be in them.
        for (std::size_t at = 0; (at = log.find("ARGS ", at)) != std::string::npos; ++at) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_EQ(line.find(pass), std::string::npos) << line;
        }
        // Only this round gets as far as the export run, the one that is given the pass phrase.
        if (step == "pkcs12") {
            // The first two runs get an empty environment, the export run exactly CV_PASS (the shell adds
            // PWD and the like, so look only for variables the daemon could have leaked).
            EXPECT_NE(log.find("ENV CV_PASS=" + pass), std::string::npos);
            EXPECT_EQ(log.find("ENV HOME="), std::string::npos);
            EXPECT_EQ(log.find("ENV PATH=/"), std::string::npos);
        }
    }
    // The same files load once openssl works again.
    TlsIdentity::program() = savedProgram;
    // The folder is still as the failed pkcs12 round left it, with a pass phrase but no identity,
    // and load must carry on from there.
    auto loaded = TlsIdentity::load(folder);
    EXPECT_TRUE(loaded.identity) << loaded.error;
}

TEST_F(TlsIdentityTest, MissingProgramIsReported)
{
    TlsIdentity::program() = (temp.path() / "no-such-openssl").string();
    auto loaded = TlsIdentity::load(folder);
    EXPECT_FALSE(loaded.identity);
    // The system's own text for a missing file must reach the caller, so that the error tells a
    // program that is not there from a step that failed.
    EXPECT_NE(loaded.error.find("No such file or directory"), std::string::npos) << loaded.error;
}

} // namespace
} // namespace corvalune::termd
