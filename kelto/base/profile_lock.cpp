#include "profile_lock.hpp"

namespace kelto {

ProfileStart profile_start(ProfileLock lock, bool writable) {
    if (lock == ProfileLock::held) {
        return ProfileStart::already_running;
    }
    if (!writable) {
        return ProfileStart::run_forgetting;
    }
    return ProfileStart::run;
}

std::string already_running_message(std::string_view product) {
    return "Gra " + std::string(product) + " jest już uruchomiona.";
}

std::string unwritable_profile_message(std::string_view folder) {
    return "Nie można zapisywać danych gry w folderze „" + std::string(folder) +
           "”. Gra działa, ale po jej zamknięciu logowanie nie zostanie zapamiętane.";
}

}  // namespace kelto
