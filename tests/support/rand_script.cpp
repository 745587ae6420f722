// SPDX-License-Identifier: MIT
//
// rand_script.cpp - the --wrap=rand side of rand_script.h.
#include "rand_script.h"

// Answers rand() from a loaded script through one shared, unlocked index, then falls back to the
// real rand().
extern "C" int __real_rand(void);

namespace {

std::vector<int> script;
// Never passes script.size(), so the subtraction in remaining() cannot wrap.
size_t next_value = 0;
uint64_t draw_count = 0;

}  // namespace

extern "C" int __wrap_rand(void)
{
    ++draw_count;
    if (next_value < script.size()) {
        return script[next_value++];
    }
    return __real_rand();
}

namespace rand_script {

void play(const std::vector<int> &values)
{
    script = values;
    next_value = 0;
    draw_count = 0;
}

size_t remaining() { return script.size() - next_value; }

uint64_t draws() { return draw_count; }

std::vector<int> for_level(int32_t level)
{
    // Level 3 gives {2147483647, 2147483647, 0}; level 1 or below gives just {0}.
    std::vector<int> values(static_cast<size_t>(level > 1 ? level - 1 : 0), 2147483647);
    values.push_back(0);
    return values;
}

}  // namespace rand_script
