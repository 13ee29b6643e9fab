#include "downloads_gtk.hpp"

#include <string>

#include "download_name.hpp"

namespace kelto::gtk {
namespace {

// The player's download folder (XDG_DOWNLOAD_DIR in user-dirs.dirs, "Pobrane" on a Polish desktop),
// or the home folder where none is set, as the XDG user-dirs rules say.
std::string download_folder() {
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder != nullptr ? folder : g_get_home_dir();
}

bool exists(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context)
    : started_(context, "download-started", G_CALLBACK(&Downloads::on_started), nullptr) {}

void Downloads::on_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer /*data*/) {
    // Connected for the download's life, which the engine owns; the handler keeps no state.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), nullptr);
}

// Without this the engine saves under the name the sender suggested and fails without a word when
// a file of that name is there already. While a download runs, the engine keeps an empty file
// under the final name and the data beside it ("<name>.wkdownload"), and removes both when the
// download fails, so neither name is free for another download meanwhile.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested_name,
                                          gpointer /*data*/) {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    const auto taken = [&folder](const std::string& name) {
        const std::string path = folder + G_DIR_SEPARATOR_S + name;
        return exists(path) || exists(path + ".wkdownload");
    };
    const auto name =
        unique_file_name(download_file_name(suggested_name != nullptr ? suggested_name : ""), taken);
    if (!name) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // Should a file of that name appear meanwhile, the download fails rather than replace it.
    webkit_download_set_allow_overwrite(download, FALSE);
    const std::string destination = folder + G_DIR_SEPARATOR_S + *name;
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
}

}  // namespace kelto::gtk
