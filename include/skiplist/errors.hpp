// SPDX-License-Identifier: MIT
//
// skiplist/errors.hpp - how the C++ layer reports failure: whether exceptions
// are enabled (SKIPLIST_HPP_EXCEPTIONS), and the helpers that throw
// std::bad_alloc or std::invalid_argument, or with exceptions disabled print
// the same message on stderr and abort.  Part of <skiplist.hpp>, which says
// which faults raise which error.
#ifndef SKIPLIST_ERRORS_HPP
#define SKIPLIST_ERRORS_HPP

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define SKIPLIST_HPP_EXCEPTIONS 1
#else
#define SKIPLIST_HPP_EXCEPTIONS 0
#endif

namespace skiplist {
namespace detail {

// Out of memory (or a misuse that would throw std::invalid_argument) with
// exceptions disabled: end the program with a message, as the standard
// containers do.
[[noreturn]] inline void fail(const char *what) noexcept
{
    // The program ends either way; a message that cannot be written is lost.
    static_cast<void>(std::fprintf(stderr, "skiplist::list: %s\n", what));
    static_cast<void>(std::fflush(stderr));
    std::abort();
}

[[noreturn]] inline void throw_bad_alloc()
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw std::bad_alloc();
#else
    fail("out of memory (std::bad_alloc)");
#endif
}

}  // namespace detail

// What erase_and_dispose throws when the C list cannot record the deferred
// disposal of an object it has already erased: a std::bad_alloc that hands
// the object back, since readers may still be reading it and only the
// program can now keep it (and dispose of it later, by defer or once no
// reader is left).
class undisposed : public std::bad_alloc {
public:
    explicit undisposed(void *object) noexcept : object_(object) {}
    const char *what() const noexcept override
    {
        return "skiplist::list: an erased object whose disposal could not be deferred";
    }
    // The erased object, as the list held it.
    void *object() const noexcept { return object_; }

private:
    void *object_;
};

namespace detail {

// An erased object handed back as undisposed, or with exceptions disabled
// the end of the program, as for any other allocation that fails.
[[noreturn]] inline void throw_undisposed(void *object)
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw undisposed(object);
#else
    static_cast<void>(object);
    fail("out of memory (std::bad_alloc)");
#endif
}

// message: what() of the std::invalid_argument, naming the class and the
// fault; with exceptions disabled, the line printed before the abort.
[[noreturn]] inline void throw_invalid(const char *message)
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw std::invalid_argument(message);
#else
    static_cast<void>(std::fprintf(stderr, "%s (std::invalid_argument)\n", message));
    static_cast<void>(std::fflush(stderr));
    std::abort();
#endif
}

// Why skiplist_create_with refused a list's options with status 2.  The
// layer always passes a comparator, its own record size and flags that go
// together (no type offers both ranked and concurrent readers), so the fault
// is in what the caller gave: the hooks, or the factor (skiplist_create's
// rule, tested the way the C library tests it).
[[noreturn]] inline void throw_refused(double factor, bool dealloc_without_alloc)
{
    if (dealloc_without_alloc) {
        throw_invalid("skiplist::list: a dealloc hook without an alloc hook");
    }
    if (factor <= 1e-6 || factor - 1.0 >= 1e-6) {
        throw_invalid("skiplist::list: level factor out of range");
    }
    throw_invalid("skiplist::list: options refused by skiplist_create_with");
}

}  // namespace detail
}  // namespace skiplist

#endif  // SKIPLIST_ERRORS_HPP
