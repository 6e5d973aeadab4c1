// traced-run <program> [arguments...]: runs the program as its tracer from its first instruction and
// stays attached until it ends, handing on the signals it gets; exits as the program did. Exit code 125
// when this system does not let a process be traced.

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: traced-run <program> [arguments...]\n", stderr);
        return 2;
    }
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        if (WIFSTOPPED(status)) {
            int signal = WSTOPSIG(status);
            // The stop at exec is the tracer's own; any other signal goes on to the program.
            ptrace(PTRACE_CONT, child, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(signal == SIGTRAP ? 0 : signal)));
        }
    }
    return 1;
}
