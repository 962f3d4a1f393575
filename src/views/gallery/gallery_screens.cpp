// The guest screens in the gallery.

#include "views/gallery/gallery.h"

void registerGalleryScreens()
{
}
