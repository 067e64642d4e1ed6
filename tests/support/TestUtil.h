#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace quillfen::test {

// Runs the event loop until the task finishes and returns its result.
// The task's exception, if any, is rethrown here (QCoro::waitFor alone hangs on
// a throwing task, so the task is wrapped first).
template <typename T> T await(QCoro::Task<T> task);

void writeFile(const QString &path, const QByteArray &bytes);
std::optional<QByteArray> readFile(const QString &path);
// Every file under `root` (hidden ones too), by its path inside it.
QMap<QString, QByteArray> snapshot(const QString &root);

// A program a test runs and the Debian package that holds it.
struct Tool {
    const char *program;
    const char *package;
};
// "install PACKAGE... (scripts/setup --test)" for the tools that are not on the
// PATH, or empty when all are: a test fails with it rather than pass or skip
// because the machine happened to have the tool.
QString missingTools(std::initializer_list<Tool> tools);

} // namespace quillfen::test

#include "TestUtil_impl.h"
