// The paired-phone file: hashes only, strict reading, atomic writes, and a damaged file that is never
// written over.

#include "termd/remote/PhoneStore.hpp"
#include "platform/DamagedFile.hpp"
#include "support/TempFolder.hpp"
#include "termd/remote/Crypto.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace corvalune::termd {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a test that expects empty text has to
// check separately that the file exists.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. The parent folder must exist already; a failed open is not reported.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// stat follows symbolic links, so this gives the mode of the target; tests that care about a link
// check for it separately. The mask keeps only the permission bits.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Tells whether the store wrote its file: a write that renames a new file into place changes the
// inode number, and a call that writes nothing leaves it as it was.
ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// Only the temporary folder exists at the start. The store makes its own folder, so a test that
// plants a file there first has to create the folder itself.
struct PhoneStoreTest : ::testing::Test {
    test::TempFolder temp{"corvalune-remote"};
    fs::path folder = temp.path() / "remote";
    fs::path url = folder / "phones.json";
    // The fraction .25 is exact in binary, so times read back from the file can be compared with
    // plain equality, and a store that cut to whole seconds would fail.
    double clock = 1'700'000'000.25;
    PhoneStore::Clock fakeClock = [this] { return clock; };
    Bytes token = Bytes(32, 0x42);
};

TEST_F(PhoneStoreTest, MissingFileStartsANewStoreOnDisk)
{
    PhoneStore store(url, fakeClock);
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.file().phones.empty());
    EXPECT_FALSE(store.file().installId.isNil());
    // Compares the whole text, so the order of the keys and the absence of spaces are fixed too.
    EXPECT_EQ(readText(url), R"({"installId":")" + store.file().installId.string() + R"(","phones":[]})");
    // Owner access only, for the file and for the folder the store created.
    EXPECT_EQ(modeOf(url), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(PhoneStoreTest, AddKeepsOnlyTheHashAndReloads)
{
    Uuid id;
    {
        // The block ends this store before the file is read again, so what the second store lists
        // can come only from disk.
        PhoneStore store(url, fakeClock);
        auto phone = store.add("Ann", token);
        ASSERT_TRUE(phone);
        id = phone->id;
        EXPECT_EQ(phone->paired, clock);
        EXPECT_EQ(phone->lastSeen, clock);
    }
    const std::string text = readText(url);
    EXPECT_EQ(text.find(json::base64Encode(token)), std::string::npos) << "the token itself is never stored";
    // Finding the hash shows that the check above did not pass merely because the entry was
    // missing.
    EXPECT_NE(text.find(json::base64Encode(Crypto::sha256(token))), std::string::npos);
    EXPECT_EQ(modeOf(url), 0600u);

    PhoneStore again(url, fakeClock);
    ASSERT_EQ(again.file().phones.size(), 1u);
    EXPECT_EQ(again.file().phones[0].id, id);
    EXPECT_EQ(again.file().phones[0].name, "Ann");
    EXPECT_EQ(again.file().phones[0].paired, clock);
}

TEST_F(PhoneStoreTest, TokenLookup)
{
    PhoneStore store(url, fakeClock);
    auto first = store.add("One", token);
    auto second = store.add("Two", Bytes(32, 0x43));
    ASSERT_TRUE(first && second);
    struct Row {
        const char* what;
        Bytes token;
        std::optional<Uuid> expected;
    };
    // The 31 and 33 byte rows repeat the byte of the first token, so they differ from it in length
    // alone and must still find nothing.
    const std::vector<Row> rows = {
        {"first", token, first->id},
        {"second", Bytes(32, 0x43), second->id},
        {"unknown", Bytes(32, 0x44), std::nullopt},
        {"31 bytes", Bytes(31, 0x42), std::nullopt},
        {"33 bytes", Bytes(33, 0x42), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const auto& row : rows) {
        auto found = store.phone(row.token);
        EXPECT_EQ(found ? std::optional<Uuid>(found->id) : std::nullopt, row.expected) << row.what;
    }
    // Two phones with the same hash: the last one wins.
    auto third = store.add("Three", token);
    ASSERT_TRUE(third);
    // The first phone stays in the list with the same hash, but the token now leads to the newest
    // entry.
    EXPECT_EQ(store.phone(token)->id, third->id);
}

TEST_F(PhoneStoreTest, RemoveAlwaysWritesTouchOnlyWhenFound)
{
    PhoneStore store(url, fakeClock);
    auto phone = store.add("Ann", token);
    ASSERT_TRUE(phone);

    // Taken before the touch of an unknown id; the same value afterwards means that the file was
    // not replaced.
    const ino_t before = inodeOf(url);
    store.touch(Uuid::random());
    EXPECT_EQ(inodeOf(url), before) << "touch of an unknown id writes nothing";

    clock += 10;
    store.touch(phone->id);
    EXPECT_NE(inodeOf(url), before);
    // A second store reads the file, which proves that the new time reached the disk and not just
    // the memory of the first one.
    EXPECT_EQ(PhoneStore(url).file().phones.at(0).lastSeen, clock);

    // Taken anew for the next step, since a file system may give a freed inode number to a later
    // file.
    const ino_t touched = inodeOf(url);
    store.remove(Uuid::random());
    EXPECT_NE(inodeOf(url), touched) << "remove of an unknown id still rewrites the file";
    EXPECT_EQ(store.file().phones.size(), 1u);
    store.remove(phone->id);
    EXPECT_TRUE(PhoneStore(url).file().phones.empty());
}

TEST_F(PhoneStoreTest, PhoneWithoutLastSeenStaysWithoutIt)
{
    fs::create_directories(folder);
    const std::string hash = json::base64Encode(Crypto::sha256(token));
    // Written by hand to show what reading accepts: keys in another order, a lower case id, a
    // whole number as the time, no lastSeen, and an unknown key.
    writeText(
        url,
        R"({"phones":[{"tokenHash":")" + hash +
            R"(","paired":5,"name":"Old","id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"}],"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","extra":1})");
    PhoneStore store(url, fakeClock);
    ASSERT_FALSE(store.loadError());
    ASSERT_EQ(store.file().phones.size(), 1u);
    EXPECT_FALSE(store.file().phones[0].lastSeen);
    EXPECT_EQ(store.file().installId.string(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C9");
    // Removing an unknown id changes no phone but still rewrites the file, so the text read next
    // is the store's own output.
    store.remove(Uuid::random());
    const std::string text = readText(url);
    // A time that is not known is left out of the file rather than written as zero or null.
    EXPECT_EQ(text.find("lastSeen"), std::string::npos);
    EXPECT_NE(text.find("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), std::string::npos) << "ids are written upper case";
}

// A file that lists one phone more than once gives that phone once: its last entry, the one its token was
// finding, in that entry's place. The next write leaves the id in the file once.
TEST_F(PhoneStoreTest, OnePhoneListedTwiceIsKeptOnce)
{
    fs::create_directories(folder);
    const Bytes oldToken(32, 0x51), otherToken(32, 0x52), newToken(32, 0x53);
    // Builds one phone entry as JSON; the id is inserted as given, so its letter case can differ
    // between entries.
    auto entry = [](const std::string& id, const std::string& name, const Bytes& token) {
        return R"({"id":")" + id + R"(","name":")" + name + R"(","tokenHash":")" +
               json::base64Encode(Crypto::sha256(token)) + R"(","paired":5})";
    };
    const std::string twice = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    const std::string other = "6BA7B810-9DAD-11D1-80B4-00C04FD430C7";
    // The entries are Old, Other, New, Other. New has the id of Old in lower case, so duplicates
    // must be found by the parsed id and not by its text.
    writeText(url, R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[)" + entry(twice, "Old", oldToken) +
                       "," + entry(other, "Other", otherToken) + "," +
                       entry("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "New", newToken) + "," +
                       entry(other, "Other", otherToken) + "]}");
    PhoneStore store(url, fakeClock);
    ASSERT_FALSE(store.loadError());
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& phone : store.file().phones) listed.emplace_back(phone.id.string(), phone.name);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{twice, "New"}, {other, "Other"}}));
    ASSERT_TRUE(store.phone(newToken));
    EXPECT_EQ(store.phone(newToken)->id.string(), twice);
    EXPECT_FALSE(store.phone(oldToken)) << "the dropped entry's token no longer finds the phone";

    // Loading removes the duplicates from the list in memory; touching a known phone makes the
    // store write that list out.
    store.touch(*Uuid::parse(twice));
    const std::string text = readText(url);
    // The first and last place are the same only when the id occurs once. Both would also agree if
    // it were absent, which the count of two phones below rules out.
    EXPECT_EQ(text.find(twice), text.rfind(twice)) << text;
    EXPECT_EQ(PhoneStore(url, fakeClock).file().phones.size(), 2u);
}

TEST_F(PhoneStoreTest, DamagedFileIsMovedAsideAndANewStoreStarts)
{
    // Used only cut to 20 characters: 7 for the opening up to the id's quote and 13 of the id, so
    // the file ends inside a string.
    const std::string phone =
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"A","tokenHash":"AA==","paired":1})";
    // Each row fails for a different reason. The wrong type is the time given as a string, the
    // missing key is installId, and the nested value sits under an unknown key, which would be
    // ignored if it were not so deep.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"not JSON", "this is not json"},
        {"cut short", "{"},
        {"half written", R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[)" + phone.substr(0, 20)},
        {"wrong type",
         R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"A","tokenHash":"AA==","paired":"1"}]})"},
        {"missing key", R"({"phones":[]})"},
        {"empty", ""},
        {"nested too deep", R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[],"x":)" +
                                std::string(5000, '[') + std::string(5000, ']') + "}"},
    };
    for (const auto& [what, text] : damaged) {
        SCOPED_TRACE(what);
        // Removes the copy kept by the previous row as well, so that exactly one is expected each
        // time.
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(url, text);
        PhoneStore store(url, fakeClock);
        // Damage that could be moved aside is reported through notice and not as a load error, as
        // the store is usable again.
        EXPECT_FALSE(store.loadError());
        ASSERT_TRUE(store.notice());
        EXPECT_NE(store.notice()->find("must pair again"), std::string::npos);

        // The damaged bytes are kept beside; a new store with a new install id is on disk at once.
        auto copies = DamagedFile::copies(url);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(copies[0].filename().string().starts_with("phones.damaged-"));
        EXPECT_EQ(readText(copies[0]), text);
        PhoneStore reread(url, fakeClock);
        // The notice belongs to the store object that found the damage; one opened on the new file
        // has nothing to tell.
        EXPECT_FALSE(reread.notice());
        // The same id proves that the new store was written at once; otherwise this second one
        // would have made up another.
        EXPECT_EQ(reread.file().installId, store.file().installId);
        EXPECT_TRUE(reread.file().phones.empty());

        // Pairing works again, and ends the notice.
        ASSERT_TRUE(store.add("New", token));
        EXPECT_FALSE(store.notice());
        EXPECT_EQ(PhoneStore(url, fakeClock).file().phones.size(), 1u);
        // Writing the new store must leave the kept copy untouched.
        EXPECT_EQ(readText(copies[0]), text);
    }
}

TEST_F(PhoneStoreTest, EveryDamagedFileIsKept)
{
    fs::create_directories(folder);
    for (int i = 0; i < 5; ++i) {
        // Overwrites the new store left by the previous round with other damaged text, so each
        // round adds one copy with its own content.
        writeText(url, "{" + std::to_string(i));
        PhoneStore store(url, fakeClock);
    }
    auto copies = DamagedFile::copies(url);
    ASSERT_EQ(copies.size(), 5u);
    // The copies come back oldest first, and copies made moments apart have names that do not
    // collide.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readText(copies[static_cast<std::size_t>(i)]), "{" + std::to_string(i));
}

TEST_F(PhoneStoreTest, UnreadablePathIsMovedAsideToo)
{
    // A path that cannot be read as a file (here a folder) is moved with what it holds.
    fs::create_directories(url / "inside");
    PhoneStore store(url, fakeClock);
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.notice());
    auto copies = DamagedFile::copies(url);
    ASSERT_EQ(copies.size(), 1u);
    // The folder is renamed as a whole, so what it holds goes along.
    EXPECT_TRUE(fs::is_directory(copies[0] / "inside"));
    EXPECT_TRUE(store.add("New", token));
}

// The store is the daemon's own: a link in its place (to a good store or to any other file of the user)
// counts as damaged. Only the link is moved aside; the file it names is neither moved nor written.
TEST_F(PhoneStoreTest, ASymbolicLinkIsDamagedAndOnlyTheLinkIsMovedAside)
{
    const std::string good = R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[]})";
    // The link leads in turn to an unrelated text file, to a valid store, and to nothing. A valid
    // target is refused too, so being a link is enough.
    for (const std::string& text : {std::string("export PATH=$HOME/bin:$PATH\n"), good, std::string()}) {
        SCOPED_TRACE(text);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Lies outside the store's folder, so clearing that folder does not remove it.
        const fs::path other = temp.path() / "bashrc";
        if (text.empty())
            fs::remove(other);
        else
            writeText(other, text);
        fs::create_symlink(other, url);
        PhoneStore store(url, fakeClock);
        ASSERT_TRUE(store.notice());
        EXPECT_NE(store.notice()->find("phones.json is a symbolic link; paired phones must pair again"),
                  std::string::npos);
        ASSERT_TRUE(store.add("Ann", token));

        EXPECT_FALSE(fs::is_symlink(url));
        EXPECT_NE(readText(url).find("Ann"), std::string::npos);
        EXPECT_EQ(modeOf(url), 0600u);
        if (text.empty()) {
            // symlink_status does not follow links, so this shows that nothing was created at the
            // missing target.
            EXPECT_FALSE(fs::exists(fs::symlink_status(other)));
        } else {
            EXPECT_EQ(readText(other), text);
        }
        auto copies = DamagedFile::copies(url);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(fs::is_symlink(copies[0]));
        // The kept link still names the same target, so it was renamed and not replaced by a copy
        // of the content.
        EXPECT_EQ(fs::read_symlink(copies[0]), other);
        EXPECT_TRUE(DamagedFile::copies(other).empty());
    }
}

// The store's folder is checked as its file is: a link there (to a folder others can read) is never written
// through, nor is a file there kept in the way; either is set aside and a new owner-only folder made.
TEST_F(PhoneStoreTest, AFolderThatIsNotOursIsSetAsideNotWrittenThrough)
{
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "file");
        fs::remove_all(temp.path() / "shared");
        // Copies of the folder lie beside it and not in it, so they are cleared on their own; left
        // over, they would spoil the count at the end.
        for (const auto& copy : DamagedFile::copies(folder)) fs::remove_all(copy);
        fs::remove_all(folder);
        const fs::path shared = temp.path() / "shared";
        fs::create_directories(shared);
        // Others may read this folder, so the mode 0700 expected below can belong only to a new
        // one.
        fs::permissions(shared, fs::perms(0755));
        if (link)
            fs::create_symlink(shared, folder);
        else
            writeText(folder, "not a folder");
        // Round 0 meets the obstacle at start, then again before Bob is added. Round 1 opens the
        // folder made for Bob, as a plain restart would, and sets nothing aside.
        for (int round = 0; round < 2; ++round) {
            // At start, and again when it turns into one while the store is in use.
            std::optional<PhoneStore> store;
            store.emplace(url, fakeClock);
            ASSERT_TRUE(store->add("Ann", token));
            EXPECT_TRUE(fs::is_empty(shared));
            EXPECT_FALSE(fs::is_symlink(folder));
            ASSERT_TRUE(fs::is_directory(folder));
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_NE(readText(url).find("Ann"), std::string::npos);
            if (round == 0) {
                // The store's folder and file both go, so adding Bob has to create them again from
                // what the store holds in memory.
                fs::remove_all(folder);
                if (link)
                    fs::create_symlink(shared, folder);
                else
                    writeText(folder, "not a folder");
                ASSERT_TRUE(store->add("Bob", Bytes(32, 7)));
                EXPECT_TRUE(fs::is_empty(shared));
                EXPECT_NE(readText(url).find("Bob"), std::string::npos);
            }
        }
        // What stood there is kept beside, as it was.
        const auto copies = DamagedFile::copies(folder);
        // One copy for each time the obstacle was put there: before the store opened and before
        // Bob was added.
        ASSERT_EQ(copies.size(), 2u);
        for (const auto& copy : copies) {
            if (link)
                EXPECT_EQ(fs::read_symlink(copy), shared);
            else
                EXPECT_EQ(readText(copy), "not a folder");
        }
    }
}

// A phone must not be accepted in memory if it is not on disk, or its token would stop working
// after a restart.
TEST_F(PhoneStoreTest, FailedWriteRefusesTheNewPhone)
{
    PhoneStore store(url, fakeClock);
    ASSERT_TRUE(store.add("Kept", token));
    // A folder in the file's place: nothing can be renamed over it.
    fs::remove(url);
    // The store is already open here. In this state a folder at the path makes the write fail,
    // whereas one found at start is moved aside.
    fs::create_directories(url / "inside");
    EXPECT_FALSE(store.add("Lost", Bytes(32, 1)));
    ASSERT_EQ(store.file().phones.size(), 1u);
    EXPECT_EQ(store.file().phones[0].name, "Kept");
}

// Stored token hashes are compared with this; any difference in length or in any byte is a mismatch.
TEST(ConstantTimeEqual, EqualOnlyForTheSameLengthAndBytes)
{
    const Bytes hash = Crypto::sha256(Bytes(32, 0x42));
    // Gives a copy of the hash with the lowest bit of one byte changed, the smallest difference
    // there can be.
    const auto flipped = [&](std::size_t at) {
        Bytes other = hash;
        other[at] ^= 0x01;
        return other;
    };
    Bytes longer = hash;
    // The extra byte is zero, so a comparison that treated missing bytes as zero would wrongly
    // call the two equal.
    longer.push_back(0);
    struct Row {
        const char* what;
        Bytes a;
        Bytes b;
        bool equal;
    };
    // Differences at both ends catch a loop that skips the first or the last byte. Two empty
    // values are equal, so equality alone does not show that there is a hash.
    const Row rows[] = {
        {"same bytes", hash, Bytes(hash), true},
        {"first byte differs", hash, flipped(0), false},
        {"last byte differs", hash, flipped(hash.size() - 1), false},
        {"a prefix of the other", Bytes(hash.begin(), hash.end() - 1), hash, false},
        {"one byte longer", hash, longer, false},
        {"both empty", Bytes{}, Bytes{}, true},
        {"empty against bytes", Bytes{}, hash, false},
        {"bytes against empty", hash, Bytes{}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(Crypto::constantTimeEqual(row.a, row.b), row.equal) << row.what;
}

} // namespace
} // namespace corvalune::termd
