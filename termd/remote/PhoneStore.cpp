#include "termd/remote/PhoneStore.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/DamagedFile.hpp"
#include "termd/Failure.hpp"
#include "termd/SocketFiles.hpp"
#include "termd/remote/Crypto.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <system_error>
#include <unordered_set>

namespace corvalune::termd {

namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

// Reads the whole file; the errno on failure (ENOENT for a missing file). A symbolic link is not followed
// (ELOOP): the store is ours, and a link there could make the daemon read or move someone else's file.
int readAll(const std::filesystem::path& path, std::string& out)
{
    return readWholeFile(path, out, Links::refuse).value();
}

// One phone, one entry. A file edited or merged by hand can list an id more than once; the last entry is the
// one its token has been finding, so that one is kept, in its own place. Gives how many were dropped.
std::size_t keepLastOfEachId(std::vector<PhoneStore::Phone>& phones)
{
    std::unordered_set<Uuid> seen;
    std::vector<PhoneStore::Phone> kept;
    for (auto phone = phones.rbegin(); phone != phones.rend(); ++phone) {
        if (seen.insert(phone->id).second) kept.push_back(std::move(*phone));
    }
    const std::size_t dropped = phones.size() - kept.size();
    phones.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
    return dropped;
}

} // namespace

json::Json PhoneStore::Phone::toJson() const
{
    return json::ObjectWriter()
        .field("id", id)
        .field("name", name)
        .field("tokenHash", json::base64Encode(tokenHash))
        .field("paired", paired)
        .field("lastSeen", lastSeen)
        .take();
}

std::optional<PhoneStore::Phone> PhoneStore::Phone::fromJson(const json::Json& value)
{
    Phone phone;
    std::string hash;
    json::ObjectReader reader(value);
    reader.required("id", phone.id)
        .required("name", phone.name)
        .required("tokenHash", hash)
        .required("paired", phone.paired)
        .optional("lastSeen", phone.lastSeen);
    if (!reader.ok()) return std::nullopt;
    auto bytes = json::base64Decode(hash);
    if (!bytes) return std::nullopt;
    phone.tokenHash = std::move(*bytes);
    return phone;
}

json::Json PhoneStore::File::toJson() const
{
    return json::ObjectWriter().field("installId", installId).field("phones", phones).take();
}

std::optional<PhoneStore::File> PhoneStore::File::fromJson(const json::Json& value)
{
    File file;
    json::ObjectReader reader(value);
    reader.required("installId", file.installId).required("phones", file.phones);
    if (!reader.ok()) return std::nullopt;
    return file;
}

PhoneStore::PhoneStore(std::filesystem::path url, Clock clock) : url_(std::move(url)), clock_(std::move(clock))
{
    load();
}

void PhoneStore::load()
{
    std::string text;
    // The folder is checked as the file is: a link there would have the store read and written elsewhere.
    makeStoreFolder(url_.parent_path());
    int error = readAll(url_, text);
    file_ = File{Uuid::random(), {}};
    if (error == ENOENT) {
        save();
        return;
    }
    std::string reason;
    if (error == ELOOP) {
        reason = "phones.json is a symbolic link";
    } else if (error != 0) {
        reason = "phones.json could not be read (" + errnoText(error) + ")";
    } else {
        auto value = json::parse(text);
        std::optional<File> decoded;
        if (value) decoded = File::fromJson(*value);
        if (decoded) {
            file_ = std::move(*decoded);
            if (std::size_t dropped = keepLastOfEachId(file_.phones))
                Failure::reportf("phones: phones.json listed a phone more than once; kept its last entry (%zu dropped)",
                                 dropped);
            return;
        }
        reason = "phones.json is damaged";
    }
    // A new store replaces it; the old file is kept beside, never deleted, for a repair by hand.
    // Only the entry itself moves: a link is moved, never the file it names.
    if (auto moved = DamagedFile::moveAside(url_)) {
        notice_ = reason + "; paired phones must pair again";
        Failure::reportf("phones: %s; it was moved to %s and a new store was started: paired phones must pair again",
                         reason.c_str(), moved->c_str());
        save();
        return;
    }
    // Where it cannot be moved it is not written over either.
    loadError_ = reason;
    Failure::reportf("phones: %s and could not be moved aside (%s); it is left as it is and nothing is saved",
                     reason.c_str(), errnoText(errno).c_str());
}

bool PhoneStore::save()
{
    if (loadError_) {
        Failure::reportf("phones: not saving: %s", loadError_->c_str());
        return false;
    }
    if (!makeStoreFolder(url_.parent_path())) return false;
    if (auto error = writeFileAtomically(url_, json::dump(file_.toJson()), 0600)) {
        Failure::reportf("phones: could not save phones.json: %s", error.message().c_str());
        return false;
    }
    return true;
}

std::optional<PhoneStore::Phone> PhoneStore::add(const std::string& name, ByteView token)
{
    const auto now = clock_();
    Phone phone{Uuid::random(), name, Crypto::sha256(token), now, now};
    file_.phones.push_back(phone);
    if (!save()) {
        file_.phones.pop_back();
        return std::nullopt;
    }
    // Pairing again is what the notice asked for.
    notice_.reset();
    return phone;
}

void PhoneStore::remove(const Uuid& id)
{
    std::erase_if(file_.phones, [&](const Phone& phone) { return phone.id == id; });
    save();
}

void PhoneStore::touch(const Uuid& id)
{
    for (auto& phone : file_.phones) {
        if (phone.id == id) {
            phone.lastSeen = clock_();
            save();
            return;
        }
    }
}

std::optional<PhoneStore::Phone> PhoneStore::phone(ByteView token) const
{
    const Bytes hash = Crypto::sha256(token);
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < file_.phones.size(); ++i) {
        // Every phone is compared; the branch below depends only on the result, not on where bytes differ.
        bool equal = Crypto::constantTimeEqual(file_.phones[i].tokenHash, hash);
        if (equal) match = i;
    }
    if (!match) return std::nullopt;
    return file_.phones[*match];
}

} // namespace corvalune::termd
