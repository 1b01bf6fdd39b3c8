#pragma once

// Our own reader of XML property lists, in place of libplist's. The text is read as an XML
// parser reads it: the document type (with its internal subset), comments, processing
// instructions and CDATA sections are not markup of the list, and a tag ends where XML ends it
// (quoted attribute values included). The tree is built without recursion and bounded as it
// is built, so no spelling of a file can make it deeper than kMaxPlistDepth or larger than
// kMaxPlistNodes; and nothing of a refused file is left for libplist to parse or free.
//
// Values are the ones libplist makes of the same text: decimal integers, strings, keys and
// data are built here; other spellings of numbers and dates are handed to libplist one value at
// a time, as a document of that one element.

#include "OXTNamespace.h"
#include "PlistNode.h"

#include <QByteArrayView>

namespace OXT_NS {

// The tree of an XML property list (the value inside <plist>, or a bare value); null when the
// text is not one, is cut short, or passes either bound.
PlistNode readXMLPlist(QByteArrayView text);

} // namespace OXT_NS
