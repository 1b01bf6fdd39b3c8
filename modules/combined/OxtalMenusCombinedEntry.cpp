// The one symbol the combined bundle exports: it creates the principal object.
#include "OxtalMenusCombined.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusCombined)
