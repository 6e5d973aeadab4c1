#pragma once
// Downloading a track's picture by address (the artwork cache, wired by the app) and decoding image bytes.

#include "Corvalune/music/media/NowPlayingTypes.hpp"

#include <functional>
#include <string>

namespace corvalune::app {

// Delivers the image at an address, or nothing, exactly once on any thread. Empty: nothing is fetched.
using ArtworkFetcher = std::function<void(const std::string& url, std::function<void(ImageRef)> completion)>;

// The app's fetcher by address (its artwork cache), set once at start-up; the default players take it when
// their environment names none. Empty until set. Main thread.
void setSharedArtworkFetcher(ArtworkFetcher fetcher);
const ArtworkFetcher& sharedArtworkFetcher();

// The image in `bytes` when they decode to a picture at least 1×1; nothing otherwise.
ImageRef imageFromBytes(const std::string& bytes);

// Whether a page-supplied picture address may be fetched: http or https only.
bool isWebAddress(const std::string& url);

} // namespace corvalune::app
