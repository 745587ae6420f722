// SPDX-License-Identifier: MIT
//
// scheduler.cpp - a periodic task scheduler on skiplist::list: the tasks are
// the program's own objects, indexed by their next run time.  The earliest
// task is always front(); after it runs it is re-keyed to its next run in
// place with rekey() (no copy, no new object, one node swapped inside the
// list), and the agenda is printed by walking the list in order.
#include <skiplist.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Task {
    std::string name;
    uint64_t period;    // ticks between runs
    uint64_t next_run;  // the key: changes every time the task runs
    uint32_t id;        // breaks ties between tasks due at the same tick
    int runs_left;
};

// A slot in time: the key a task is indexed by, with the id as tie-break so
// that two tasks due at one tick are still distinct elements.
struct Slot {
    uint64_t at;
    uint32_t id;
};

int compare(uint64_t a_at, uint32_t a_id, uint64_t b_at, uint32_t b_id)
{
    if (a_at != b_at) {
        return a_at < b_at ? -1 : 1;
    }
    return (a_id > b_id) - (a_id < b_id);
}

// Three-way; the probe is a task (on insert) or a bare slot (on rekey).
struct ByNextRun {
    using is_three_way = void;
    int operator()(const Task &a, const Task &b) const
    {
        return compare(a.next_run, a.id, b.next_run, b.id);
    }
    int operator()(const Slot &s, const Task &b) const
    {
        return compare(s.at, s.id, b.next_run, b.id);
    }
};

using Agenda = skiplist::list<Task, ByNextRun>;

void print_agenda(const Agenda &agenda)
{
    std::printf("  agenda:");
    for (const Task &t : agenda) {
        std::printf(" %s@%llu", t.name.c_str(), static_cast<unsigned long long>(t.next_run));
    }
    std::printf("\n");
}

// Moves a task to a new run time; the key field changes only once the list
// has found the task its new place.
bool reschedule(Agenda &agenda, Task &task, uint64_t at)
{
    return static_cast<bool>(
        agenda.rekey(task, Slot{at, task.id}, [at](Task &t) { t.next_run = at; }));
}

}  // namespace

int main()
{
    std::vector<Task> tasks = {
        {"backup", 50, 40, 0, 2},  {"poll", 7, 0, 1, 8},  {"report", 30, 25, 2, 3},
        {"flush", 12, 6, 3, 5},    {"gc", 20, 15, 4, 3},
    };
    Agenda agenda;
    for (Task &t : tasks) {
        agenda.insert(t);
    }
    print_agenda(agenda);

    int runs = 0;
    bool postponed = false;
    while (!agenda.empty()) {
        Task &task = agenda.front();
        const uint64_t now = task.next_run;
        std::printf("t=%3llu  %s\n", static_cast<unsigned long long>(now), task.name.c_str());
        ++runs;
        if (--task.runs_left == 0) {
            agenda.erase(agenda.begin());
            std::printf("  %s finished\n", task.name.c_str());
        } else if (!reschedule(agenda, task, now + task.period)) {
            std::fprintf(stderr, "could not reschedule %s\n", task.name.c_str());
            return 1;
        }
        // An outside event pushes the backup back, wherever it stands.
        if (!postponed && now >= 30) {
            postponed = true;
            Task &backup = tasks[0];
            std::printf("  postponing backup by 25\n");
            if (!reschedule(agenda, backup, backup.next_run + 25)) {
                return 1;
            }
            print_agenda(agenda);
        }
    }
    std::printf("all tasks finished after %d runs\n", runs);
    return runs == 21 ? 0 : 1;
}
