/*
 * Hosts the page in a GTK window with a WebKit view, and supplies native file dialogs and download
 * destinations. Requests from other threads are queued with g_idle_add and run on the thread in
 * gtk_main, and their answers go to the callbacks passed in. Three globals are shared: the window
 * pointer, the hooks given to runWindow and a flag set once the close hook ran. While the window
 * is gone or closing, dialogs answer nothing and page downloads are cancelled. SIGTERM and SIGINT
 * close the window through the same path as its close button.
 */
#include "linux/window.hpp"

#include "texts.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace telvo::desktop {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // True when either variable is set and non-empty.
  return (x && *x) || (w && *w);
}

bool platformPrefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  // An explicit dark preference wins. Otherwise the theme name must contain lowercase "dark":
  // "Adwaita-dark" matches, while a name with only "Dark" does not.
  if (dark) return true;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  const bool darkTheme = theme && std::strstr(theme, "dark");
  g_free(theme);
  return darkTheme;
}

std::string caseInsensitiveGlob(const std::string& extension) {
  // Example: ".xlsx" gives "*.[xX][lL][sS][xX]". Glob metacharacters are bracketed so they match
  // only themselves.
  std::string glob = "*";
  for (const unsigned char c : extension) {
    if (std::isalpha(c)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(c));
      glob += static_cast<char>(std::toupper(c));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += static_cast<char>(c);
      glob += ']';
    } else {
      glob += static_cast<char>(c);
    }
  }
  return glob;
}

namespace {

GtkWindow* gMainWindow = nullptr;
WindowHooks gHooks;
bool gClosingRan = false;

// Printing goes through the page's own flow; the modal dialog must never block the loop unasked.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* op, gpointer) {
  // Runs the print dialog with no parent; returning TRUE stops WebKit's default print handling.
  webkit_print_operation_run_dialog(op, nullptr);
  return TRUE;
}

GtkFileFilter* filterFor(const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, caseInsensitiveGlob(ext).c_str());
  return filter;
}

bool endsWithNoCase(const std::string& name, const std::string& ext) {
  // Compares the name's tail case-insensitively, so "a.XLSX" ends with ".xlsx".
  return name.size() >= ext.size() && g_ascii_strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0;
}

/// Runs a file chooser modally over the window; the chosen path, or nothing.
std::optional<std::string> runChooser(bool save, const FileDialogRequest& request) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), gMainWindow, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      std::string(save ? texts::kSaveButton : texts::kOpenButton).c_str(), std::string(texts::kCancelButton).c_str());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The folder of the last file chosen; the first time the documents folder
  // (GTK would show its list of recent files, empty for a new user).
  std::string folder = request.folder;
  // A remembered folder that no longer exists falls back to the documents folder, and to the home
  // folder when that is missing too.
  if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    folder = documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
  }
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
  } else if (request.types.size() > 1) {
    std::vector<std::string> all;
    for (const auto& type : request.types) all.insert(all.end(), type.extensions.begin(), type.extensions.end());
    gtk_file_chooser_add_filter(chooser, filterFor(std::string(texts::kSupportedFiles), all));
  }
  for (const auto& type : request.types) gtk_file_chooser_add_filter(chooser, filterFor(type.description, type.extensions));

  std::optional<std::string> path;
  // Only an accepted dialog gives a path; a chooser that returns no filename also leaves it empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      path = file;
      g_free(file);
    }
  }
  g_object_unref(dialog);
  if (!path) return path;
  // A name typed without any extension gets the type's own, unless that
  // names a file the overwrite question never asked about.
  if (save && request.types.size() == 1 && !request.types[0].extensions.empty()) {
    const std::filesystem::path chosen(*path);
    const std::string& ext = request.types[0].extensions[0];
    // Example: "report" with type ".xlsx" becomes "report.xlsx" unless that file exists, since the
    // overwrite question covered only "report". "report.txt" already has an extension and stays as
    // it is.
    if (!chosen.filename().has_extension() && !endsWithNoCase(*path, ext) && !std::filesystem::exists(*path + ext)) *path += ext;
  }
  // The chosen file's parent folder is passed to the rememberFolder hook for the next dialog.
  if (gHooks.rememberFolder) gHooks.rememberFolder(std::filesystem::path(*path).parent_path().string());
  return path;
}

struct DialogJob {
  bool save;
  FileDialogRequest request;
  std::function<void(std::optional<std::string>)> done;
};

gboolean showDialog(gpointer data) {
  // Takes ownership of the job that runSaveDialog or runOpenDialog allocated, so it is freed after
  // done runs.
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  // The window is gone or going: nothing can be asked any more.
  if (!gMainWindow || gClosingRan) {
    job->done(std::nullopt);
    return G_SOURCE_REMOVE;
  }
  job->done(runChooser(job->save, job->request));
  return G_SOURCE_REMOVE;
}

/// The file type of a download, by its name's extension.
FileType downloadType(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  // No extension gives an empty type, which adds no filter. A ".csv" in any case gets the CSV
  // type; "x.pdf" gets "PDF" plus the suffix, with extensions {".pdf"}.
  if (ext.empty()) return {};
  if (g_ascii_strcasecmp(ext.c_str(), ".csv") == 0) return {std::string(texts::kTypeCsv), {".csv"}};
  gchar* upper = g_ascii_strup(ext.c_str() + 1, -1);
  FileType type{std::string(upper) + std::string(texts::kFileOfTypeSuffix), {ext}};
  g_free(upper);
  return type;
}

// A download the page starts (a file it made itself) goes where the user
// says, never silently into a folder nothing shows.
gboolean chooseDownloadDestination(gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  // The name was attached to the download by onDecideDestination.
  const char* suggested = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "telvo-name"));
  const std::string name = suggested ? suggested : "";
  FileDialogRequest request{std::string(texts::kSaveTitle), name, {}, gHooks.lastFolder ? gHooks.lastFolder() : std::string()};
  if (FileType type = downloadType(name); !type.extensions.empty()) request.types.push_back(std::move(type));
  std::optional<std::string> path;
  if (gMainWindow && !gClosingRan) path = runChooser(true, request);
  if (path) {
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog already asked
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  // Releases the reference taken when this idle call was queued.
  g_object_unref(download);
  return G_SOURCE_REMOVE;
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
  // The copied name is freed with g_free when the download object goes.
  g_object_set_data_full(G_OBJECT(download), "telvo-name", g_strdup(suggestedName ? suggestedName : ""), g_free);
  // Answered later: the dialog must not run inside the signal.
  g_idle_add(chooseDownloadDestination, g_object_ref(download));
  // TRUE tells WebKit the destination is being decided here.
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
  // The closing hook runs at most once, even if delete-event fires again.
  if (!gClosingRan) {
    gClosingRan = true;
    if (gHooks.closing) gHooks.closing();
  }
  return FALSE;  // the window goes
}

gboolean closeNow(gpointer) {
  if (gMainWindow) gtk_window_close(gMainWindow);
  return G_SOURCE_REMOVE;
}

gboolean onTerminate(gpointer) {
  closeNow(nullptr);
  // Stays installed, so a repeated signal tries to close again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void runSaveDialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) {
  g_idle_add(showDialog, new DialogJob{true, std::move(request), std::move(done)});
}

void runOpenDialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) {
  g_idle_add(showDialog, new DialogJob{false, std::move(request), std::move(done)});
}

// Queued like the dialogs, so it can be called from another thread.
void closeWindow() { g_idle_add(closeNow, nullptr); }

bool runWindow(const std::string& url, int* argc, char*** argv, WindowHooks hooks) {
  // Fails when GTK cannot open a display, and nothing else is set up then.
  if (!gtk_init_check(argc, argv)) return false;
  gHooks = std::move(hooks);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gMainWindow = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), "Telvo Diru");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_widget_set_name(window, "main");

  g_signal_connect(webkit_web_context_get_default(), "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // A session ending (or Ctrl+C in a terminal) closes the window the same way as its close button.
  g_unix_signal_add(SIGTERM, onTerminate, nullptr);
  g_unix_signal_add(SIGINT, onTerminate, nullptr);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  // Cleared after gtk_main returns, so dialog jobs still queued answer nothing.
  gMainWindow = nullptr;
  return true;
}

}  // namespace telvo::desktop
