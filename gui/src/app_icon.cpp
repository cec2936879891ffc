#include "app_icon.h"

#include <gio/gio.h>
#include <wx/mstream.h>

// The generated header declares its accessor without C linkage guards.
extern "C" {
#include "resources.h"
}

const char APP_ICON_RESOURCE_PATH[] = "/example/tamornet/tamordds-velmora/velmora.ico";

wxIconBundle LoadAppIcon() {
  GBytes* bytes = g_resource_lookup_data(gresource_get_resource(), APP_ICON_RESOURCE_PATH,
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // The bundle is linked into the program, so the lookup fails only in a
  // broken build; an empty bundle then leaves the windows with the
  // toolkit's default icon.
  if (bytes == nullptr) return wxIconBundle();
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  wxMemoryInputStream stream(data, size);
  wxIconBundle icons(stream, wxBITMAP_TYPE_ICO);
  g_bytes_unref(bytes);
  return icons;
}
