// The one symbol the battery bundle exports: it creates the principal object.
#include "OxtalMenusBattery.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusBattery)
