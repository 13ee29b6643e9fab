#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile_lock.hpp"

namespace {

using kelto::ProfileLock;
using kelto::ProfileStart;

TEST(ProfileLock, AnotherInstanceEndsTheStartAndAnUnwritableProfileIsSaidButRuns) {
    struct Case {
        ProfileLock lock;
        bool writable;
        ProfileStart expected;
    };
    const std::vector<Case> cases = {
        {ProfileLock::taken, true, ProfileStart::run},
        {ProfileLock::taken, false, ProfileStart::run_forgetting},  // full disk
        {ProfileLock::held, true, ProfileStart::already_running},
        {ProfileLock::held, false, ProfileStart::already_running},        // held wins
        {ProfileLock::unavailable, false, ProfileStart::run_forgetting},  // read-only folder
        {ProfileLock::unavailable, true, ProfileStart::run},              // no locks on this file system
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::profile_start(c.lock, c.writable), c.expected)
            << static_cast<int>(c.lock) << " writable=" << c.writable;
    }
}

TEST(ProfileLock, ThePlayersMessagesInPolish) {
    EXPECT_EQ(kelto::already_running_message("Dovrenna"), "Gra Dovrenna jest już uruchomiona.");
    EXPECT_EQ(kelto::unwritable_profile_message("/home/gracz/.local/share/pl.kestrelgames.dovrenna"),
              "Nie można zapisywać danych gry w folderze "
              "„/home/gracz/.local/share/pl.kestrelgames.dovrenna”. Gra działa, ale po jej zamknięciu "
              "logowanie nie zostanie zapamiętane.");
}

}  // namespace
