/* SPDX-License-Identifier: MIT */
/*
 * wordfreq.c - counts the words of some text with two skip lists.
 *
 * A word is a maximal run of ASCII letters and digits, kept as it is (case
 * matters) and compared byte by byte.  Every distinct word gets one entry
 * holding its text and its count.  The entries live in two lists at once:
 *
 *   by_word   ordered by word; finds the entry of a word, and walks a range
 *             of words for --from/--to;
 *   by_count  ordered by count (highest first), then by word; walked from
 *             either end for the top (or, with --reverse, bottom) listing.
 *
 * When a count grows, the entry's place in by_count changes, so it is
 * re-keyed there with skiplist_update.  Output goes to standard output as a
 * "words: TOTAL distinct: DISTINCT" line followed by "COUNT WORD" lines;
 * diagnostics go to standard error.  Run "wordfreq --help" for the options.
 *
 * Plain C11 and nothing but the library's public header.
 */
#include <skiplist.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The text read when no file is named.  The build points this at the sample
 * next to this file; a hand-made build falls back to the working directory. */
#ifndef WORDFREQ_SAMPLE
#define WORDFREQ_SAMPLE "sample.txt"
#endif

#define PROGRAM "wordfreq"

enum {
    EXIT_USAGE = 2 /* bad command line; EXIT_FAILURE (1) is for run-time errors */
};

/* What the comparators see.  A probe is a bare key; a stored value is an
 * entry, whose first member is its key, so both arrive as a struct wf_key. */
struct wf_key {
    size_t count;     /* ignored by the by-word order */
    size_t len;
    const char *word; /* len bytes, not necessarily NUL-terminated */
};

struct wf_entry {
    struct wf_key key; /* key.word points at text */
    char text[];       /* the word, NUL-terminated for printing */
};

struct wordfreq {
    skiplist_t *by_word;
    skiplist_t *by_count;
    size_t total;    /* words read, repeats included */
    char *word;      /* the word being read, grown as needed */
    size_t word_len;
    size_t word_cap;
};

struct options {
    size_t top;
    int top_given;
    const char *from; /* NULL: unbounded below */
    const char *to;   /* NULL: unbounded above */
    int reverse;
    char **files;     /* the operands; none means the sample */
    int nfiles;
};

/* ---- Ordering ------------------------------------------------------------- */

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

static int32_t by_word_cmp(const void *probe, const void *value)
{
    const struct wf_key *p = probe;
    const struct wf_key *v = value;
    return bytes_cmp(p->word, p->len, v->word, v->len);
}

static int32_t by_count_cmp(const void *probe, const void *value)
{
    const struct wf_key *p = probe;
    const struct wf_key *v = value;
    if (p->count != v->count) {
        return p->count > v->count ? -1 : 1;
    }
    return bytes_cmp(p->word, p->len, v->word, v->len);
}

/* ---- Diagnostics ---------------------------------------------------------- */

static int fail_status(int32_t status, const char *what)
{
    if (status == SKIPLIST_ERR_NOMEM) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
    } else {
        /* Any other status would mean the two lists disagree: a bug here. */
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

static void print_help(void)
{
    printf("usage: %s [--top N | --from A | --to B]... [--reverse] [--] [FILE]...\n"
           "\n"
           "Counts the words in the FILEs (- reads standard input) or, with no FILE,\n"
           "in the bundled sample text.  A word is a maximal run of ASCII letters and\n"
           "digits, kept as it is (case matters); words are ordered byte by byte, as\n"
           "by LC_ALL=C sort.  A word never runs from one file into the next.\n"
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
           "bad command line (nothing is read).\n",
           PROGRAM);
}

/* ---- Counting ------------------------------------------------------------- */

static int wordfreq_init(struct wordfreq *wf)
{
    int32_t status;

    memset(wf, 0, sizeof *wf);
    /* Nodes stop growing at each level with chance 3/4: about 1.33 forward
     * links per node, against 2 at one half, for a search only a little
     * longer. */
    status = skiplist_create(&wf->by_word, 0.75, by_word_cmp);
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_create");
    }
    status = skiplist_create(&wf->by_count, 0.75, by_count_cmp);
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_create");
    }
    return 0;
}

/* Releases everything; safe on a partly built state.  The lists do not own
 * the entries, so they are freed through by_word, which holds every entry
 * that by_count does (and possibly one more, when inserting it into by_count
 * failed). */
static void wordfreq_release(struct wordfreq *wf)
{
    if (wf->by_word != NULL) {
        skiplist_iterator_t it;
        skiplist_iterator_t end;
        skiplist_iterator_create(&it);
        skiplist_iterator_create(&end);
        skiplist_begin(wf->by_word, &it);
        skiplist_end(wf->by_word, &end);
        while (!skiplist_iterator_equal(&it, &end)) {
            void *entry = skiplist_iterator_value(&it);
            skiplist_iterator_next(&it);
            free(entry);
        }
        skiplist_iterator_destroy(&it);
        skiplist_iterator_destroy(&end);
        skiplist_destroy(&wf->by_word);
    }
    if (wf->by_count != NULL) {
        skiplist_destroy(&wf->by_count);
    }
    free(wf->word);
    wf->word = NULL;
}

static int add_new_word(struct wordfreq *wf, const char *word, size_t len)
{
    struct wf_entry *entry;
    int32_t status;

    if (len > SIZE_MAX - sizeof *entry - 1) {
        return out_of_memory();
    }
    entry = malloc(sizeof *entry + len + 1);
    if (entry == NULL) {
        return out_of_memory();
    }
    memcpy(entry->text, word, len);
    entry->text[len] = '\0';
    entry->key.count = 1;
    entry->key.len = len;
    entry->key.word = entry->text;

    status = skiplist_insert(wf->by_word, &entry->key, entry);
    if (status != SKIPLIST_OK) {
        free(entry);
        return fail_status(status, "skiplist_insert");
    }
    /* From here on by_word owns the entry as far as release is concerned. */
    status = skiplist_insert(wf->by_count, &entry->key, entry);
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_insert");
    }
    return 0;
}

static int count_word(struct wordfreq *wf, const char *word, size_t len)
{
    const struct wf_key probe = {0, len, word};
    void *found = NULL;
    int32_t status = skiplist_exist(wf->by_word, &probe, &found);

    if (status == SKIPLIST_OK) {
        struct wf_entry *entry = found;
        /* The entry itself is the stored value, so it must keep comparing
         * like the old key until by_count has found it there; only after
         * the move does it take the count the new key was placed by. */
        const struct wf_key old_key = entry->key;
        struct wf_key new_key = entry->key;
        new_key.count += 1;
        status = skiplist_update(wf->by_count, &old_key, &new_key, entry, NULL);
        if (status != SKIPLIST_OK) {
            return fail_status(status, "skiplist_update");
        }
        entry->key.count = new_key.count;
    } else if (status == SKIPLIST_ERR_NOT_EXIST) {
        if (add_new_word(wf, word, len) != 0) {
            return -1;
        }
    } else {
        return fail_status(status, "skiplist_exist");
    }
    wf->total += 1;
    return 0;
}

static int is_word_byte(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static int append_byte(struct wordfreq *wf, char c)
{
    if (wf->word_len == wf->word_cap) {
        size_t cap = wf->word_cap == 0 ? 64 : wf->word_cap * 2;
        char *grown;
        if (cap < wf->word_cap) {
            return out_of_memory();
        }
        grown = realloc(wf->word, cap);
        if (grown == NULL) {
            return out_of_memory();
        }
        wf->word = grown;
        wf->word_cap = cap;
    }
    wf->word[wf->word_len++] = c;
    return 0;
}

static int end_word(struct wordfreq *wf)
{
    int rc = 0;
    if (wf->word_len > 0) {
        rc = count_word(wf, wf->word, wf->word_len);
        wf->word_len = 0;
    }
    return rc;
}

/* NAME is the path, or NULL for standard input. */
static int read_stream(struct wordfreq *wf, FILE *in, const char *name)
{
    unsigned char chunk[16384];
    size_t n;

    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
        size_t i;
        for (i = 0; i < n; ++i) {
            const int rc = is_word_byte(chunk[i]) ? append_byte(wf, (char)chunk[i])
                                                  : end_word(wf);
            if (rc != 0) {
                return -1;
            }
        }
    }
    if (ferror(in)) {
        fprintf(stderr, "%s: error reading %s%s%s: %s\n", PROGRAM, name != NULL ? "'" : "",
                name != NULL ? name : "standard input", name != NULL ? "'" : "", strerror(errno));
        return -1;
    }
    return end_word(wf);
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

static void print_entry(const struct wf_entry *entry)
{
    printf("%zu %s\n", entry->key.count, entry->text);
}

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

static void list_top(const struct wordfreq *wf, size_t top, int reverse)
{
    skiplist_iterator_t it;
    skiplist_iterator_t end;
    size_t listed;

    skiplist_iterator_create(&it);
    skiplist_iterator_create(&end);
    skiplist_end(wf->by_count, &end);
    skiplist_iterator_assign(&it, &end);
    step(&it, reverse);
    for (listed = 0; listed < top && !skiplist_iterator_equal(&it, &end); ++listed) {
        print_entry(skiplist_iterator_value(&it));
        step(&it, reverse);
    }
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
}

/* Sign of word against a bound given on the command line. */
static int32_t against(const struct wf_entry *entry, const char *bound)
{
    return bytes_cmp(entry->text, entry->key.len, bound, strlen(bound));
}

/* The lists have no seek, so the walk starts at the end nearest the range's
 * first word and skips to it. */
static void list_range(const struct wordfreq *wf, const char *from, const char *to, int reverse)
{
    const char *first = reverse ? to : from;  /* where the walk starts */
    const char *last = reverse ? from : to;   /* where it stops */
    const int32_t sign = reverse ? -1 : 1;    /* walk direction in word order */
    skiplist_iterator_t it;
    skiplist_iterator_t end;

    skiplist_iterator_create(&it);
    skiplist_iterator_create(&end);
    skiplist_end(wf->by_word, &end);
    skiplist_iterator_assign(&it, &end);
    step(&it, reverse);
    if (first != NULL) {
        while (!skiplist_iterator_equal(&it, &end) &&
               sign * against(skiplist_iterator_value(&it), first) < 0) {
            step(&it, reverse);
        }
    }
    while (!skiplist_iterator_equal(&it, &end)) {
        const struct wf_entry *entry = skiplist_iterator_value(&it);
        if (last != NULL && sign * against(entry, last) > 0) {
            break;
        }
        print_entry(entry);
        step(&it, reverse);
    }
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
}

static int report(const struct wordfreq *wf, const struct options *opt)
{
    uint32_t distinct = 0;
    int32_t status = skiplist_size(wf->by_word, &distinct);

    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_size");
    }
    printf("words: %zu distinct: %lu\n", wf->total, (unsigned long)distinct);
    if (opt->from != NULL || opt->to != NULL) {
        list_range(wf, opt->from, opt->to, opt->reverse);
    } else {
        list_top(wf, opt->top, opt->reverse);
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: error writing output: %s\n", PROGRAM, strerror(errno));
        return -1;
    }
    return 0;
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
        return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    rc = wordfreq_init(&wf);
    if (rc == 0 && opt.nfiles == 0) {
        rc = read_file(&wf, WORDFREQ_SAMPLE);
    }
    for (i = 0; rc == 0 && i < opt.nfiles; ++i) {
        rc = read_file(&wf, opt.files[i]);
    }
    if (rc == 0) {
        rc = report(&wf, &opt);
    }
    wordfreq_release(&wf);
    return rc == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
