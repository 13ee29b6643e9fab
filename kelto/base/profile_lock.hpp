// What a start does with the player's profile folder (the web view's cookies and storage): pure rules
// over what it found there, so that a test can give it every case.
#pragma once

#include <string>
#include <string_view>

namespace kelto {

enum class ProfileLock {
    taken,        // this process holds the profile's lock
    held,         // another process of the program holds it
    unavailable,  // no lock: the lock file could not be made, or the file system has no locks
};

enum class ProfileStart {
    run,             // the profile is ours and can be written
    run_forgetting,  // run, and tell the player once that the sign-in will not be kept
    already_running  // another instance uses this profile: say so and end with 0
};

// Another process holding the lock wins over everything else: two engines on one cookie database
// lose or corrupt each other's writes. A profile that cannot be written is no reason to stop: the
// game works, it only forgets the sign-in at the end. A file system without locks runs unlocked.
ProfileStart profile_start(ProfileLock lock, bool writable);

// The player's message for a profile that cannot be written, naming the folder.
std::string unwritable_profile_message(std::string_view folder);

// The player's message for a start while the game `product` already runs on this profile ("Gra X":
// the name after "gra" stays in the nominative).
std::string already_running_message(std::string_view product);

}  // namespace kelto
