// The one symbol the CPU bundle exports: it creates the principal object.
#include "OxtalMenusCPU.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusCPU)
