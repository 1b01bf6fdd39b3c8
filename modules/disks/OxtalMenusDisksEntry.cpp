// The one symbol the disks bundle exports: it creates the principal object.
#include "OxtalMenusDisks.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusDisks)
