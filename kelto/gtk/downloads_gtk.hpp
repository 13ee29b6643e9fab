// Files that pages send as downloads: saved in the player's download folder, never over a file that
// is there already, and never opened.
#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace kelto::gtk {

// Watches every download of `context`'s web views while it lives. UI thread only.
class Downloads {
  public:
    explicit Downloads(WebKitWebContext* context);

  private:
    static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer data);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data);

    SignalConnection started_;
};

}  // namespace kelto::gtk
