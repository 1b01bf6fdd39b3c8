// The one symbol the network bundle exports: it creates the principal object.
#include "OxtalMenusNetwork.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusNetwork)
