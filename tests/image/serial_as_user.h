#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

// Runs a piece of a test in a child process as an ordinary user, so that permissions apply even
// when the tests run as root.
namespace kestrix::image::testing_support {

struct OrdinaryUser {
    uid_t uid;
    gid_t gid;
};

// As root: the "nobody" account, which the child switches to. Otherwise: the user running the
// tests, whom permissions already bind. Empty when root finds no such account.
inline std::optional<OrdinaryUser> FindOrdinaryUser() {
    if (::geteuid() != 0) return OrdinaryUser{::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
    return OrdinaryUser{nobody->pw_uid, nobody->pw_gid};
}

// Runs body in a forked child as user and returns its result (false when the child could not
// become that user or died).
inline bool RunAsUser(const OrdinaryUser& user, const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::geteuid() == 0) {
            const gid_t groups[] = {user.gid};
            if (::setgroups(1, groups) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
                ::_exit(2);
            }
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestrix::image::testing_support
