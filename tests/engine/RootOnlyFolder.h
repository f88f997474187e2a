#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// A template for a temporary folder whose files the engine's grant accepts: every folder above
// them belongs to root and is writable by no one else. The build tree when it qualifies, else
// /run (a clone under /tmp does not: /tmp is writable by everyone, and the grant refuses that).
inline QString rootOnlyFolderTemplate(const QString &name)
{
    const auto rootOnly = [](QString folder) {
        while (true) {
            struct stat info{};
            if (lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0
                || (info.st_mode & (S_IWGRP | S_IWOTH)))
                return false;
            if (folder == QLatin1String("/"))
                return true;
            const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
            folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
        }
    };
    const QString build = QStringLiteral(BRELLOW_BINARY_DIR);
    return (rootOnly(build) ? build : QStringLiteral("/run")) + QLatin1Char('/') + name + QStringLiteral("-XXXXXX");
}
