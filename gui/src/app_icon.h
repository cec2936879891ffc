// The application icon, compiled into the program as a GLib resource.
#pragma once

#include <wx/iconbndl.h>

// Path of the icon inside the compiled-in resource bundle.
extern const char APP_ICON_RESOURCE_PATH[];

// Every image of the icon, read from the resource bundle.  The ICO and PNG
// image handlers must be registered first (wxInitAllImageHandlers).
wxIconBundle LoadAppIcon();
