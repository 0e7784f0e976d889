/* The reference for bench/footprint: a bare GTK program with two WebKitGTK
 * views on tiny pages, shaped like the program's own windows (a main window of
 * 760 x 640, hidden, and a shown island of 460 x 150, both with roles). "related" as the first argument makes the second view share the
 * first one's web process. It runs until it is ended. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* add_window(const char* role, int width, int height, gboolean shown, WebKitWebView* related)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_role(GTK_WINDOW(window), role);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    WebKitWebView* view = related ? WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related))
                                  : WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<!doctype html><title>x</title><p>reference</p>", "about:blank");
    if (shown)
        gtk_widget_show_all(window);
    else
        gtk_widget_realize(window);
    return view;
}

int main(int argc, char** argv)
{
    gboolean related = argc > 1 && strcmp(argv[1], "related") == 0;
    gtk_init(&argc, &argv);
    WebKitWebView* main_view = add_window("main", 760, 640, FALSE, NULL);
    GtkWidget* island = GTK_WIDGET(gtk_widget_get_toplevel(GTK_WIDGET(
        add_window("island", 460, 150, FALSE, related ? main_view : NULL))));
    gtk_widget_show_all(island);
    gtk_main();
    return 0;
}
