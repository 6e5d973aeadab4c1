// A maximised native Wayland GTK window (run with GDK_BACKEND=wayland) that says on standard output what it
// gets, one line each: "mapped", "focus 1|0", "click N", "key NAME" (each key pressed while it has the
// keyboard). On standard input it takes "token": it asks the compositor for an xdg-activation token on its
// own surface, as a launcher does before starting a program, and answers "token TOKEN".
#include "xdg-activation-v1-client-protocol.h"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>

// Stays null where the compositor does not announce xdg-activation; requestToken then answers
// "none" and the window keeps working.
static struct xdg_activation_v1* activation;
static int clicks;

// The one way out to standard output. The format must hold exactly one %s. The flush matters
// because output to a pipe is block-buffered, and a reader waiting for the line would otherwise
// not see it.
static void say(const char* format, const char* text)
{
    printf(format, text);
    printf("\n");
    fflush(stdout);
}

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

// Runs from GTK's main loop some time after requestToken returned. A token object serves a single
// request, so it is destroyed once its value has been printed; the next "token" command creates
// another.
static void tokenDone(void* data, struct xdg_activation_token_v1* token, const char* value)
{
    (void)data;
    say("token %s", value);
    xdg_activation_token_v1_destroy(token);
}

static const struct xdg_activation_token_v1_listener tokenListener = {tokenDone};

// Only starts the request: the answer is printed by tokenDone when the compositor replies, so
// other lines such as "focus 0" can come between command and answer.
static void requestToken(GtkWidget* window)
{
    // A widget has no GdkWindow until it is realized, and without one there is no surface to name.
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!activation || !gdkWindow) {
        say("token %s", "none");
        return;
    }
    struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &tokenListener, NULL);
    // The surface has to be set before the commit, which ends the description of the request.
    xdg_activation_token_v1_set_surface(token, gdk_wayland_window_get_wl_surface(gdkWindow));
    xdg_activation_token_v1_commit(token);
}

static gboolean command(GIOChannel* channel, GIOCondition condition, gpointer window)
{
    (void)condition;
    gchar* line = NULL;
    // End of input lands here as well as errors, so closing standard input ends the program.
    // Removing the source keeps the watch from firing again on a closed pipe.
    if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    // The line arrives with its newline, so "token\n" would not match without this. It trims in
    // place and leaves the pointer valid for g_free.
    g_strstrip(line);
    if (strcmp(line, "token") == 0) requestToken(window);
    g_free(line);
    return G_SOURCE_CONTINUE;
}

static gboolean clicked(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    (void)widget;
    (void)event;
    (void)data;
    char number[16];
    // Counts before printing, so the first press reads "click 1"; 16 bytes hold the longest int
    // with its sign and terminator.
    snprintf(number, sizeof number, "%d", ++clicks);
    say("click %s", number);
    return FALSE;
}

// Returning TRUE ends the handling of the key here, so GTK's own key bindings do not act on it;
// the other handlers return FALSE and let theirs run on.
static gboolean pressed(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    (void)widget;
    (void)data;
    // GDK returns null for a key value it has no name for.
    const char* name = gdk_keyval_name(event->keyval);
    say("key %s", name ? name : "?");
    return TRUE;
}

// Connected to both focus signals; the event itself tells which one it was.
static gboolean focused(GtkWidget* widget, GdkEventFocus* event, gpointer data)
{
    (void)widget;
    (void)data;
    say("focus %s", event->in ? "1" : "0");
    return FALSE;
}

static gboolean mapped(GtkWidget* widget, GdkEvent* event, gpointer data)
{
    (void)widget;
    (void)event;
    (void)data;
    say("%s", "mapped");
    return FALSE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GdkDisplay* display = gdk_display_get_default();
    // The calls below take the wl_display out of GDK's display, which is valid only for the
    // Wayland backend.
    if (!GDK_IS_WAYLAND_DISPLAY(display)) {
        fprintf(stderr, "key-window: not on Wayland\n");
        return 1;
    }
    struct wl_display* wl = gdk_wayland_display_get_wl_display(display);
    struct wl_registry* registry = wl_display_get_registry(wl);
    wl_registry_add_listener(registry, &registryListener, NULL);
    // Settles whether activation is bound before the main loop can deliver a "token" command.
    wl_display_roundtrip(wl);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "key window");
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(clicked), NULL);
    g_signal_connect(window, "key-press-event", G_CALLBACK(pressed), NULL);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), NULL);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(focused), NULL);
    // Connected before the window is shown, so the first mapping is reported too.
    g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GIOChannel* input = g_io_channel_unix_new(0);
    // The hang-up condition is watched as well because a closed pipe can raise it without any
    // readable data; command then sees the end of input and quits. The window travels along as the
    // callback's data.
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, command, window);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
