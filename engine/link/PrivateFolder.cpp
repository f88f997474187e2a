#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString checkExisting(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("cannot read the folder %1").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the folder %1 does not belong to this user").arg(path);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("the folder %1 may be written by other users").arg(path);
    return {};
}

// Creates the missing folders of `path` from the top down, each 0700; gives a sentence on failure.
QString create(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo::exists(parent)) {
        if (const QString problem = create(parent); !problem.isEmpty())
            return problem;
    }
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return {}; // made by someone else meanwhile: checked like any existing folder
        return QStringLiteral("cannot create the folder %1").arg(path);
    }
    // The umask may have taken bits away; this folder is ours to set.
    ::chmod(name.constData(), 0700);
    return {};
}

} // namespace

bool PrivateFolder::use(const QString &path, QString *error)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo::exists(folder)) {
        if (const QString problem = create(folder); !problem.isEmpty()) {
            *error = problem;
            return false;
        }
    }
    const QString problem = checkExisting(folder);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    return true;
}
