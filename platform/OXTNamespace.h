#pragma once

// Every deliverable compiles the shared sources inside a namespace of its own (set per CMake
// target), so that several menu-extra bundles loaded into one menu-bar server process never
// share a type, a symbol or a singleton. Code names types plainly; this macro picks the namespace.
#ifndef OXT_NS
#define OXT_NS oxt
#endif
