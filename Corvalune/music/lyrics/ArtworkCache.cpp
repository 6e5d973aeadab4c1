/*
 * Fetches pictures by web address, looking first in memory, then in a folder of files, then on the
 * network, and stores what it finds in the faster places. File reads and their decoding run on a
 * work queue, whose result returns to the main loop before the cache is touched or a download
 * starts. Memory and files share one key, a hash of the address. Every completion goes through
 * `deliver`, with a null image on failure.
 */
#include "Corvalune/music/lyrics/ArtworkCache.hpp"

#include "Corvalune/music/lyrics/CacheFolder.hpp"
#include "Corvalune/music/lyrics/HttpGet.hpp"
#include "platform/AtomicFile.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace corvalune::app {
namespace {

// Only the common picture formats are decoded: rarer loaders never see bytes from the network.
const char* imageType(const std::string& bytes)
{
    auto startsWith = [&](const char* magic, std::size_t length, std::size_t at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (startsWith("\xff\xd8\xff", 3)) return "jpeg";
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return "gif";
    // A WebP file has four bytes of size between the two words, so the second is looked for at
    // offset 8.
    if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8)) return "webp";
    return nullptr;
}

std::shared_ptr<GdkPixbuf> decode(const std::string& bytes)
{
    const char* type = imageType(bytes);
    if (!type) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) return nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // The loader has to be closed before its release, even after a failed write. Closing can also
    // report a picture that was cut short, so both results count.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns its pixbuf, so a reference of our own is needed before the loader goes.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    if (!pixbuf) return nullptr;
    return std::shared_ptr<GdkPixbuf>(pixbuf, [](GdkPixbuf* p) { g_object_unref(p); });
}

std::optional<std::string> readFile(const std::filesystem::path& file, std::size_t limit)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file of exactly the limit is still read; a larger or missing one counts as absent.
    if (error || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs `completion` with the image on the main thread, on a later turn of its loop.
void deliver(ArtworkCache::Completion completion, std::shared_ptr<GdkPixbuf> image)
{
    struct Delivery {
        ArtworkCache::Completion completion;
        std::shared_ptr<GdkPixbuf> image;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* delivery = static_cast<Delivery*>(data);
            Glib::RefPtr<Gdk::Pixbuf> image;
            // `true` takes another reference for the wrapper, so the shared pointer still gives
            // back its own.
            if (delivery->image) image = Glib::wrap(delivery->image.get(), true);
            auto completion = std::move(delivery->completion);
            completion(image);
            return G_SOURCE_REMOVE;
        },
        new Delivery{std::move(completion), std::move(image)},
        [](gpointer data) { delete static_cast<Delivery*>(data); });
}

bool isWebAddress(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // A scheme alone is not enough: an address with an empty host is refused, as is a `file`
    // address.
    const bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                    host && *host;
    g_uri_unref(uri);
    return ok;
}

} // namespace

const std::shared_ptr<ArtworkCache>& ArtworkCache::shared()
{
    static const std::shared_ptr<ArtworkCache> cache = create();
    return cache;
}

std::shared_ptr<ArtworkCache> ArtworkCache::create(std::optional<std::filesystem::path> directory,
                                                   std::optional<ArtworkSessionSettings> session)
{
    std::shared_ptr<ArtworkCache> cache(
        new ArtworkCache(directory.value_or(defaultDirectory()), session.value_or(ArtworkSessionSettings{})));
    if (cache->hasFolder_) {
        // The folder is copied into the task, so clearing out old files needs nothing of the cache
        // object.
        cache->queue_.async([directory = cache->directory_] { pruneExpired(directory); });
    }
    return cache;
}

ArtworkCache::ArtworkCache(std::filesystem::path directory, ArtworkSessionSettings settings)
    : settings_(settings), directory_(std::move(directory))
{
    hasFolder_ = CacheFolder::prepare(directory_);
}

ArtworkCache::~ArtworkCache()
{
    if (session_) g_object_unref(session_);
}

// Made at the first download: an app that never shows artwork pays nothing for the HTTP stack.
SoupSession* ArtworkCache::session()
{
    if (!session_) session_ = makeEphemeralSession(settings_.idleTimeoutSeconds, "", settings_.tlsDatabase);
    return session_;
}

std::filesystem::path ArtworkCache::defaultDirectory() { return CacheFolder::defaultPath("Artwork"); }

std::string ArtworkCache::key(const std::string& url)
{
    // Lower-case hex SHA-256, through GLib: the app loads no libcrypto for it.
    gchar* digest =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(url.data()), url.size());
    // The result is 64 hex digits, so it serves as a file name whatever characters the address
    // holds.
    std::string out(digest);
    g_free(digest);
    return out;
}

std::optional<ArtworkCache::Image> ArtworkCache::cached(const std::string& key)
{
    std::lock_guard lock(memoryLock_);
    const auto it = memory_.find(key);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
}

void ArtworkCache::remember(const std::string& key, const Image& image)
{
    std::lock_guard lock(memoryLock_);
    // Only a new key joins the order, so storing again does not renew its place. With room for
    // two, storing a, b, a, c drops a.
    if (memory_.find(key) == memory_.end()) memoryOrder_.push_back(key);
    memory_.insert_or_assign(key, image);
    while (memoryOrder_.size() > memoryLimit) {
        memory_.erase(memoryOrder_.front());
        memoryOrder_.pop_front();
    }
}

void ArtworkCache::image(const std::string& url, Completion completion)
{
    if (!isWebAddress(url)) {
        // Even an immediate answer takes a later turn of the loop, so `image` never calls the
        // completion before it returns.
        deliver(std::move(completion), nullptr);
        return;
    }
    const std::string fileKey = key(url);
    if (auto image = cached(fileKey)) {
        deliver(std::move(completion), *image);
        return;
    }
    // The worker holds nothing of the cache but its folder: the cache is only ever released on the main
    // thread, since releasing it joins the worker.
    struct Found {
        std::weak_ptr<ArtworkCache> cache;
        std::string url, key;
        Completion completion;
        Image image;
    };
    auto found = std::make_unique<Found>(Found{weak_from_this(), url, fileKey, std::move(completion), nullptr});
    std::optional<std::filesystem::path> file;
    if (hasFolder_) file = directory_ / fileKey;
    queue_.async([found = std::shared_ptr<Found>(std::move(found)), file, limit = settings_.maxBodyBytes]() mutable {
        if (file) {
            // A file that is missing, too large or not decodable leaves the image null, which
            // leads to a download.
            if (auto bytes = readFile(*file, limit)) found->image = decode(*bytes);
        }
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& found = **static_cast<std::shared_ptr<Found>*>(data);
                // The cache may have been released during the read: a picture already decoded is
                // still delivered, but nothing is downloaded.
                auto cache = found.cache.lock();
                if (found.image) {
                    if (cache) cache->remember(found.key, found.image);
                    deliver(std::move(found.completion), found.image);
                } else if (cache) {
                    cache->download(found.url, found.key, std::move(found.completion));
                } else {
                    deliver(std::move(found.completion), nullptr);
                }
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Found>(std::move(found)),
            [](gpointer data) { delete static_cast<std::shared_ptr<Found>*>(data); });
    });
}

void ArtworkCache::download(const std::string& url, const std::string& fileKey, Completion completion)
{
    HttpGetOptions options;
    options.requestTimeout = settings_.requestTimeout;
    options.maxBodyBytes = settings_.maxBodyBytes;
    // A weak pointer lets the cache go while a download runs; the reply then delivers the picture
    // without storing it.
    std::weak_ptr<ArtworkCache> weak = weak_from_this();
    httpGet(session(), url, options, [weak, fileKey, completion = std::move(completion)](HttpResult result) mutable {
        // Whatever the status, a body that is a picture is the artwork.
        auto image = result.kind == HttpResult::Kind::reply ? decode(result.body) : nullptr;
        auto self = weak.lock();
        if (image && self) {
            self->remember(fileKey, image);
            if (self->hasFolder_) {
                // The received bytes are written, not the decoded pixels, so a later read goes
                // through `decode` again. The body is moved, so it must be used up by now.
                self->queue_.async([file = self->directory_ / fileKey, body = std::move(result.body)] {
                    writeFileAtomically(file, body, 0600);
                });
            }
        }
        // A failure is stored nowhere, so the next request for the address tries again.
        deliver(std::move(completion), image);
    });
}

void ArtworkCache::clear()
{
    {
        // The lock covers only the memory side; the removal of the files is queued after it is
        // released.
        std::lock_guard lock(memoryLock_);
        memory_.clear();
        memoryOrder_.clear();
    }
    if (!hasFolder_) return;
    queue_.async([folder = directory_] { CacheFolder::removeContents(folder); });
}

void ArtworkCache::waitForFileWork() { queue_.drain(); }

void ArtworkCache::pruneExpired(const std::filesystem::path& directory)
{
    // Age counts from the last write, and reading does not renew it: with a maximum of 100 and a
    // time of 1000, an entry written at 899 goes and one at 900 stays.
    const double cutoff = static_cast<double>(std::time(nullptr)) - maxAge;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) return;
    for (const auto& entry : it) {
        struct stat info {};
        // `lstat` looks at a link itself, not at its target; an entry that cannot be examined is
        // left alone.
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (static_cast<double>(info.st_mtime) < cutoff) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

} // namespace corvalune::app
