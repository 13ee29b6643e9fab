// The web views' profile folder as a start finds it: held by this process for its whole life (one
// engine per cookie database), checked for being writable, and the place of the marker that a
// sandboxed start keeps until its first page has committed.
#pragma once

#include <string>

#include "kelto/handle.hpp"
#include "profile_lock.hpp"

namespace kelto::gtk {

struct DescriptorClose {
    void operator()(int descriptor) const;
};
using UniqueDescriptor = unique_handle<int, DescriptorClose, -1>;

class ProfileFolder {
  public:
    // Makes the folder if need be and tries to take its lock (a flock on a file in it, without
    // waiting). Never fails: what went wrong is in lock() and writable().
    static ProfileFolder open(std::string folder);

    const std::string& path() const { return folder_; }
    ProfileLock lock() const { return lock_; }
    bool writable() const { return writable_; }

    // The marker of a start with the sandbox on that has not committed a page yet.
    bool has_sandboxed_start_marker() const;
    // Both report whether the marker is now as asked; a folder that cannot be written keeps no marker.
    bool leave_sandboxed_start_marker() const;
    void clear_sandboxed_start_marker() const;

  private:
    ProfileFolder(std::string folder, UniqueDescriptor lock_file, ProfileLock lock, bool writable)
        : folder_(std::move(folder)), lock_file_(std::move(lock_file)), lock_(lock), writable_(writable) {}
    std::string marker_path() const;

    std::string folder_;
    UniqueDescriptor lock_file_;  // its flock is the profile's lock; released when this goes
    ProfileLock lock_;
    bool writable_;
};

}  // namespace kelto::gtk
