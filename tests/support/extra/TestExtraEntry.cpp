/*
 * Passes OxtalMenusTest to the principal-class macro, apart from its code.
 */
#include "TestExtra.h"

OXT_MENU_EXTRA_PRINCIPAL(OXT_NS::OxtalMenusTest)
