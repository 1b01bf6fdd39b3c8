#pragma once

// An exception as the system raises it: a name, a reason and the call stack where it was made.
// Guards that catch one report all three; any other exception reports its what() and the stack
// of the place that caught it.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

namespace OXT_NS {

class Exception : public std::exception {
public:
    Exception(QString name, QString reason);

    const QString& name() const { return _name; }
    const QString& reason() const { return _reason; }
    const QStringList& callStackSymbols() const { return _callStackSymbols; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _name, _reason;
    QStringList _callStackSymbols;
    std::string _what;
};

// The frames of the current call stack, innermost first, one text per frame.
QStringList currentCallStackSymbols();

// The reason of a caught exception (its what(), or a fixed text for one that is not a
// std::exception) and the call stack that goes with it.
struct CaughtException {
    QString reason;
    QStringList callStackSymbols;
};
// Call inside a catch block only.
CaughtException describeCurrentException();

} // namespace OXT_NS
