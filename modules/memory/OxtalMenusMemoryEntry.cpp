// The one symbol the memory bundle exports: it creates the principal object.
#include "OxtalMenusMemory.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusMemory)
