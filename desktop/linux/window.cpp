#include "linux/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace telvo::desktop {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

bool platformPrefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  if (dark) return true;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  const bool darkTheme = theme && std::strstr(theme, "dark");
  g_free(theme);
  return darkTheme;
}

namespace {
// Printing goes through the page's own flow; the modal dialog must never block the loop unasked.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* op, gpointer) {
  webkit_print_operation_run_dialog(op, nullptr);
  return TRUE;
}
}  // namespace

namespace {
GtkWindow* gMainWindow = nullptr;

struct SaveRequest {
  std::string name, typeName, extension;
  std::function<void(std::optional<std::string>)> done;
};

gboolean showSaveDialog(gpointer data) {
  std::unique_ptr<SaveRequest> req(static_cast<SaveRequest*>(data));
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Kaydet", gMainWindow, GTK_FILE_CHOOSER_ACTION_SAVE, "Kaydet", "İptal");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, req->name.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, req->typeName.c_str());
  gtk_file_filter_add_pattern(filter, ("*" + req->extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  std::optional<std::string> path;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      path = file;
      g_free(file);
    }
  }
  g_object_unref(dialog);
  req->done(path);
  return G_SOURCE_REMOVE;
}
}  // namespace

void runSaveDialog(const std::string& suggestedName, const std::string& typeName, const std::string& extension,
                   std::function<void(std::optional<std::string>)> done) {
  g_idle_add(showSaveDialog, new SaveRequest{suggestedName, typeName, extension, std::move(done)});
}

bool runWindow(const std::string& url, int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) return false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gMainWindow = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), "Telvo Diru");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_widget_set_name(window, "main");

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return true;
}

}  // namespace telvo::desktop
