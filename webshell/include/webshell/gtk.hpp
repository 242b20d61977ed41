#pragma once
// The GTK and WebKitGTK objects behind a window, for code that needs the toolkit
// itself. Main thread only; null once the window is gone.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webshell/app.hpp"

namespace webshell::gtk {

GtkWindow* native_window(const Window& window);
WebKitWebView* web_view(const Window& window);

}  // namespace webshell::gtk
