#pragma once

// libplist trees owned by a smart pointer, and the one guarded way to parse untrusted bytes
// into them. Shared by the property-list converter and the keyed-archive coder.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QVariant>

#include <plist/plist.h>

#include <memory>

namespace OXT_NS {

// Frees a tree of any depth. libplist frees recursively, so a tree nested a million levels
// deep would overflow the stack; this walks it with a stack of its own and hands libplist only
// pieces a few dozen levels deep.
void freePlistTree(plist_t node);

struct PlistFree {
    void operator()(plist_t node) const { freePlistTree(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Deepest nesting of arrays and dictionaries accepted. libplist writes and (for binary data)
// parses trees recursively, and so does the converter to Qt values, so a hostile file nested a
// few hundred thousand levels deep would overflow the stack; no file this system writes comes
// near the limit. parsePlist refuses deeper data before anything is built, and the converter
// refuses deeper trees whatever made them.
inline constexpr int kMaxPlistDepth = 256;
// Most nodes a property list may expand to. Binary objects may be referred to many times, and
// libplist builds a copy of an object for each reference, so a few kilobytes of shared
// references could otherwise grow into gigabytes; the bound counts an object as often as it is
// reached, as libplist would build it.
inline constexpr int kMaxPlistNodes = 1 << 20;

// Parses XML or binary property-list data; null when it is not one, is truncated, is larger
// than libplist can take, nests deeper than kMaxPlistDepth or expands past kMaxPlistNodes.
// XML is read by our own bounded reader (PlistXMLReader.h); binary data is walked first, every
// reference followed, and handed to libplist only when it is within both bounds.
PlistNode parsePlist(const QByteArray& data);

// A tree as a Qt value (the mapping of PropertyList.h); invalid when arrays and dictionaries
// nest deeper than kMaxPlistDepth.
QVariant variantFromPlist(plist_t node);

// Serialises a tree; empty on failure.
QByteArray plistXML(plist_t node);
QByteArray plistBinary(plist_t node);

} // namespace OXT_NS
