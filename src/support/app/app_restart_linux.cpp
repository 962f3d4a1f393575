#include "support/app/app_restart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/close_range.h>
#include <unistd.h>

int AppRestart::replaceProcess(const std::string &program, const std::vector<std::string> &arguments)
{
    std::fflush(nullptr);
    // Nothing this run opened goes over to the next one: every start opens
    // its own sockets and files, and repeated restarts would pile them up.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // A signal blocked now would stay blocked in the new start (SIGTERM:
    // systemd could no longer stop it).
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "guest-display: could not start again (%s): %s\n", program.c_str(), std::strerror(errno));
    return kExitRestart;
}
