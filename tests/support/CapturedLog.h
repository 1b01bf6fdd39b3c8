#pragma once

// Points DLog at a temporary file for the lifetime of the object and reads back what was
// written.

#include "DLog.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace oxt::test {

class CapturedLog {
public:
    CapturedLog() : _file(std::tmpfile()) { setDLogStream(_file); }
    ~CapturedLog() {
        setDLogStream(nullptr);
        std::fclose(_file);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QString contents() const {
        std::fflush(_file);
        std::rewind(_file);
        QByteArray data;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
            data.append(buffer, static_cast<qsizetype>(n));
        return QString::fromUtf8(data);
    }

private:
    std::FILE* _file;
};

} // namespace oxt::test
