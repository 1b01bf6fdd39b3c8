/*
 * Captures call stacks as text and turns the exception being handled into a reason with a stack.
 */
#include "Exception.h"

#include <execinfo.h>

#include <cstdlib>

namespace OXT_NS {

// _what is built from _reason because the parameter is already moved from; this relies on _reason
// being declared before _what.
Exception::Exception(QString name, QString reason)
    : _name(std::move(name)), _reason(std::move(reason)), _callStackSymbols(currentCallStackSymbols()),
      _what(_reason.toStdString()) {}

QStringList currentCallStackSymbols() {
    void* frames[128];
    const int count = backtrace(frames, 128);
    QStringList symbols;
    // One malloc'd block holds the array and its texts, hence the single free. On null, bare
    // addresses are listed.
    char** names = backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i)
        symbols << (names ? QString::fromLocal8Bit(names[i]) : QString::asprintf("%p", frames[i]));
    std::free(names);
    return symbols;
}

CaughtException describeCurrentException() {
    try {
        // Rethrows to find the type; with no exception in flight this would terminate the program.
        // Exception must be caught before its base class, or its own stack would be lost.
        throw;
    } catch (const Exception& e) {
        return {e.reason(), e.callStackSymbols()};
    } catch (const std::exception& e) {
        return {QString::fromLocal8Bit(e.what()), currentCallStackSymbols()};
    } catch (...) {
        return {QStringLiteral("unknown exception"), currentCallStackSymbols()};
    }
}

} // namespace OXT_NS
