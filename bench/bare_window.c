/* The floor for the program's window: a plain GTK window with a WebKitGTK web view at
 * the main window's size, showing the page's index.html straight from its folder, and
 * nothing else. Closing it hides it, as closing the main window does.
 *
 *     bare_window [--cpu-drawing] PATH/index.html
 *
 * --cpu-drawing: no hardware acceleration, as the program's web view draws; without it,
 * WebKitGTK's defaults.
 */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean hide_on_close(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)event;
    (void)data;
    gtk_widget_hide(window);
    return TRUE;
}

int main(int argc, char** argv) {
    const gboolean cpu_drawing = argc == 3 && g_strcmp0(argv[1], "--cpu-drawing") == 0;
    if (argc != 2 && !cpu_drawing) {
        g_printerr("usage: bare_window [--cpu-drawing] PATH/index.html\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GError* error = NULL;
    gchar* uri = g_filename_to_uri(argv[argc - 1], NULL, &error);
    if (uri == NULL) {
        g_printerr("bare_window: %s\n", error->message);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit window");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_close), NULL);
    GtkWidget* view = webkit_web_view_new();
    if (cpu_drawing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
