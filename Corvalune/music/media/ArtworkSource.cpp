/*
 * Holds one process-wide fetcher, turns image bytes into an image and tests whether an address is
 * plain web. The setter and getter reach the same static object, so a fetcher set later replaces
 * the earlier one for every caller.
 */
#include "Corvalune/music/media/ArtworkSource.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

namespace corvalune::app {

namespace {
ArtworkFetcher& sharedFetcher()
{
    static ArtworkFetcher fetcher;
    return fetcher;
}
} // namespace

void setSharedArtworkFetcher(ArtworkFetcher fetcher) { sharedFetcher() = std::move(fetcher); }

const ArtworkFetcher& sharedArtworkFetcher() { return sharedFetcher(); }

ImageRef imageFromBytes(const std::string& bytes)
{
    if (bytes.empty()) return {};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    if (error) g_clear_error(&error);
    // Close runs even after a failed write, because it comes before "&& ok"; a loader must be
    // closed before its last reference goes.
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error) g_clear_error(&error);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    ImageRef image;
    // The loader owns the pixbuf, so an extra reference is taken for the image to keep once the
    // loader is released.
    if (pixbuf && gdk_pixbuf_get_width(pixbuf) > 0 && gdk_pixbuf_get_height(pixbuf) > 0)
        image = Glib::wrap(GDK_PIXBUF(g_object_ref(pixbuf)));
    g_object_unref(loader);
    return image;
}

bool isWebAddress(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     host && *host;
    g_uri_unref(uri);
    return web;
}

} // namespace corvalune::app
