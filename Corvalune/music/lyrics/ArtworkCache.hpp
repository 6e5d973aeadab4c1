#pragma once
// Turns a cover-art address into an image: from a small memory cache, else from a file kept for 30 days,
// else by downloading it. Answers always arrive later, on the main thread.

#include "Corvalune/music/lyrics/CacheQueue.hpp"

#include <gdkmm/pixbuf.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _SoupSession SoupSession;
typedef struct _GTlsDatabase GTlsDatabase;

namespace corvalune::app {

struct ArtworkSessionSettings {
    unsigned idleTimeoutSeconds = 8;
    std::chrono::milliseconds requestTimeout{60000};
    std::size_t maxBodyBytes = 10 * 1024 * 1024;
    GTlsDatabase* tlsDatabase = nullptr; // null: the system's authorities (not owned)
};

class ArtworkCache : public std::enable_shared_from_this<ArtworkCache> {
public:
    using Completion = std::function<void(Glib::RefPtr<Gdk::Pixbuf>)>;

    static constexpr std::size_t memoryLimit = 24;
    static constexpr double maxAge = 2592000;
    static constexpr const char* queueLabel = "com.velmor.corvalune.artwork";

    // The one cache of the app, made (and its folder created) on first use.
    static const std::shared_ptr<ArtworkCache>& shared();
    static std::shared_ptr<ArtworkCache> create(std::optional<std::filesystem::path> directory = std::nullopt,
                                                std::optional<ArtworkSessionSettings> session = std::nullopt);
    ~ArtworkCache();

    // "<cache home>/Corvalune/Artwork".
    static std::filesystem::path defaultDirectory();
    // The file name of an address: the lower-case hex SHA-256 of its text.
    static std::string key(const std::string& url);

    const std::filesystem::path& directory() const { return directory_; }

    // Calls `completion` later on the main thread with the image, or with none when there is none.
    void image(const std::string& url, Completion completion);
    // Empties the memory cache now and the folder in the background, keeping the folder.
    void clear();
    // Returns once every queued file operation has run.
    void waitForFileWork();

private:
    using Image = std::shared_ptr<GdkPixbuf>;

    ArtworkCache(std::filesystem::path directory, ArtworkSessionSettings settings);

    std::optional<Image> cached(const std::string& key);
    void remember(const std::string& key, const Image& image);
    void download(const std::string& url, const std::string& key, Completion completion);
    // Deletes the files last changed more than maxAge ago.
    static void pruneExpired(const std::filesystem::path& directory);
    SoupSession* session();

    ArtworkSessionSettings settings_;
    SoupSession* session_ = nullptr; // main thread, made by session()
    std::filesystem::path directory_;
    bool hasFolder_ = false;
    CacheQueue queue_{queueLabel};
    std::mutex memoryLock_;
    std::map<std::string, Image> memory_;
    std::deque<std::string> memoryOrder_;
};

} // namespace corvalune::app
