// The one symbol the date-and-time bundle exports: it creates the principal object.
#include "OxtalMenusDateAndTimes.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusDateAndTimes)
