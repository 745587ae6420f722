/* SPDX-License-Identifier: MIT */
/*
 * wordfreq.c - counts the words of some text with skip lists.
 *
 * A word is a maximal run of ASCII letters and digits, kept as it is (case
 * matters) and compared byte by byte.  Every distinct word gets one entry
 * holding its text and its count, and lives in one of two lists:
 *
 *   by_word   ordered by word; holds the counts while the text is read, and
 *             afterwards seeks to the start (or end) of the range of words
 *             asked for by --from/--to;
 *   by_count  ordered by count (highest first), then by word; built once every
 *             count is final, for the top (or, with --reverse, bottom) listing.
 *
 * Words are not looked up in by_word one by one.  Small lists, pending, one
 * for each first byte of a word, count the words of the block of input just
 * read, as a buffer in front of by_word: they stay in the cache, most words of
 * a block are repeats found in them, and each is short, so a lookup there
 * takes few comparisons.  When they fill up, and at the end of each block,
 * they are merged into by_word: every pending word is looked up there in one
 * batch, whose searches overlap their waits for memory once by_word has
 * outgrown the caches, and the words new to by_word are then inserted in word
 * order, as one sorted run.
 *
 * A count grows only while nothing is ordered by it.  The ranking is built by
 * moving the entries out of by_word, in word order, into by_count, which keeps
 * only the entries that can still be listed; the two lists never hold the
 * same entry for longer than one step.
 *
 * Most comparisons are settled by the first eight bytes of the two words,
 * kept beside each word as one big-endian number.  The lists ordered by word
 * keep that number too, as their key prefix, and decide most steps of a
 * search by it without calling the comparator; only words that share it are
 * compared further.  Each list draws its node levels from a generator of its
 * own, so that a run never touches rand() and makes the same lists each time.
 *
 * Output goes to standard output as a "words: TOTAL distinct: DISTINCT" line
 * followed by "COUNT WORD" lines; diagnostics go to standard error.  Run
 * "wordfreq --help" for the options.
 *
 * Plain C11 and nothing but the library's public header.
 */
#include <skiplist.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PROGRAM "wordfreq"

enum {
    EXIT_USAGE = 2, /* bad command line; EXIT_FAILURE (1) is for run-time errors */
    PREFIX_BYTES = 8,
    READ_BLOCK = 1024 * 1024, /* the first read buffer; it grows for a longer word */
    PENDING_MAX = 16384       /* distinct words pending before a merge */
};

/* A word to look up: the probe of by_word and pending, and pending's key. */
struct wf_probe {
    uint64_t prefix;  /* see word_prefix() */
    size_t len;
    const char *word; /* len bytes, not necessarily NUL-terminated */
};

/* A word of the current block and its count there: pending's values. */
struct wf_pending {
    struct wf_probe key;
    size_t count;
};

/* A distinct word: the value stored in by_word and by_count, and by_count's
 * probe. */
struct wf_entry {
    uint64_t prefix;
    size_t len;
    size_t count;
    char text[]; /* the word, NUL-terminated for printing */
};

/* Room for a merge of pending into by_word, PENDING_MAX of each. */
struct wf_merge {
    struct wf_pending **words; /* pending's values, in word order */
    const void **probes;       /* their keys, then those of the words new to by_word */
    void **found;              /* by_word's entries of the words, then the new entries */
    int32_t *statuses;
};

struct wordfreq {
    /* pending[b]: the words beginning with byte b, made at its first word;
     * their values are in pool, their words in buf */
    skiplist_t *pending[256];
    struct wf_pending *pool;    /* room for PENDING_MAX values */
    size_t pool_used;
    skiplist_t *by_word;
    skiplist_t *by_count;       /* made by build_ranking() */
    struct wf_merge merge;
    size_t total;               /* words read, repeats included */
    unsigned char *buf;         /* the read buffer */
    size_t buf_cap;
};

struct options {
    size_t top;
    int top_given;
    const char *from; /* NULL: unbounded below */
    const char *to;   /* NULL: unbounded above */
    int reverse;
    char **files;     /* the operands; none means standard input */
    int nfiles;
};

/* ---- Ordering ------------------------------------------------------------- */

/* The first eight bytes of a word as a big-endian number, zero-padded.  No
 * word and no bound holds a zero byte, so two prefixes order as the bytes
 * they stand for, a proper prefix first. */
static uint64_t word_prefix(const char *word, size_t len)
{
    const unsigned char *w = (const unsigned char *)word;
    const size_t n = len < PREFIX_BYTES ? len : PREFIX_BYTES;
    uint64_t prefix = 0;
    size_t i;

    for (i = 0; i < PREFIX_BYTES; ++i) {
        prefix = prefix << 8 | (i < n ? w[i] : 0u);
    }
    return prefix;
}

static struct wf_probe probe_of(const char *word, size_t len)
{
    struct wf_probe probe;
    probe.prefix = word_prefix(word, len);
    probe.len = len;
    probe.word = word;
    return probe;
}

/* Byte-by-byte order, a proper prefix first: the order of LC_ALL=C sort. */
static int32_t bytes_cmp(const char *a, size_t alen, const char *b, size_t blen)
{
    const size_t n = alen < blen ? alen : blen;
    const int c = n > 0 ? memcmp(a, b, n) : 0;
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

/* The byte order of two words, given as prefix, length and bytes.  Equal
 * prefixes mean equal first bytes; when either word ends within them, the
 * shorter is a prefix of the other (or both are the same word). */
static int32_t word_order(uint64_t aprefix, size_t alen, const char *a, uint64_t bprefix,
                          size_t blen, const char *b)
{
    if (aprefix != bprefix) {
        return aprefix < bprefix ? -1 : 1;
    }
    if (alen <= PREFIX_BYTES || blen <= PREFIX_BYTES) {
        return alen < blen ? -1 : alen > blen ? 1 : 0;
    }
    return bytes_cmp(a + PREFIX_BYTES, alen - PREFIX_BYTES, b + PREFIX_BYTES,
                     blen - PREFIX_BYTES);
}

static int32_t probe_vs_entry(const struct wf_probe *p, const struct wf_entry *v)
{
    return word_order(p->prefix, p->len, p->word, v->prefix, v->len, v->text);
}

static int32_t by_word_cmp(const void *probe, const void *value)
{
    return probe_vs_entry(probe, value);
}

static int32_t pending_cmp(const void *probe, const void *value)
{
    const struct wf_probe *p = probe;
    const struct wf_probe *v = &((const struct wf_pending *)value)->key;
    return word_order(p->prefix, p->len, p->word, v->prefix, v->len, v->word);
}

/* The ranking: higher counts first, equal counts in word order. */
static int32_t rank_order(const struct wf_entry *a, const struct wf_entry *b)
{
    if (a->count != b->count) {
        return a->count > b->count ? -1 : 1;
    }
    return word_order(a->prefix, a->len, a->text, b->prefix, b->len, b->text);
}

static int32_t by_count_cmp(const void *probe, const void *value)
{
    return rank_order(probe, value);
}

/* The key prefixes (see Key prefixes in skiplist.h).  The keys handed to
 * by_word and pending are always probes, whose word prefix word_order()
 * decides by first.  Those of by_count are entries: the complement of the
 * count puts higher counts first, as rank_order() does, and equal counts tie,
 * leaving them to the comparator. */
static uint64_t probe_prefix(const void *key)
{
    return ((const struct wf_probe *)key)->prefix;
}

static uint64_t rank_prefix(const void *key)
{
    return UINT64_MAX - (uint64_t)((const struct wf_entry *)key)->count;
}

/* ---- Diagnostics ---------------------------------------------------------- */

static int fail_status(int32_t status, const char *what)
{
    if (status == SKIPLIST_ERR_NOMEM) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
    } else {
        /* Any other status would mean the lists disagree with this program
         * about what they hold: a bug here. */
        fprintf(stderr, "%s: internal error: %s returned status %d\n", PROGRAM, what,
                (int)status);
    }
    return -1;
}

static int out_of_memory(void)
{
    return fail_status(SKIPLIST_ERR_NOMEM, "malloc");
}

static void usage_hint(void)
{
    fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
}

/* ---- Output ----------------------------------------------------------------
 * Every write to standard output goes through out_bytes(), which remembers
 * the first failure; finish_output() flushes and closes standard output and
 * reports that failure, or one of its own, once. */

static int out_errno; /* errno of the first failed write; 0 while none failed */
static int out_failed;

static void note_write_error(void)
{
    if (!out_failed) {
        out_failed = 1;
        out_errno = errno;
    }
}

static int out_bytes(const void *bytes, size_t n)
{
    if (out_failed) {
        return -1;
    }
    errno = 0;
    if (n > 0 && fwrite(bytes, 1, n, stdout) != n) {
        note_write_error();
        return -1;
    }
    return 0;
}

static int out_text(const char *text)
{
    return out_bytes(text, strlen(text));
}

static int finish_output(void)
{
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        note_write_error();
    }
    errno = 0;
    if (fclose(stdout) != 0) {
        note_write_error();
    }
    if (out_failed) {
        fprintf(stderr, "%s: error writing output: %s\n", PROGRAM,
                out_errno != 0 ? strerror(out_errno) : "unknown error");
        return -1;
    }
    return 0;
}

static void print_help(void)
{
    out_text("usage: " PROGRAM " [--top N | --from A | --to B]... [--reverse] [--] [FILE]...\n"
             "\n"
             "Counts the words in the FILEs, or in standard input when there is no\n"
             "FILE or for -.  A word is a maximal run of ASCII letters and digits,\n"
             "kept as it is (case matters); words are ordered byte by byte, as by\n"
             "LC_ALL=C sort.  A word never runs from one file into the next.\n"
             "\n"
             "Output: a first line 'words: TOTAL distinct: DISTINCT', then one\n"
             "'COUNT WORD' line per listed word.\n"
             "\n"
             "  --top N     list the N most frequent words, most frequent first, equal\n"
             "              counts in word order (default 10; 0 lists none)\n"
             "  --from A    list instead every distinct word W with A <= W, in word order\n"
             "  --to B      ... and W <= B; both bounds are inclusive, need not be words\n"
             "              of the text, and either may be given alone; A > B lists none\n"
             "  --reverse   walk the listing backward: the N least frequent words, rarest\n"
             "              first (equal counts in reverse word order), or the range\n"
             "              from B down to A\n"
             "  -h, --help  show this help and exit\n"
             "\n"
             "--top cannot be combined with --from/--to.  Options may also be written\n"
             "--top=N, --from=A and --to=B, and may follow the FILEs; '--' ends them.\n"
             "\n"
             "Exit status: 0 on success; 1 when a file cannot be read or memory runs\n"
             "out (nothing is printed then) or the output cannot be written; 2 for a\n"
             "bad command line (nothing is read).\n");
}

/* Writes "COUNT WORD\n". */
static int print_entry(const struct wf_entry *entry)
{
    char digits[3 * sizeof(size_t) + 1];
    char *p = digits + sizeof digits;
    size_t n = entry->count;

    *--p = ' ';
    do {
        *--p = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (out_bytes(p, (size_t)(digits + sizeof digits - p)) != 0 ||
        out_bytes(entry->text, entry->len) != 0) {
        return -1;
    }
    return out_bytes("\n", 1);
}

/* ---- Counting ------------------------------------------------------------- */

/* Nodes stop growing at each level with chance 3/4: about 1.33 forward links
 * per node, against 2 at one half, for a search only a little longer. */
#define LEVEL_FACTOR 0.75

/* Where each list's own level draws start.  The output does not depend on
 * the levels, so every list may start from the same seed. */
#define LEVEL_SEED UINT64_C(0x776f726466726571) /* "wordfreq" */

static int32_t make_list(skiplist_t **list, skiplist_cmp_t cmp, skiplist_prefix_t prefix)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;

    options.factor = LEVEL_FACTOR;
    options.cmp = cmp;
    options.flags = SKIPLIST_OWN_LEVELS;
    options.seed = LEVEL_SEED;
    options.prefix = prefix;
    return skiplist_create_with(list, &options);
}

static int wordfreq_init(struct wordfreq *wf)
{
    int32_t status;

    memset(wf, 0, sizeof *wf);
    status = make_list(&wf->by_word, by_word_cmp, probe_prefix);
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_create_with");
    }
    wf->pool = malloc(PENDING_MAX * sizeof *wf->pool);
    wf->merge.words = malloc(PENDING_MAX * sizeof *wf->merge.words);
    wf->merge.probes = malloc(PENDING_MAX * sizeof *wf->merge.probes);
    wf->merge.found = malloc(PENDING_MAX * sizeof *wf->merge.found);
    wf->merge.statuses = malloc(PENDING_MAX * sizeof *wf->merge.statuses);
    if (wf->pool == NULL || wf->merge.words == NULL || wf->merge.probes == NULL ||
        wf->merge.found == NULL || wf->merge.statuses == NULL) {
        return out_of_memory();
    }
    return 0;
}

/* Frees the entries held by one list, then the list. */
static void release_list(skiplist_t **list)
{
    skiplist_iterator_t it;
    skiplist_iterator_t end;

    if (*list == NULL) {
        return;
    }
    skiplist_iterator_create(&it);
    skiplist_iterator_create(&end);
    skiplist_begin(*list, &it);
    skiplist_end(*list, &end);
    while (!skiplist_iterator_equal(&it, &end)) {
        void *entry = skiplist_iterator_value(&it);
        skiplist_iterator_next(&it);
        free(entry);
    }
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
    skiplist_destroy(list);
}

/* Releases everything; safe on a partly built state.  The lists do not own
 * the entries; every entry is in exactly one of by_word and by_count. */
static void wordfreq_release(struct wordfreq *wf)
{
    size_t b;

    for (b = 0; b < 256; ++b) {
        if (wf->pending[b] != NULL) {
            skiplist_destroy(&wf->pending[b]);
        }
    }
    release_list(&wf->by_word);
    release_list(&wf->by_count);
    free(wf->pool);
    free(wf->merge.words);
    free(wf->merge.probes);
    free(wf->merge.found);
    free(wf->merge.statuses);
    free(wf->buf);
    memset(&wf->merge, 0, sizeof wf->merge);
    wf->pool = NULL;
    wf->buf = NULL;
}

/* A new entry for a word of a block, with its count there. */
static struct wf_entry *new_entry(const struct wf_probe *probe, size_t count)
{
    struct wf_entry *entry;

    if (probe->len > SIZE_MAX - sizeof *entry - 1) {
        return NULL;
    }
    entry = malloc(sizeof *entry + probe->len + 1);
    if (entry == NULL) {
        return NULL;
    }
    entry->prefix = probe->prefix;
    entry->len = probe->len;
    entry->count = count;
    memcpy(entry->text, probe->word, probe->len);
    entry->text[probe->len] = '\0';
    return entry;
}

/* Adds the pending counts to by_word and empties pending.  Must run before
 * the words it points at in the read buffer are overwritten.
 *
 * The pending words are looked up in by_word in one call, whose searches
 * overlap their cache misses once by_word has outgrown the caches.  The words
 * it does not hold yet are then inserted in one sorted run: each search
 * starts from where the one before ended. */
static int merge_pending(struct wordfreq *wf)
{
    struct wf_merge *m = &wf->merge;
    size_t n = 0;
    size_t added = 0;
    size_t inserted = 0;
    size_t b;
    size_t i;
    int32_t status;
    int rc = 0;

    if (wf->pool_used == 0) {
        return 0;
    }
    /* The lists in the order of their first bytes give every word in word
     * order.  Only their values, in pool, are needed from here on. */
    for (b = 0; b < 256; ++b) {
        skiplist_iterator_t it;
        if (wf->pending[b] == NULL) {
            continue;
        }
        skiplist_iterator_create(&it);
        skiplist_begin(wf->pending[b], &it);
        for (;;) {
            struct wf_pending *word = skiplist_iterator_value(&it);
            if (word == NULL) {
                break;
            }
            m->words[n] = word;
            m->probes[n] = &word->key;
            ++n;
            skiplist_iterator_next(&it);
        }
        skiplist_iterator_destroy(&it);
        skiplist_destroy(&wf->pending[b]);
    }
    wf->pool_used = 0;

    status = skiplist_exist_batch(wf->by_word, m->probes, n, m->found, m->statuses);
    if (status != SKIPLIST_OK) {
        rc = fail_status(status, "skiplist_exist_batch");
    }
    for (i = 0; rc == 0 && i < n; ++i) {
        if (m->statuses[i] == SKIPLIST_OK) {
            struct wf_entry *entry = m->found[i];
            entry->count += m->words[i]->count;
        } else if (m->statuses[i] != SKIPLIST_ERR_NOT_EXIST) {
            rc = fail_status(m->statuses[i], "skiplist_exist_batch");
        } else {
            struct wf_entry *entry = new_entry(&m->words[i]->key, m->words[i]->count);
            if (entry == NULL) {
                rc = out_of_memory();
            } else {
                m->probes[added] = &m->words[i]->key;
                m->found[added] = entry;
                ++added;
            }
        }
    }
    if (rc == 0 && added > 0) {
        status = skiplist_insert_sorted(wf->by_word, m->probes, m->found, added, &inserted);
        if (status != SKIPLIST_OK) {
            rc = fail_status(status, "skiplist_insert_sorted");
        }
    }
    for (i = inserted; i < added; ++i) {
        free(m->found[i]); /* not in by_word: only after a failure */
    }
    return rc;
}

static int count_word(struct wordfreq *wf, const char *word, size_t len)
{
    const struct wf_probe probe = probe_of(word, len);
    const unsigned char first = (unsigned char)word[0];
    void *found = NULL;
    int32_t status = SKIPLIST_ERR_NOT_EXIST;

    if (wf->pending[first] != NULL) {
        status = skiplist_exist(wf->pending[first], &probe, &found);
    }
    if (status == SKIPLIST_OK) {
        struct wf_pending *pending = found;
        pending->count += 1;
    } else if (status == SKIPLIST_ERR_NOT_EXIST) {
        struct wf_pending *pending;
        if (wf->pool_used == PENDING_MAX && merge_pending(wf) != 0) {
            return -1;
        }
        if (wf->pending[first] == NULL) {
            status = make_list(&wf->pending[first], pending_cmp, probe_prefix);
            if (status != SKIPLIST_OK) {
                return fail_status(status, "skiplist_create_with");
            }
        }
        pending = &wf->pool[wf->pool_used];
        pending->key = probe;
        pending->count = 1;
        status = skiplist_insert(wf->pending[first], &probe, pending);
        if (status != SKIPLIST_OK) {
            return fail_status(status, "skiplist_insert");
        }
        wf->pool_used += 1;
    } else {
        return fail_status(status, "skiplist_exist");
    }
    wf->total += 1;
    return 0;
}

static unsigned char word_byte[256]; /* 1 for the bytes words are made of */

static void init_word_bytes(void)
{
    int c;
    for (c = 0; c < 256; ++c) {
        word_byte[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
}

/* Counts every word of buf[0, n) that ends before n, and sets *rest to the
 * length of the word that runs up to n (0 if none), which the next block
 * continues.  Returns 0, or -1 after an error, reported. */
static int count_block(struct wordfreq *wf, const unsigned char *buf, size_t n, size_t *rest)
{
    size_t i = 0;

    for (;;) {
        size_t start;
        while (i < n && !word_byte[buf[i]]) {
            ++i;
        }
        start = i;
        while (i < n && word_byte[buf[i]]) {
            ++i;
        }
        if (i == n) {
            *rest = n - start;
            return 0;
        }
        if (count_word(wf, (const char *)buf + start, i - start) != 0) {
            return -1;
        }
    }
}

/* NAME is the path, or NULL for standard input. */
static int read_stream(struct wordfreq *wf, FILE *in, const char *name)
{
    size_t kept = 0; /* bytes of an unfinished word at the start of buf */

    if (wf->buf == NULL) {
        wf->buf = malloc(READ_BLOCK);
        if (wf->buf == NULL) {
            return out_of_memory();
        }
        wf->buf_cap = READ_BLOCK;
    }
    for (;;) {
        size_t n;

        if (kept == wf->buf_cap) {
            /* One word fills the buffer: make room for more of it. */
            unsigned char *grown;
            if (wf->buf_cap > SIZE_MAX / 2) {
                return out_of_memory();
            }
            grown = realloc(wf->buf, wf->buf_cap * 2);
            if (grown == NULL) {
                return out_of_memory();
            }
            wf->buf = grown;
            wf->buf_cap *= 2;
        }
        n = fread(wf->buf + kept, 1, wf->buf_cap - kept, in);
        if (n == 0) {
            break;
        }
        n += kept;
        if (count_block(wf, wf->buf, n, &kept) != 0 || merge_pending(wf) != 0) {
            return -1;
        }
        memmove(wf->buf, wf->buf + n - kept, kept);
    }
    if (ferror(in)) {
        fprintf(stderr, "%s: error reading %s%s%s: %s\n", PROGRAM, name != NULL ? "'" : "",
                name != NULL ? name : "standard input", name != NULL ? "'" : "", strerror(errno));
        return -1;
    }
    if (kept > 0 && count_word(wf, (const char *)wf->buf, kept) != 0) {
        return -1;
    }
    return merge_pending(wf);
}

static int read_file(struct wordfreq *wf, const char *path)
{
    FILE *in;
    int rc;

    if (strcmp(path, "-") == 0) {
        rc = read_stream(wf, stdin, NULL);
        clearerr(stdin); /* a second '-' then reads what is left: nothing */
        return rc;
    }
    errno = 0;
    in = fopen(path, "rb");
    if (in == NULL) {
        fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path,
                errno != 0 ? strerror(errno) : "unknown error");
        return -1;
    }
    rc = read_stream(wf, in, path);
    fclose(in);
    return rc;
}

/* ---- Listing -------------------------------------------------------------- */

/* One step of a walk; from the end it lands on the first element going
 * forward and on the last going backward. */
static void step(skiplist_iterator_t *it, int reverse)
{
    if (reverse) {
        skiplist_iterator_prev(it);
    } else {
        skiplist_iterator_next(it);
    }
}

/* The ranking keeps the TOP entries that rank first (with REVERSE, last).
 * Entries leave by_word in word order, so by_word ends up empty; one that
 * cannot be listed is freed at once, and so is the one an entry pushes out
 * of a full ranking.  Nothing is printed here: a failure leaves the output
 * empty. */
static int build_ranking(struct wordfreq *wf, size_t top, int reverse)
{
    skiplist_iterator_t it;
    size_t held = 0;
    int rc = 0;
    int32_t status = make_list(&wf->by_count, by_count_cmp, rank_prefix);

    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_create_with");
    }
    if (top == 0) {
        return 0;
    }
    skiplist_iterator_create(&it);
    for (;;) {
        struct wf_entry *entry;
        struct wf_entry *edge = NULL; /* the entry a new one pushes out */
        struct wf_probe probe;

        skiplist_begin(wf->by_word, &it);
        entry = skiplist_iterator_value(&it);
        if (entry == NULL) {
            break;
        }
        probe.prefix = entry->prefix;
        probe.len = entry->len;
        probe.word = entry->text;
        status = skiplist_erase(wf->by_word, &probe, NULL);
        if (status != SKIPLIST_OK) {
            rc = fail_status(status, "skiplist_erase");
            break;
        }
        if (held == top) {
            skiplist_end(wf->by_count, &it);
            step(&it, !reverse); /* to the last entry kept, or the first */
            edge = skiplist_iterator_value(&it);
            if (reverse ? rank_order(entry, edge) < 0 : rank_order(entry, edge) > 0) {
                free(entry);
                continue;
            }
        }
        status = skiplist_insert(wf->by_count, entry, entry);
        if (status != SKIPLIST_OK) {
            free(entry);
            rc = fail_status(status, "skiplist_insert");
            break;
        }
        if (edge != NULL) {
            status = skiplist_erase(wf->by_count, edge, NULL);
            if (status != SKIPLIST_OK) {
                rc = fail_status(status, "skiplist_erase");
                break;
            }
            free(edge);
        } else {
            held += 1;
        }
    }
    skiplist_iterator_destroy(&it);
    return rc;
}

static int list_top(const struct wordfreq *wf, int reverse)
{
    skiplist_iterator_t it;
    skiplist_iterator_t end;
    int rc = 0;

    skiplist_iterator_create(&it);
    skiplist_iterator_create(&end);
    skiplist_end(wf->by_count, &end);
    skiplist_iterator_assign(&it, &end);
    step(&it, reverse);
    while (rc == 0 && !skiplist_iterator_equal(&it, &end)) {
        rc = print_entry(skiplist_iterator_value(&it));
        step(&it, reverse);
    }
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
    return rc;
}

/* The walk seeks to the first word of the range in walking order: forward,
 * the first word not before FROM; backward, the last word not after TO (the
 * one before the first word after it).  It stops at the first word past the
 * other bound. */
static int list_range(const struct wordfreq *wf, const char *from, const char *to, int reverse)
{
    const char *first = reverse ? to : from;
    const char *last = reverse ? from : to;
    struct wf_probe last_probe = {0, 0, NULL};
    skiplist_iterator_t it;
    skiplist_iterator_t end;
    int32_t status = SKIPLIST_OK;
    int rc = 0;

    skiplist_iterator_create(&it);
    skiplist_iterator_create(&end);
    skiplist_end(wf->by_word, &end);
    skiplist_iterator_assign(&it, &end);
    if (first != NULL) {
        const struct wf_probe probe = probe_of(first, strlen(first));
        status = reverse ? skiplist_upper_bound(wf->by_word, &probe, &it)
                         : skiplist_lower_bound(wf->by_word, &probe, &it);
        if (reverse) {
            skiplist_iterator_prev(&it);
        }
    } else {
        step(&it, reverse);
    }
    if (status != SKIPLIST_OK) {
        rc = fail_status(status, reverse ? "skiplist_upper_bound" : "skiplist_lower_bound");
    }
    if (last != NULL) {
        last_probe = probe_of(last, strlen(last));
    }
    while (rc == 0 && !skiplist_iterator_equal(&it, &end)) {
        const struct wf_entry *entry = skiplist_iterator_value(&it);
        if (last != NULL) {
            const int32_t c = probe_vs_entry(&last_probe, entry);
            if (reverse ? c > 0 : c < 0) {
                break;
            }
        }
        rc = print_entry(entry);
        step(&it, reverse);
    }
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
    return rc;
}

/* Returns -1 after a failure, reported unless it is a failed write, which
 * finish_output() reports. */
static int report(struct wordfreq *wf, const struct options *opt)
{
    const int ranged = opt->from != NULL || opt->to != NULL;
    char header[80];
    uint32_t distinct = 0;
    int32_t status = skiplist_size(wf->by_word, &distinct);

    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_size");
    }
    if (!ranged && build_ranking(wf, opt->top, opt->reverse) != 0) {
        return -1;
    }
    snprintf(header, sizeof header, "words: %zu distinct: %lu\n", wf->total,
             (unsigned long)distinct);
    if (out_text(header) != 0) {
        return -1;
    }
    return ranged ? list_range(wf, opt->from, opt->to, opt->reverse)
                  : list_top(wf, opt->reverse);
}

/* ---- Command line --------------------------------------------------------- */

/* A whole number in decimal digits only: no sign, no blanks, no suffix. */
static int parse_count(const char *text, size_t *out)
{
    size_t value = 0;
    const char *p = text;

    if (*p == '\0') {
        fprintf(stderr, "%s: --top needs a whole number of 0 or more, got ''\n", PROGRAM);
        return -1;
    }
    for (; *p != '\0'; ++p) {
        size_t digit;
        if (*p < '0' || *p > '9') {
            fprintf(stderr, "%s: --top needs a whole number of 0 or more, got '%s'\n", PROGRAM,
                    text);
            return -1;
        }
        digit = (size_t)(*p - '0');
        if (value > (SIZE_MAX - digit) / 10) {
            fprintf(stderr, "%s: --top value '%s' is too large\n", PROGRAM, text);
            return -1;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return 0;
}

/* Returns the argument of option NAME when ARGV[*I] is it (as "NAME VALUE" or
 * "NAME=VALUE"), advancing *I past what it used; *MATCHED tells whether it
 * was NAME at all.  A missing value is reported and gives NULL. */
static const char *option_value(char **argv, int argc, int *i, const char *name, int *matched)
{
    const size_t n = strlen(name);
    const char *arg = argv[*i];

    *matched = 0;
    if (strncmp(arg, name, n) != 0 || (arg[n] != '\0' && arg[n] != '=')) {
        return NULL;
    }
    *matched = 1;
    if (arg[n] == '=') {
        return arg + n + 1;
    }
    if (*i + 1 >= argc) {
        fprintf(stderr, "%s: option '%s' needs an argument\n", PROGRAM, name);
        return NULL;
    }
    *i += 1;
    return argv[*i];
}

/* Returns 0 to go on, 1 when --help was served, -1 on a bad command line.
 * Operands are gathered at the front of argv, in order. */
static int parse_args(int argc, char **argv, struct options *opt)
{
    int i;
    int only_files = 0;

    memset(opt, 0, sizeof *opt);
    opt->top = 10;
    opt->files = argv + 1;
    for (i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value;
        int matched;

        if (only_files || arg[0] != '-' || strcmp(arg, "-") == 0) {
            argv[1 + opt->nfiles++] = argv[i];
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            only_files = 1;
            continue;
        }
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            print_help();
            return 1;
        }
        if (strcmp(arg, "--reverse") == 0) {
            opt->reverse = 1;
            continue;
        }
        value = option_value(argv, argc, &i, "--top", &matched);
        if (matched) {
            if (value == NULL || parse_count(value, &opt->top) != 0) {
                return -1;
            }
            opt->top_given = 1;
            continue;
        }
        value = option_value(argv, argc, &i, "--from", &matched);
        if (matched) {
            if (value == NULL) {
                return -1;
            }
            opt->from = value;
            continue;
        }
        value = option_value(argv, argc, &i, "--to", &matched);
        if (matched) {
            if (value == NULL) {
                return -1;
            }
            opt->to = value;
            continue;
        }
        if (strncmp(arg, "--reverse=", 10) == 0) {
            fprintf(stderr, "%s: option '--reverse' takes no argument\n", PROGRAM);
        } else {
            fprintf(stderr, "%s: unknown option '%s'\n", PROGRAM, arg);
        }
        return -1;
    }
    if (opt->top_given && (opt->from != NULL || opt->to != NULL)) {
        fprintf(stderr, "%s: --top cannot be combined with --from/--to\n", PROGRAM);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    struct options opt;
    struct wordfreq wf;
    int rc;
    int i;

    rc = parse_args(argc, argv, &opt);
    if (rc != 0) {
        if (rc < 0) {
            usage_hint();
            return EXIT_USAGE;
        }
        return finish_output() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    init_word_bytes();
    rc = wordfreq_init(&wf);
    if (rc == 0 && opt.nfiles == 0) {
        rc = read_file(&wf, "-");
    }
    for (i = 0; rc == 0 && i < opt.nfiles; ++i) {
        rc = read_file(&wf, opt.files[i]);
    }
    if (rc == 0) {
        rc = report(&wf, &opt);
        if (finish_output() != 0) {
            rc = -1;
        }
    }
    wordfreq_release(&wf);
    return rc == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
