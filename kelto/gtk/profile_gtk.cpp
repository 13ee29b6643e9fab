#include "profile_gtk.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kelto::gtk {
namespace {

constexpr const char* kLockFile = "instance.lock";
constexpr const char* kSandboxedStartMarker = "sandboxed-start.pending";

// Writes this process's id into the lock file: proof that the folder takes writes (a read-only
// mount refuses the file, a full disk the bytes), and a hint for whoever looks at a held lock.
bool write_process_id(int descriptor) {
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(descriptor, 0) != 0) {
        return false;
    }
    const ssize_t written = pwrite(descriptor, text.data(), text.size(), 0);
    return written == static_cast<ssize_t>(text.size());
}

}  // namespace

void DescriptorClose::operator()(int descriptor) const {
    close(descriptor);
}

ProfileFolder ProfileFolder::open(std::string folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return ProfileFolder(std::move(folder), UniqueDescriptor(), ProfileLock::unavailable, false);
    }
    const std::string lock_path = folder + "/" + kLockFile;
    // Close-on-exec: a browser or helper started by the program must not keep the lock after it ends.
    UniqueDescriptor file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        // A read-only folder, or one this user may not write: the game can still run, unlocked.
        return ProfileFolder(std::move(folder), UniqueDescriptor(), ProfileLock::unavailable, false);
    }
    int locked = 0;
    do {
        locked = flock(file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        return ProfileFolder(std::move(folder), UniqueDescriptor(), ProfileLock::held, false);
    }
    if (locked != 0) {
        // A file system without locks (some network mounts): run unlocked rather than not at all.
        const bool takes_writes = write_process_id(file.get());
        return ProfileFolder(std::move(folder), UniqueDescriptor(), ProfileLock::unavailable, takes_writes);
    }
    const bool takes_writes = write_process_id(file.get());
    return ProfileFolder(std::move(folder), std::move(file), ProfileLock::taken, takes_writes);
}

std::string ProfileFolder::marker_path() const {
    return folder_ + "/" + kSandboxedStartMarker;
}

bool ProfileFolder::has_sandboxed_start_marker() const {
    return g_file_test(marker_path().c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

bool ProfileFolder::leave_sandboxed_start_marker() const {
    if (!writable_) {
        return false;
    }
    const UniqueDescriptor marker(
        ::open(marker_path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    return static_cast<bool>(marker);
}

void ProfileFolder::clear_sandboxed_start_marker() const {
    unlink(marker_path().c_str());
}

}  // namespace kelto::gtk
