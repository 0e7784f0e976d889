/* The reference for bench/listening: the least a listening island has to
 * draw. One transparent, borderless window of the island's size (460 x 150)
 * holding a bare WebKitGTK view whose page shows one level bar; while it
 * draws, the native side hands the page a new level 25 times a second, as
 * the program's recorder does, and the page sets the bar's height. SIGUSR1
 * starts the drawing, SIGUSR2 stops it; it runs until it is ended. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] = "<!doctype html><html><head><style>"
                           "html,body{margin:0;background:transparent;overflow:hidden}"
                           "#bar{position:absolute;left:200px;top:10px;width:3px;height:4px;"
                           "border-radius:3px;background:#f3ce95}"
                           "</style></head><body><div id=bar></div></body></html>";

static WebKitWebView* view;
static guint timer;
static guint step;

static gboolean send_level(gpointer unused)
{
    (void)unused;
    /* A level that moves like speech does: never the same twice running. */
    step++;
    double level = (double)((step * 7919u) % 100u) / 100.0;
    char script[96];
    g_snprintf(script, sizeof script, "document.getElementById('bar').style.height='%dpx'", (int)(4 + level * 26));
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
    return G_SOURCE_CONTINUE;
}

static gboolean start_drawing(gpointer unused)
{
    (void)unused;
    if (timer == 0)
        timer = g_timeout_add(40, send_level, NULL);
    return G_SOURCE_CONTINUE;
}

static gboolean stop_drawing(gpointer unused)
{
    (void)unused;
    if (timer != 0)
        g_source_remove(timer);
    timer = 0;
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_role(GTK_WINDOW(window), "island");
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 150);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(GTK_WINDOW(window)));
    if (visual)
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GdkRGBA clear = { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(view, &clear);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, page, "about:blank");
    g_unix_signal_add(SIGUSR1, start_drawing, NULL);
    g_unix_signal_add(SIGUSR2, stop_drawing, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
