// The one symbol the sensors bundle exports: it creates the principal object.
#include "OxtalMenusTemps.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusTemps)
