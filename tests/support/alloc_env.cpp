// SPDX-License-Identifier: MIT
//
// alloc_env.cpp - alloc_hook driven from the environment, for the C examples'
// failure builds (linked with --wrap=malloc,--wrap=realloc,--wrap=free and
// alloc_hook.cpp), whose code knows nothing of the hook.
//
// WORDFREQ_FAIL_MALLOC=K makes the K-th allocation (malloc or realloc) fail,
// once.  At exit, a block still held makes the process exit with 98, and an
// armed failure that was never reached is reported on standard error with the
// number of allocations made, so a driver knows it has tried them all.
#include "alloc_hook.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Armed during static initialisation, before main makes its first
// allocation; destroyed after main has returned (or exit was called), when the
// program should have given back every block it took.
class FromEnvironment {
public:
    FromEnvironment()
    {
        const char *env = std::getenv("WORDFREQ_FAIL_MALLOC");
        fail_at_ = env != nullptr ? std::strtoull(env, nullptr, 10) : 0;
        alloc_hook::reset();
        alloc_hook::fail_nth(fail_at_);
    }
    ~FromEnvironment()
    {
        if (fail_at_ != 0 && alloc_hook::failures() == 0) {
            std::fprintf(stderr, "alloc_hook: not reached; %llu allocations made\n",
                         static_cast<unsigned long long>(alloc_hook::calls()));
        }
        if (alloc_hook::live() != 0) {
            std::fprintf(stderr, "alloc_hook: %llu blocks still held at exit\n",
                         static_cast<unsigned long long>(alloc_hook::live()));
            std::fflush(stderr);
            std::_Exit(98);
        }
    }
    FromEnvironment(const FromEnvironment &) = delete;
    FromEnvironment &operator=(const FromEnvironment &) = delete;

private:
    unsigned long long fail_at_ = 0;
};

const FromEnvironment from_environment;

}  // namespace
