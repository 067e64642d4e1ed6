/*
 * Reads and writes files for tests and checks that the programs they run are installed; snapshot
 * goes through readFile, so two snapshots compare file contents byte for byte.
 */
#include "TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace quillfen::test {

void writeFile(const QString &path, const QByteArray &bytes) {
    // QFile::open does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

std::optional<QByteArray> readFile(const QString &path) {
    QFile file(path);
    // Null means the file did not open; an empty file gives an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QMap<QString, QByteArray> snapshot(const QString &root) {
    QMap<QString, QByteArray> files;
    // Folders get no entry, so an empty one leaves no trace in the result.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path).value_or("(unreadable)"));
    }
    return files;
}

QString missingTools(std::initializer_list<Tool> tools) {
    QStringList packages;
    for (const Tool &tool : tools) {
        const QString package = QString::fromLatin1(tool.package);
        // Two missing tools of one package name it once.
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool.program)).isEmpty() &&
            !packages.contains(package))
            packages.append(package);
    }
    return packages.isEmpty()
               ? QString()
               : QStringLiteral("install %1 (scripts/setup --test)").arg(packages.join(QLatin1Char(' ')));
}

} // namespace quillfen::test
