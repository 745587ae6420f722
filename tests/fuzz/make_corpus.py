#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
#
# make_corpus.py [DIR] - writes the seed inputs that drive the fuzz target's
# list kinds and operations (see the top of skiplist_fuzz.cpp for the input
# format) into DIR (default: corpus/ beside this script).  Each is small and
# named by what it drives, so that the corpus replay covers every mode from
# the first run; libFuzzer grows its own corpus from them.  Files it does not
# write are left alone.
import os
import sys

# Byte 0: the list.
RANKED, HOOKS, ARENA, CREATE_FAIL, LYING = 0x08, 0x10, 0x20, 0x40, 0x80
PLAIN_CREATE = 0x40  # with malloc and no flags
# Byte 1: bit 7 makes the list one with concurrent readers, bit 6 one with
# many writers; bits 4-5 give it a key prefix: exact, coarse, or constant
# (in the lying mode, in its place, the liar, whose answers come from the
# end of the input as the comparator's do).
CONCURRENT, WRITERS = 0x80, 0x40
EXACT, COARSE, CONSTANT, LIAR = 0x10, 0x20, 0x30, 0x30
PREFIX_BITS = 0x30


def key(k, which=0, out=True):
    return (k & 15) | (which << 4) | (0 if out else 0x20)


def armed(op, fail, skew):
    # Bit 7 arms the allocation that bits 4-5 number; bit 6 fails it with a
    # misaligned block instead of null.
    return op if fail is None else op | 0x80 | (fail << 4) | (0x40 if skew else 0)


def insert(k, which=0, fail=None, skew=False):
    return [armed(0x00, fail, skew), key(k, which)]


def exist(k, out=True):
    return [0x01, key(k, out=out)]


def seek(k, upper=False):
    return [0x01, 0x80 | (0x40 if upper else 0) | (k & 15)]


def erase(k, out=True):
    return [0x02, key(k, out=out)]


def update(k, new, which=0, fail=None, skew=False):
    return [armed(0x03, fail, skew), key(k, which), new]


def walks():
    return [0x04, 0x00, 0x05, 0x00]


def release_op(quiet=False, defer=False, fail=None):
    # quiet: no release callback and no count; defer: the release defers a
    # function for each value, and fail (1 or 3) numbers the one that fails.
    op = (0x44 if quiet else 0x04) | (0x10 if defer else 0)
    return op if fail is None else op | 0x80 | (fail << 4)


def erase_keys(k, to, from_open=False, to_open=False, quiet=False, defer=False, fail=None):
    return [release_op(quiet, defer, fail),
            0x80 | (k & 15) | (0x10 if from_open else 0) | (0x20 if to_open else 0), to]


def erase_positions(i, span, before=False, defer=False, fail=None):
    return [release_op(False, defer, fail), 0xC0 | (i & 15), (span & 7) | (8 if before else 0)]


def insert_sorted(k, count, gap=1, which=0, swap=False, dup=False, fail=None, skew=False):
    return [armed(0x05, fail, skew), 0x80 | (k & 15) | (which << 4) | (0x40 if swap else 0),
            ((count - 1) & 3) | (((gap - 1) & 3) << 2) | (0x10 if dup else 0)]


def seat_held(index):
    return [0x06, index]


def move_held(forward=True):
    return [0x07, 1 if forward else 0]


def erase_at(index, use_held=False, other_key=False):
    return [0x08, (index & 0x0F) | (0x40 if use_held else 0) | (0x10 if other_key else 0)]


def positions(arg):
    return [0x0A, arg]


def reader(sub, handle=0, forward=True):
    return [0x0B, sub | (handle << 3) | (0x10 if forward else 0)]


def reader_create(h=0, fail=None, skew=False):
    return [armed(0x0B, fail, skew), 0 | (h << 3)]


def reader_destroy(h=0):
    return reader(1, h)


def read_begin(h=0):
    return reader(2, h)


def read_end(h=0):
    return reader(3, h)


def reclaim():
    return reader(4)


def seat_section(h, index):
    return reader(5, h) + [index]


def step_section(forward=True):
    return reader(6, 0, forward)


def lagging(h=0):
    return reader(7, h)


def public_batch(n, stride=1, null=False, no_vals=False, upper=False):
    # The first key is the argument's low four bits, n's own.
    shape = (n >> 8) & 1 | ((stride - 1) & 7) << 1 | (0x80 if null else 0) | \
        (0x40 if no_vals else 0) | (0x20 if upper else 0)
    return [0x0C, n & 0xFF, shape]


def big_batch(n, start=0, stride=0, seeks=False, null=False, no_vals=False, upper=False):
    # n - 1 = arg + 64 * (bit 1 of shape); stride index in bits 2-3; bit 4
    # seeks in place of lookups.
    extra = 1 if n - 1 > 255 else 0
    arg = (n - 1) - 64 * extra
    shape = (extra << 1) | ((stride & 3) << 2) | (0x10 if seeks else 0) | \
        (0x80 if null else 0) | (0x40 if no_vals else 0) | (0x20 if upper else 0)
    return [0x0D, arg, start, shape]


def internal_batch(k, n, width, gap=1, upper=False):
    return [0x09, (k & 15) | (0x40 if upper else 0),
            ((n - 1) & 7) | ((gap - 1) & 3) << 3 | width << 5]


def queries():
    return [0x0E, 0x00]


def defer(fail=None, null=False):
    # Bit 6 of the argument defers no function, which is refused.
    return [armed(0x0F, fail, False), 0x40 if null else 0x00]


def fill(keys, which=0):
    out = []
    for k in keys:
        out += insert(k, which)
    return out


def program(mode, seed, *ops, prefix=0):
    # The seed's bits 4-5 are the prefix's: a seed given here keeps its other
    # bits, and the list its prefix only when asked for.
    data = [mode, (seed & ~PREFIX_BITS) | prefix]
    for op in ops:
        data += op
    return bytes(data)


def lying_tail(n, seed=1):
    # Comparator answers, read from the end: a mix of truth, inversions,
    # constants and extremes.
    answers = []
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        answers.append((x >> 16) & 0xFF)
    return bytes(answers)


INPUTS = {
    'ranked-positions': program(
        RANKED, 3, fill([5, 1, 9, 3, 12, 7]), positions(2), positions(7), seat_held(3),
        positions(4), erase_at(2), positions(1), erase_keys(2, 8), positions(0),
        insert_sorted(8, 4, 2), positions(5), erase_positions(1, 2), seat_held(1),
        erase_at(0, use_held=True), positions(3), walks(), queries()),
    'ranked-lying': program(
        LYING | RANKED | 1, 9, fill([4, 8, 2, 14, 6, 10, 0]), positions(3), seat_held(2),
        erase_at(5, other_key=True), positions(1), update(8, 3), erase_positions(0, 3),
        positions(6), erase_at(1, use_held=True), queries()) + lying_tail(60, 3),
    'erase-at': program(
        0, 7, fill([2, 4, 6, 8, 10, 12]), erase_at(0), erase_at(3, other_key=True),
        seat_held(2), erase_at(0, use_held=True), move_held(), erase_at(0, use_held=True),
        seat_held(9), erase_at(0, use_held=True), erase_at(15), walks()),
    'readers-section': program(
        0, CONCURRENT | 5, fill([1, 3, 5, 7, 9, 11]), reader_create(0), reader_create(1),
        read_begin(0), seat_section(0, 2), erase(5), lagging(0), step_section(True),
        erase(7), erase(9), seat_section(0, 1), erase(3), step_section(False),
        step_section(True), reclaim(), read_begin(1), update(11, 13), reclaim(), lagging(1),
        read_end(0), lagging(0), reclaim(), read_end(1), read_end(1), reclaim(),
        reader_destroy(0), reader_destroy(0), reader_create(0), reader_destroy(1)),
    'readers-hooks': program(
        HOOKS, CONCURRENT | 6, fill([0, 2, 4, 6, 8, 10, 12, 14]), reader_create(0),
        read_begin(0), read_begin(0), seat_section(0, 4), erase_keys(4, 12),
        step_section(True), insert(9), step_section(False), reclaim(), read_end(0),
        reclaim(), read_end(0), reclaim(), reader_create(1, fail=0), reader_create(1),
        read_begin(1), erase_at(1), insert_sorted(1, 3, 2), lagging(1), reclaim(),
        reader_destroy(1), reader_create(1), reclaim()),
    'readers-arena': program(
        ARENA, CONCURRENT | 7, fill([3, 6, 9, 12]), reader_create(0), read_begin(0),
        seat_section(0, 1), erase(6), step_section(True), reclaim(), lagging(0),
        read_end(0), reader_destroy(0), reclaim()),
    'readers-refused': program(
        HOOKS, 2, fill([1, 2]), reader_create(0), read_begin(0), read_end(0),
        reader_destroy(0), reclaim(), lagging(0), step_section()),
    'readers-lying': program(
        LYING, CONCURRENT | 4, fill([2, 5, 8, 11, 14]), reader_create(0), read_begin(0),
        seat_section(0, 2), erase(8), step_section(True), update(5, 9), step_section(False),
        erase_keys(0, 15), reclaim(), lagging(0), read_end(0),
        reclaim()) + lying_tail(80, 5),
    'hooks-failed-allocations': program(
        HOOKS | 1, 11, insert(3, fail=0), insert(3), insert(3, fail=0), update(3, 7, fail=0),
        update(3, 3, fail=0), update(3, 9), insert_sorted(4, 4, 1, fail=2),
        insert_sorted(10, 3, 2, fail=0), insert_sorted(12, 2, 1, fail=3), exist(11),
        erase(5), walks()),
    'arena-failed-allocations': program(
        ARENA | 2, 12, fill([8, 4, 12]), insert(2, fail=0), insert_sorted(13, 3, 1, fail=1),
        update(8, 9, fail=0), update(4, 5), erase_keys(0, 16, to_open=True), fill([1, 2]),
        walks()),
    'quiet-range-erases': program(
        HOOKS, 25, fill([1, 3, 5, 7, 9, 11, 13]), erase_keys(3, 9, quiet=True),
        erase_keys(0, 4, from_open=True, quiet=True), erase_keys(12, 0, to_open=True, quiet=True),
        walks()),
    'create-fails': program(HOOKS | CREATE_FAIL, 1, fill([1, 2, 3]), erase(2), walks()),
    'create-fails-concurrent': program(
        HOOKS | CREATE_FAIL, CONCURRENT | 2, fill([1, 2]), reader_create(0), reclaim()),
    'create-fails-arena': program(ARENA | CREATE_FAIL, 0, fill([4, 5]), erase(4)),
    # Byte 1's bit 2: the create's failing block is a misaligned one.
    'create-misaligned': program(HOOKS | CREATE_FAIL, 4 | 1, fill([3, 1]), erase(3)),
    'create-misaligned-arena': program(ARENA | CREATE_FAIL, CONCURRENT | 4 | 2, fill([2]),
                                       reader_create(0), reclaim()),
    'hooks-misaligned': program(
        HOOKS, CONCURRENT | 22, insert(4, fail=0, skew=True), fill([4, 8]),
        update(4, 6, fail=0, skew=True), insert_sorted(9, 3, 1, fail=1, skew=True),
        reader_create(0, fail=0, skew=True), reader_create(0), reclaim(), walks()),
    'arena-misaligned': program(
        ARENA, 23, insert(5, fail=0, skew=True), insert_sorted(1, 4, 2, fail=2, skew=True),
        update(1, 2, fail=0, skew=True), walks()),
    'sorted-duplicates': program(
        HOOKS, 24, insert_sorted(2, 3, 2, dup=True), insert_sorted(9, 2, 1, dup=True),
        insert_sorted(12, 4, 1, dup=True, swap=True), fill([0]), insert_sorted(0, 2, dup=True),
        walks()),
    'plain-create': program(PLAIN_CREATE | 3, 8, fill([6, 2, 9]), erase(2), walks(), queries()),
    'ranked-concurrent-refused': program(RANKED, CONCURRENT | 1, fill([1, 4]), positions(1),
                                         reader_create(0), reclaim()),
    'public-batches': program(
        0, 13, fill([0, 3, 4, 7, 9, 12, 15]), public_batch(0), public_batch(1),
        public_batch(18, stride=1), public_batch(290, stride=3),
        public_batch(40, stride=5, null=True), public_batch(33, no_vals=True, upper=True),
        public_batch(300, stride=7, upper=True)),
    'big-batches': program(0, 14, fill([1]), big_batch(300, start=3, stride=2)),
    'big-batches-seeks': program(0, 26, big_batch(200, start=17, stride=3, seeks=True)),
    'big-batches-upper': program(0, 15, big_batch(129, start=255, stride=3, seeks=True,
                                                   upper=True, no_vals=True)),
    'big-batches-null': program(0, 16, big_batch(64, start=7, stride=1, null=True)),
    'big-batches-null-seeks': program(0, 27, big_batch(50, start=1, stride=2, seeks=True,
                                                        null=True)),
    'big-batches-concurrent': program(0, CONCURRENT | 17, big_batch(256, start=9, stride=3)),
    'big-batches-concurrent-seeks': program(0, CONCURRENT | 28,
                                            big_batch(310, start=40, stride=1, seeks=True)),
    'big-batches-lying': program(LYING, 18, big_batch(40, start=5, stride=2))
    + lying_tail(120, 7),
    'big-batches-lying-seeks': program(LYING, 29, big_batch(60, start=2, stride=3, seeks=True))
    + lying_tail(150, 11),
    'internal-batches-ranked': program(
        RANKED | 1, 19, fill([1, 5, 9, 13]), internal_batch(0, 8, 3), internal_batch(2, 5, 2, 3),
        internal_batch(3, 4, 1, upper=True)),
    'lying-hooks-failed': program(
        LYING | HOOKS, 20, fill([3, 6, 9]), insert(12, fail=0), update(6, 7, fail=0),
        insert_sorted(1, 4, 1, fail=1), erase_at(1), queries()) + lying_tail(50, 9),
    'queries-ranked': program(RANKED, 21, queries(), fill([2, 7]), queries(), seat_held(1),
                              queries(), erase_at(0, use_held=True), queries()),
    'defer-at-once': program(
        HOOKS | RANKED, 30, fill([1, 2]), defer(), defer(null=True), defer(fail=0), erase(1),
        reclaim(), defer()),
    'defer-readers': program(
        HOOKS, CONCURRENT | 31, fill([2, 4, 6, 8]), defer(), reclaim(), reader_create(0),
        reader_create(1), read_begin(0), defer(), erase(4), defer(fail=0), read_begin(1),
        defer(), reclaim(), read_end(0), reclaim(), read_end(1), defer(), read_begin(0),
        reclaim(), read_end(0), defer(null=True), defer()),
    'defer-arena': program(
        ARENA, CONCURRENT | 32, fill([5, 9]), reader_create(0), read_begin(0), defer(),
        erase(5), reclaim(), read_end(0), reclaim(), read_begin(0), defer(), reader_destroy(0),
        reclaim(), reader_create(0), read_begin(0), defer()),
    'writers-mixed': program(
        0, WRITERS | 33, fill([7, 3, 11, 1, 13, 5, 9]), exist(3), exist(4, out=False), seek(6),
        seek(9, upper=True), erase(11), erase(12), update(3, 3, which=1), update(5, 14),
        update(1, 7), seat_held(2), erase_at(1), erase_at(0, use_held=True), move_held(),
        erase_keys(6, 10), insert_sorted(2, 4, 1), erase_positions(1, 3), internal_batch(0, 8, 2),
        public_batch(20, stride=3), walks(), queries(), positions(1)),
    'writers-section': program(
        HOOKS, WRITERS | 34, fill([1, 3, 5, 7, 9, 11]), reader_create(0), read_begin(0),
        seat_section(0, 2), defer(), erase(5), lagging(0), step_section(True), erase(7),
        update(9, 10), reclaim(), defer(), read_end(0), lagging(0), reclaim(), defer(),
        reader_create(1), read_begin(1), erase_keys(0, 4), reclaim(), reader_destroy(1),
        reclaim(), reader_destroy(0), defer()),
    'writers-failed-allocations': program(
        HOOKS | 2, WRITERS | 35, insert(3, fail=0), insert(3), update(3, 7, fail=0),
        update(3, 3, fail=0), insert_sorted(4, 4, 1, fail=2), defer(fail=0),
        reader_create(0, fail=0), reader_create(0), insert(9, fail=0, skew=True),
        defer(), reclaim(), walks()),
    'writers-arena': program(
        ARENA | 1, WRITERS | 36, fill([2, 4, 6, 8, 10]), reader_create(0), read_begin(0),
        seat_section(0, 1), erase(4), step_section(True), defer(), reclaim(), lagging(0),
        read_end(0), reclaim(), erase_positions(0, 2), walks()),
    'writers-lying': program(
        LYING, WRITERS | 37, fill([2, 5, 8, 11, 14, 3]), erase(8), update(5, 9), erase_at(2),
        erase_keys(0, 15), insert_sorted(6, 3, 2), reader_create(0), read_begin(0),
        defer(), erase(3), reclaim(), read_end(0), reclaim(), queries()) + lying_tail(120, 13),
    'writers-with-readers': program(
        0, CONCURRENT | WRITERS | 38, fill([4, 1, 9]), reader_create(0), read_begin(0),
        erase(1), defer(), read_end(0), reclaim(), walks()),
    'create-fails-writers': program(
        HOOKS | CREATE_FAIL, WRITERS | 3, fill([1, 2]), erase(1), reclaim(), defer()),
    'create-misaligned-writers': program(HOOKS | CREATE_FAIL, WRITERS | 4 | 2, fill([6]),
                                         defer()),
    'ranked-writers-refused': program(RANKED, WRITERS | 1, fill([1, 4]), positions(1),
                                      erase(4), reclaim()),
    'big-batches-writers': program(0, WRITERS | 39, big_batch(280, start=11, stride=1)),
    'defer-from-release': program(
        HOOKS, CONCURRENT | 40, fill([1, 3, 5, 7, 9, 11, 13]), reader_create(0), read_begin(0),
        erase_keys(2, 8, defer=True), reclaim(), erase_positions(0, 2, defer=True, fail=1),
        read_end(0), reclaim(), erase_keys(0, 0, to_open=True, defer=True, fail=3), reclaim()),
    'defer-from-release-writers': program(
        HOOKS, WRITERS | 41, fill([0, 2, 4, 6, 8, 10, 12, 14]), reader_create(0), read_begin(0),
        erase_positions(1, 3, defer=True), erase_keys(8, 13, defer=True, fail=1), lagging(0),
        read_end(0), reclaim(), fill([3, 5]), erase_keys(0, 6, from_open=True, defer=True)),
    'defer-from-release-plain': program(
        HOOKS | RANKED, 42, fill([1, 2, 3, 4, 5, 6]), erase_keys(2, 5, defer=True, fail=1),
        erase_positions(0, 2, defer=True), positions(0)),
    'defer-from-release-lying': program(
        LYING | HOOKS, WRITERS | 43, fill([1, 4, 7, 10, 13]), erase_keys(3, 12, defer=True),
        erase_positions(0, 2, defer=True, fail=1), reclaim()) + lying_tail(60, 17),
    # Key prefixes, on every kind of list: the model's answers under an exact,
    # a coarse and a constant prefix, and under the liar (and the exact and
    # coarse ones beside a lying comparator) what must hold whatever it says.
    'prefix-exact-plain': program(
        0, 44, fill([7, 3, 11, 1, 13, 5, 9]), exist(3), exist(4), seek(6), seek(9, upper=True),
        seek(0), erase(11), erase(12), insert(3), update(3, 3, which=1), update(5, 14),
        update(1, 7), erase_keys(6, 10), insert_sorted(2, 4, 1), insert_sorted(15, 1),
        internal_batch(0, 8, 2), internal_batch(1, 6, 3, 2, upper=True),
        public_batch(40, stride=3), public_batch(18, null=True, upper=True), walks(), queries(),
        prefix=EXACT),
    'prefix-coarse-ranked': program(
        RANKED | 1, 45, fill([5, 1, 9, 3, 12, 7, 6, 4]), positions(2), seat_held(3),
        positions(4), exist(5), exist(2), seek(2), seek(4, upper=True), erase_at(2),
        erase_at(1, other_key=True), erase_keys(2, 8), insert_sorted(8, 4, 1),
        insert_sorted(0, 3, 1, dup=True), update(9, 10), update(12, 12, which=1),
        erase_positions(1, 2), erase_at(0, use_held=True), internal_batch(3, 8, 1, 1),
        positions(5), walks(), prefix=COARSE),
    'prefix-constant-hooks-failed': program(
        HOOKS | 2, 46, fill([2, 6, 10]), insert(3, fail=0), insert(3), update(3, 7, fail=0),
        update(7, 7, fail=0), insert_sorted(11, 4, 1, fail=2), insert_sorted(0, 2, 1, fail=0,
                                                                            skew=True),
        exist(6), seek(5), erase(10), erase_keys(0, 4, to_open=True), walks(), prefix=CONSTANT),
    'prefix-exact-readers': program(
        HOOKS, CONCURRENT | 47, fill([1, 3, 5, 7, 9, 11]), reader_create(0), read_begin(0),
        seat_section(0, 2), erase(5), lagging(0), step_section(True), erase(7), update(9, 10),
        step_section(False), insert_sorted(12, 3, 1), internal_batch(0, 8, 3, 2), reclaim(),
        read_end(0), reclaim(), erase_positions(0, 2), walks(), prefix=EXACT),
    'prefix-coarse-readers-arena': program(
        ARENA, CONCURRENT | 48, fill([0, 2, 4, 6, 8, 10, 12, 14]), reader_create(0),
        read_begin(0), seat_section(0, 4), erase_keys(4, 12), step_section(True), insert(9),
        step_section(False), defer(), reclaim(), read_end(0), reclaim(), seek(9), seek(8,
                                                                                    upper=True),
        public_batch(20, stride=1), walks(), prefix=COARSE),
    'prefix-coarse-writers': program(
        HOOKS, WRITERS | 49, fill([7, 3, 11, 1, 13, 5, 9]), exist(3), exist(4, out=False),
        seek(6), erase(11), update(3, 3, which=1), update(5, 14), seat_held(2), erase_at(1),
        erase_at(0, use_held=True), move_held(), erase_keys(6, 10, defer=True),
        insert_sorted(2, 4, 1, fail=1), erase_positions(1, 3), internal_batch(0, 8, 2),
        public_batch(20, stride=3), reader_create(0), read_begin(0), erase(13), defer(),
        reclaim(), read_end(0), reclaim(), walks(), prefix=COARSE),
    'prefix-exact-writers-failed': program(
        HOOKS | 1, WRITERS | 50, insert(3, fail=0), insert(3), update(3, 7, fail=0),
        update(3, 3, fail=0), insert_sorted(4, 4, 1, fail=2), insert(9, fail=0, skew=True),
        fill([0, 15]), exist(15), seek(14), walks(), prefix=EXACT),
    'prefix-constant-writers-arena': program(
        ARENA | 1, WRITERS | 51, fill([2, 4, 6, 8, 10]), reader_create(0), read_begin(0),
        seat_section(0, 1), erase(4), step_section(True), reclaim(), read_end(0), reclaim(),
        erase_positions(0, 2), update(10, 1), walks(), prefix=CONSTANT),
    'prefix-big-batches': program(0, 52, big_batch(300, start=3, stride=2), prefix=EXACT),
    'prefix-big-batches-coarse-concurrent': program(
        0, CONCURRENT | 53, big_batch(256, start=9, stride=3, seeks=True), prefix=COARSE),
    'prefix-big-batches-constant-writers': program(
        0, WRITERS | 54, big_batch(129, start=40, stride=1, null=True), prefix=CONSTANT),
    'prefix-big-batches-coarse-upper': program(
        0, 55, big_batch(200, start=17, stride=3, seeks=True, upper=True), prefix=COARSE),
    'liar-plain': program(
        LYING, 56, fill([4, 8, 2, 14, 6, 10, 0]), exist(8), seek(5), seek(6, upper=True),
        erase(2), update(8, 3), update(6, 6, which=1), erase_keys(1, 9), insert_sorted(9, 4, 1),
        internal_batch(0, 8, 3), public_batch(30, stride=3), erase_at(1), walks(),
        prefix=LIAR) + lying_tail(160, 19),
    'liar-ranked-hooks': program(
        LYING | RANKED | HOOKS | 1, 57, fill([4, 8, 2, 14, 6, 10, 0]), positions(3),
        seat_held(2), erase_at(5, other_key=True), insert(12, fail=0), update(8, 3, fail=0),
        erase_positions(0, 3), insert_sorted(1, 4, 1, fail=1), positions(6),
        erase_at(1, use_held=True), prefix=LIAR) + lying_tail(120, 25),
    'liar-readers': program(
        LYING, CONCURRENT | 58, fill([2, 5, 8, 11, 14]), reader_create(0), read_begin(0),
        seat_section(0, 2), erase(8), step_section(True), update(5, 9), step_section(False),
        erase_keys(0, 15), reclaim(), lagging(0), read_end(0), reclaim(),
        prefix=LIAR) + lying_tail(120, 29),
    'liar-writers': program(
        LYING | HOOKS, WRITERS | 59, fill([2, 5, 8, 11, 14, 3]), erase(8), update(5, 9),
        erase_at(2), erase_keys(0, 15, defer=True), insert_sorted(6, 3, 2), reader_create(0),
        read_begin(0), defer(), erase(3), reclaim(), read_end(0), reclaim(), queries(),
        prefix=LIAR) + lying_tail(160, 31),
    'liar-big-batches': program(LYING, 60, big_batch(60, start=2, stride=3, seeks=True),
                                prefix=LIAR) + lying_tail(150, 37),
    'liar-big-batches-writers': program(LYING, WRITERS | 61, big_batch(40, start=5, stride=2),
                                        prefix=LIAR) + lying_tail(120, 41),
    'prefix-exact-lying-comparator': program(
        LYING, CONCURRENT | 62, fill([1, 4, 7, 10, 13]), exist(4), erase(7), update(1, 2),
        insert_sorted(8, 3, 1), erase_keys(3, 12), internal_batch(0, 6, 2), walks(),
        prefix=EXACT) + lying_tail(100, 43),
    'prefix-coarse-lying-comparator': program(
        LYING | RANKED, 63, fill([1, 4, 7, 10, 13, 2]), positions(2), exist(4), erase(7),
        update(1, 3), erase_positions(0, 2), insert_sorted(8, 3, 1), walks(),
        prefix=COARSE) + lying_tail(100, 47),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, data in INPUTS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
