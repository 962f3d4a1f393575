// Alerts, dialogs, the busy overlay and toasts in the gallery.

#include "views/gallery/gallery.h"

void registerGalleryDialogs()
{
}
