/*
 * Decides whether one file may receive a capability and writes it as an extended attribute. The
 * path is checked first, then the file's own metadata, then the folders above it, and only after
 * that is the file opened and compared with what was checked. The first failed check ends the
 * grant with a sentence for the caller, before anything is written. The writing and the reading
 * side share one helper for the attribute's value, so a change to it reaches both.
 */
#include "EngineGrant.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char capabilityAttribute[] = "security.capability";

EngineGrant::Result refused(const std::string &text)
{
    return {false, text};
}

// Takes the error number instead of reading errno, so a caller can save it before another call
// overwrites it.
std::string systemText(int error)
{
    return std::strerror(error);
}

// The kernel's stored form of a file capability (VFS_CAP_REVISION_2): CAP_NET_ADMIN permitted and
// effective, nothing inheritable.
vfs_cap_data netAdminOnly()
{
    vfs_cap_data data{};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    // CAP_NET_ADMIN is number 12, so this sets bit 12 (0x1000). The first word holds capabilities
    // 0 to 31 and the second the higher ones, which stay zero.
    data.data[0].permitted = 1u << CAP_NET_ADMIN;
    data.data[0].inheritable = 0;
    data.data[1].permitted = 0;
    data.data[1].inheritable = 0;
    return data;
}

// Every folder above `path` must belong to root and be writable by no one else: otherwise someone
// could swap the file between the checks and the grant.
std::string folderRefusal(const std::string &path)
{
    // Walks upwards: /usr/lib/engine checks /usr/lib, then /usr, then "/", which ends the loop. An
    // empty result means that every folder passed.
    std::string folder = path;
    while (true) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            return "the path is not absolute";
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat info{};
        // lstat does not follow links, so a symbolic link in place of a folder fails the next
        // test.
        if (lstat(folder.c_str(), &info) != 0)
            return folder + ": " + systemText(errno);
        if (!S_ISDIR(info.st_mode))
            return folder + " is not a folder";
        if (info.st_uid != 0)
            return "the folder " + folder + " is not owned by root";
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return "the folder " + folder + " is writable by others";
        if (folder == "/")
            return {};
    }
}

} // namespace

EngineGrant::Result EngineGrant::grant(const std::string &path, const std::string &enginePath)
{
    if (path != enginePath)
        return refused(path + " is not the tunnel engine (" + enginePath + ")");
    // The path equals enginePath by now, so this also tests the build's value: two empty strings
    // would pass the comparison above.
    if (path.empty() || path.front() != '/' || path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
        return refused(path + " is not a plain absolute path");
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0)
        return refused(path + ": " + systemText(errno));
    if (S_ISLNK(info.st_mode))
        return refused(path + " is a symbolic link");
    if (!S_ISREG(info.st_mode))
        return refused(path + " is not a regular file");
    if (info.st_uid != 0)
        return refused(path + " is not owned by root");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return refused(path + " is writable by others");
    if (!(info.st_mode & S_IXUSR))
        return refused(path + " is not executable");
    if (const std::string folder = folderRefusal(path); !folder.empty())
        return refused(folder);

    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refused(path + ": " + systemText(errno));
    struct stat opened{};
    // The path may name another file since lstat. Device and inode together identify the file, so
    // a mismatch means the checks were made on a different one.
    if (fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        close(fd);
        return refused(path + " changed while it was checked");
    }
    const vfs_cap_data data = netAdminOnly();
    const int status = fsetxattr(fd, capabilityAttribute, &data, XATTR_CAPS_SZ_2, 0);
    // Saved at once, because close() may change errno.
    const int error = errno;
    close(fd);
    if (status != 0)
        return refused("could not set the capability on " + path + ": " + systemText(error));
    return {true, "granted cap_net_admin to " + path};
}

bool EngineGrant::holdsNetAdminOnly(const std::string &path)
{
    vfs_cap_data data{};
    const ssize_t size = getxattr(path.c_str(), capabilityAttribute, &data, sizeof data);
    // A missing attribute gives -1 and one of another size differs too, so both count as not
    // holding the capability.
    if (size != XATTR_CAPS_SZ_2)
        return false;
    const vfs_cap_data expected = netAdminOnly();
    return data.magic_etc == expected.magic_etc && data.data[0].permitted == expected.data[0].permitted
        && data.data[0].inheritable == 0 && data.data[1].permitted == 0 && data.data[1].inheritable == 0;
}
