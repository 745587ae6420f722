/* SPDX-License-Identifier: MIT */
/*
 * leaderboard.c - a leaderboard whose scores keep changing, kept ranked in a
 * skip list.
 *
 * The input is a stream of events, one a line: "NAME POINTS", where POINTS is
 * a whole number, possibly negative, added to NAME's score (a new name starts
 * at 0).  Each player is one record in two lists:
 *
 *   by_name   ordered by name; finds the player an event is for;
 *   by_score  the ranking: highest score first, equal scores by name.
 *
 * Every event moves its player within by_score with skiplist_update, so the
 * ranking is right after each line, not only at the end.  The listing walks
 * it from the top, or with --from/--to seeks straight to the highest score in
 * the range, or with --page goes straight to the page's first player by its
 * position (skiplist_at; by_score is a ranked list).  Output is one
 * "SCORE NAME" line per listed player.  --place NAME prints a player's place
 * instead ("ann: 2nd of 4"), and --places every player's, by name: the place
 * is one more than the number of players with a higher score
 * (skiplist_rank), so equal scores share a place.  Run "leaderboard --help"
 * for the options.
 *
 * Plain C11 and nothing but the library's public header.
 */
#include <skiplist.h>

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PROGRAM "leaderboard"

enum {
    EXIT_USAGE = 2, /* bad command line; EXIT_FAILURE (1) is for run-time errors */
    LINE_START = 128 /* the first line buffer; it doubles for a longer line */
};

/* What both comparators see: a probe, or the first member of a player. */
struct lb_key {
    long long score;  /* ignored by the by-name order */
    const char *name;
};

struct lb_player {
    struct lb_key key; /* key.name points at name */
    char name[];
};

struct board {
    skiplist_t *by_name;
    skiplist_t *by_score;
};

/* Where an event comes from, for diagnostics: "LABEL:LINE". */
struct position {
    const char *label;
    unsigned long line;
};

struct options {
    long long top;  /* -1: no limit */
    long long from; /* lowest score listed */
    long long to;   /* highest score listed */
    int ranged;
    long long page;     /* 1 for the first; 0: not paged */
    long long per_page; /* players on a page */
    const char *place;  /* the player whose place is printed, or NULL */
    int places;         /* print every player's place */
    char **files;
    int nfiles;
};

/* ---- Ordering ------------------------------------------------------------- */

static int32_t name_order(const char *a, const char *b)
{
    const int c = strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

static int32_t by_name_cmp(const void *probe, const void *value)
{
    return name_order(((const struct lb_key *)probe)->name, ((const struct lb_key *)value)->name);
}

static int32_t by_score_cmp(const void *probe, const void *value)
{
    const struct lb_key *p = probe;
    const struct lb_key *v = value;
    if (p->score != v->score) {
        return p->score > v->score ? -1 : 1;
    }
    return name_order(p->name, v->name);
}

/* ---- The board ------------------------------------------------------------ */

static int fail_status(int32_t status, const char *what)
{
    if (status == SKIPLIST_ERR_NOMEM) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
    } else {
        fprintf(stderr, "%s: internal error: %s returned status %d\n", PROGRAM, what,
                (int)status);
    }
    return -1;
}

/* Where each list's own level draws start.  The output does not depend on
 * the levels, so both lists may start from the same seed. */
#define LEVEL_SEED UINT64_C(0x6c6561646572) /* "leader" */

/* by_score is ranked: it also knows each player's position in it.  Both lists
 * draw their node levels from a generator of their own, so that the program
 * never touches rand() (which takes a lock on every call) and makes the same
 * lists on every run. */
static int board_init(struct board *b)
{
    skiplist_options_t names = SKIPLIST_OPTIONS_INIT;
    skiplist_options_t ranked = SKIPLIST_OPTIONS_INIT;
    int32_t status;

    b->by_name = NULL;
    b->by_score = NULL;
    names.cmp = by_name_cmp;
    names.flags = SKIPLIST_OWN_LEVELS;
    names.seed = LEVEL_SEED;
    ranked.cmp = by_score_cmp;
    ranked.flags = SKIPLIST_RANKED | SKIPLIST_OWN_LEVELS;
    ranked.seed = LEVEL_SEED;
    status = skiplist_create_with(&b->by_name, &names);
    if (status == SKIPLIST_OK) {
        status = skiplist_create_with(&b->by_score, &ranked);
    }
    return status == SKIPLIST_OK ? 0 : fail_status(status, "skiplist_create_with");
}

/* Every player is in by_name (by_score may lack the last one, when adding it
 * there failed), so the players are freed through by_name. */
static void board_release(struct board *b)
{
    if (b->by_name != NULL) {
        skiplist_iterator_t it;
        skiplist_begin(b->by_name, &it);
        while (skiplist_iterator_value(&it) != NULL) {
            void *player = skiplist_iterator_value(&it);
            skiplist_iterator_next(&it);
            free(player);
        }
        skiplist_destroy(&b->by_name);
    }
    if (b->by_score != NULL) {
        skiplist_destroy(&b->by_score);
    }
}

static int add_player(struct board *b, const char *name, long long score)
{
    const size_t len = strlen(name);
    struct lb_player *player = malloc(sizeof *player + len + 1);
    int32_t status;

    if (player == NULL) {
        return fail_status(SKIPLIST_ERR_NOMEM, "malloc");
    }
    memcpy(player->name, name, len + 1);
    player->key.name = player->name;
    player->key.score = score;
    status = skiplist_insert(b->by_name, &player->key, player);
    if (status != SKIPLIST_OK) {
        free(player);
        return fail_status(status, "skiplist_insert");
    }
    status = skiplist_insert(b->by_score, &player->key, player);
    return status == SKIPLIST_OK ? 0 : fail_status(status, "skiplist_insert");
}

/* Adds POINTS to NAME's score. */
static int add_points(struct board *b, const char *name, long long points,
                      const struct position *at)
{
    const struct lb_key probe = {0, name};
    void *found = NULL;
    int32_t status = skiplist_exist(b->by_name, &probe, &found);
    struct lb_player *player = found;
    struct lb_key old_key;
    struct lb_key new_key;

    if (status == SKIPLIST_ERR_NOT_EXIST) {
        return add_player(b, name, points);
    }
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_exist");
    }
    old_key = player->key;
    new_key = player->key;
    if ((points > 0 && new_key.score > LLONG_MAX - points) ||
        (points < 0 && new_key.score < LLONG_MIN - points)) {
        fprintf(stderr, "%s: %s:%lu: %s's score leaves the range of scores\n", PROGRAM, at->label,
                at->line, name);
        return -1;
    }
    new_key.score += points;
    /* The player is the stored value, so it must keep comparing like its old
     * key until by_score has found it there; only after the move does it take
     * the score its new place was chosen by. */
    status = skiplist_update(b->by_score, &old_key, &new_key, player, NULL);
    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_update");
    }
    player->key.score = new_key.score;
    return 0;
}

/* ---- Input ---------------------------------------------------------------- */

/* Reads a whole number in decimal, with an optional sign, at the start of
 * TEXT: returns 0 with *out set and *end just past it, or -1 with errno EINVAL
 * (no number there) or ERANGE (too large either way). */
static int parse_number(const char *text, const char **end, long long *out)
{
    char *stop = NULL;
    long long value;

    if (!((text[0] >= '0' && text[0] <= '9') ||
          ((text[0] == '-' || text[0] == '+') && text[1] >= '0' && text[1] <= '9'))) {
        errno = EINVAL;
        return -1;
    }
    errno = 0;
    value = strtoll(text, &stop, 10);
    if (errno != 0) {
        return -1;
    }
    *end = stop;
    *out = value;
    return 0;
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

/* Splits "NAME POINTS" (blanks around either are allowed); a line of blanks
 * gives a null *name. */
static int parse_event(char *line, const char **name, long long *points,
                       const struct position *at)
{
    char *p = line;
    const char *rest;

    *name = NULL;
    while (is_blank(*p)) {
        ++p;
    }
    if (*p == '\0') {
        return 0;
    }
    *name = p;
    while (*p != '\0' && !is_blank(*p)) {
        ++p;
    }
    if (*p != '\0') {
        *p++ = '\0';
    }
    while (is_blank(*p)) {
        ++p;
    }
    if (parse_number(p, &rest, points) != 0) {
        if (errno == ERANGE) {
            fprintf(stderr, "%s: %s:%lu: points out of range\n", PROGRAM, at->label, at->line);
        } else {
            fprintf(stderr, "%s: %s:%lu: expected NAME POINTS\n", PROGRAM, at->label, at->line);
        }
        return -1;
    }
    while (is_blank(*rest)) {
        ++rest;
    }
    if (*rest != '\0') {
        fprintf(stderr, "%s: %s:%lu: expected NAME POINTS\n", PROGRAM, at->label, at->line);
        return -1;
    }
    return 0;
}

/* A line of input, of any length, without its newline. */
struct line {
    char *text; /* NUL-terminated; NULL until the first line */
    size_t cap;
};

/* Reads the next line of IN into LINE: returns 1 with a line (the last may
 * lack its newline), 0 at the end of the input or on a read error (which the
 * caller tells apart with ferror), -1 when memory runs out (reported).
 * *HAS_NUL tells whether the line held a NUL byte, which no name can. */
static int read_line(FILE *in, struct line *line, int *has_nul)
{
    size_t len = 0;
    int c;

    *has_nul = 0;
    if (line->text == NULL) {
        line->text = malloc(LINE_START);
        if (line->text == NULL) {
            return fail_status(SKIPLIST_ERR_NOMEM, "malloc");
        }
        line->cap = LINE_START;
    }
    while ((c = getc(in)) != EOF && c != '\n') {
        if (len + 1 == line->cap) {
            char *grown;
            if (line->cap > SIZE_MAX / 2) {
                return fail_status(SKIPLIST_ERR_NOMEM, "realloc");
            }
            grown = realloc(line->text, line->cap * 2);
            if (grown == NULL) {
                return fail_status(SKIPLIST_ERR_NOMEM, "realloc");
            }
            line->text = grown;
            line->cap *= 2;
        }
        *has_nul |= (c == '\0');
        line->text[len++] = (char)c;
    }
    line->text[len] = '\0';
    return c == EOF && (len == 0 || ferror(in)) ? 0 : 1;
}

static int read_events(struct board *b, FILE *in, const char *label)
{
    struct line line = {NULL, 0};
    struct position at;
    int got;
    int rc = 0;

    at.label = label;
    at.line = 0;
    for (;;) {
        const char *name;
        long long points;
        int has_nul;

        got = read_line(in, &line, &has_nul);
        if (got <= 0) {
            break;
        }
        at.line += 1;
        if (has_nul) {
            fprintf(stderr, "%s: %s:%lu: the line holds a NUL byte\n", PROGRAM, label, at.line);
            rc = -1;
            break;
        }
        if (parse_event(line.text, &name, &points, &at) != 0 ||
            (name != NULL && add_points(b, name, points, &at) != 0)) {
            rc = -1;
            break;
        }
    }
    if (rc == 0 && got == 0 && ferror(in)) {
        fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, label, strerror(errno));
        rc = -1;
    }
    free(line.text);
    return rc == 0 && got >= 0 ? 0 : -1;
}

static int read_file(struct board *b, const char *path)
{
    FILE *in;
    int rc;

    if (strcmp(path, "-") == 0) {
        return read_events(b, stdin, "standard input");
    }
    in = fopen(path, "r");
    if (in == NULL) {
        fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, strerror(errno));
        return -1;
    }
    rc = read_events(b, in, path);
    fclose(in);
    return rc;
}

/* ---- Listing -------------------------------------------------------------- */

/* From the top, or, for a range, from the first player at or below its
 * highest score: the lower bound of (to, ""), since the empty name orders
 * before every name of that score. */
/* The first failed write to standard output, reported by finish_output(). */
static int write_failed;
static int write_errno;

static void note_write_error(void)
{
    if (!write_failed) {
        write_failed = 1;
        write_errno = errno;
    }
}

static int list(const struct board *b, const struct options *opt)
{
    skiplist_iterator_t it;
    long long listed = 0;
    long long limit = opt->top;

    if (opt->page > 0) {
        /* A page that starts past the last player is empty. */
        uint32_t size = 0;
        skiplist_size(b->by_score, &size);
        limit = opt->per_page;
        if (opt->page - 1 > (long long)size / opt->per_page ||
            skiplist_at(b->by_score, (uint32_t)((opt->page - 1) * opt->per_page), &it) !=
                SKIPLIST_OK) {
            return 0;
        }
    } else if (opt->ranged) {
        const struct lb_key start = {opt->to, ""};
        skiplist_lower_bound(b->by_score, &start, &it);
    } else {
        skiplist_begin(b->by_score, &it);
    }
    for (; limit < 0 || listed < limit; ++listed) {
        const struct lb_player *player = skiplist_iterator_value(&it);
        if (player == NULL || (opt->ranged && player->key.score < opt->from)) {
            break;
        }
        if (printf("%lld %s\n", player->key.score, player->name) < 0) {
            note_write_error();
            return -1;
        }
        skiplist_iterator_next(&it);
    }
    return 0;
}

/* "1st", "2nd", "3rd", "4th", ... "11th", "12th", "13th", ... "21st". */
static const char *ordinal_suffix(unsigned long n)
{
    if (n % 100 >= 11 && n % 100 <= 13) {
        return "th";
    }
    switch (n % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

/* "NAME: PLACEth of COUNT".  The players with a higher score are those that
 * order before (score, ""), the empty name coming before every name of that
 * score; so players with equal scores share a place. */
static int print_place(const struct board *b, const struct lb_player *player)
{
    const struct lb_key first_of_score = {player->key.score, ""};
    uint32_t higher = 0;
    uint32_t count = 0;
    int32_t status = skiplist_rank(b->by_score, &first_of_score, &higher);
    unsigned long place;

    if (status != SKIPLIST_OK) {
        return fail_status(status, "skiplist_rank");
    }
    skiplist_size(b->by_score, &count);
    place = (unsigned long)higher + 1;
    if (printf("%s: %lu%s of %lu\n", player->name, place, ordinal_suffix(place),
               (unsigned long)count) < 0) {
        note_write_error();
        return -1;
    }
    return 0;
}

/* The place of opt->place, or of every player in name order. */
static int list_places(const struct board *b, const struct options *opt)
{
    skiplist_iterator_t it;

    if (opt->place != NULL) {
        const struct lb_key probe = {0, opt->place};
        void *found = NULL;
        if (skiplist_exist(b->by_name, &probe, &found) != SKIPLIST_OK) {
            fprintf(stderr, "%s: no player '%s'\n", PROGRAM, opt->place);
            return -1;
        }
        return print_place(b, found);
    }
    skiplist_begin(b->by_name, &it);
    for (; skiplist_iterator_value(&it) != NULL; skiplist_iterator_next(&it)) {
        if (print_place(b, skiplist_iterator_value(&it)) != 0) {
            return -1;
        }
    }
    return 0;
}

/* ---- Command line --------------------------------------------------------- */

static void print_help(void)
{
    printf("usage: %s [--top N] [--from LOW] [--to HIGH] [FILE]...\n"
           "       %s --page N [--per-page K] [FILE]...\n"
           "       %s --place NAME | --places [FILE]...\n"
           "\n"
           "Reads events, one a line: 'NAME POINTS', which adds POINTS (a whole\n"
           "number, possibly negative) to NAME's score; a new name starts at 0.\n"
           "A line may be of any length, but may not hold a NUL byte.\n"
           "Reads the FILEs in order, or standard input when there is none or for -.\n"
           "Then prints the ranking, one 'SCORE NAME' line per player, highest\n"
           "score first, equal scores by name.\n"
           "\n"
           "  --top N      print at most N lines\n"
           "  --from LOW   print only the players whose score is LOW or more\n"
           "  --to HIGH    ... and HIGH or less; either may be given alone\n"
           "  --page N     print only page N (1 for the first) of the ranking\n"
           "  --per-page K ... of K players each (10 when not given)\n"
           "  --place NAME print NAME's place instead, as 'NAME: 2nd of 4';\n"
           "               players with equal scores share a place\n"
           "  --places     print every player's place, by name\n"
           "  -h, --help   show this help and exit\n"
           "\n"
           "Exit status: 0 on success; 1 for an unreadable file, a bad event, no\n"
           "memory, failed output or an unknown --place; 2 for a bad command line.\n",
           PROGRAM, PROGRAM, PROGRAM);
}

static int option_number(char **argv, int argc, int *i, const char *name, long long *out)
{
    const char *text;
    const char *end = NULL;

    if (*i + 1 >= argc) {
        fprintf(stderr, "%s: option '%s' needs an argument\n", PROGRAM, name);
        return -1;
    }
    *i += 1;
    text = argv[*i];
    if (parse_number(text, &end, out) != 0 || *end != '\0') {
        fprintf(stderr, "%s: %s needs a whole number, got '%s'\n", PROGRAM, name, text);
        return -1;
    }
    return 0;
}

/* Returns 0 to go on, 1 when --help was served, -1 on a bad command line. */
static int parse_args(int argc, char **argv, struct options *opt)
{
    int i;

    opt->top = -1;
    opt->from = LLONG_MIN;
    opt->to = LLONG_MAX;
    opt->ranged = 0;
    opt->page = 0;
    opt->per_page = 0;
    opt->place = NULL;
    opt->places = 0;
    opt->files = argv + 1;
    opt->nfiles = 0;
    for (i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || strcmp(arg, "-") == 0) {
            argv[1 + opt->nfiles++] = argv[i];
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            print_help();
            return 1;
        } else if (strcmp(arg, "--top") == 0) {
            if (option_number(argv, argc, &i, "--top", &opt->top) != 0) {
                return -1;
            }
            if (opt->top < 0) {
                fprintf(stderr, "%s: --top needs a whole number of 0 or more\n", PROGRAM);
                return -1;
            }
        } else if (strcmp(arg, "--from") == 0) {
            if (option_number(argv, argc, &i, "--from", &opt->from) != 0) {
                return -1;
            }
            opt->ranged = 1;
        } else if (strcmp(arg, "--to") == 0) {
            if (option_number(argv, argc, &i, "--to", &opt->to) != 0) {
                return -1;
            }
            opt->ranged = 1;
        } else if (strcmp(arg, "--page") == 0 || strcmp(arg, "--per-page") == 0) {
            long long *to = strcmp(arg, "--page") == 0 ? &opt->page : &opt->per_page;
            if (option_number(argv, argc, &i, arg, to) != 0) {
                return -1;
            }
            if (*to < 1) {
                fprintf(stderr, "%s: %s needs a whole number of 1 or more\n", PROGRAM, arg);
                return -1;
            }
        } else if (strcmp(arg, "--place") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "%s: option '%s' needs an argument\n", PROGRAM, arg);
                return -1;
            }
            opt->place = argv[++i];
        } else if (strcmp(arg, "--places") == 0) {
            opt->places = 1;
        } else {
            fprintf(stderr, "%s: unknown option '%s'\n", PROGRAM, arg);
            return -1;
        }
    }
    if (opt->per_page > 0 && opt->page == 0) {
        fprintf(stderr, "%s: --per-page needs --page\n", PROGRAM);
        return -1;
    }
    if (opt->page > 0 && opt->per_page == 0) {
        opt->per_page = 10;
    }
    if ((opt->place != NULL || opt->places) + (opt->page > 0) +
            (opt->ranged || opt->top >= 0) > 1 ||
        (opt->place != NULL && opt->places)) {
        fprintf(stderr, "%s: --page, --place/--places and --top/--from/--to do not combine\n",
                PROGRAM);
        return -1;
    }
    return 0;
}

/* Flushes and closes standard output, and reports a write that failed on
 * the way or fails now. */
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
    if (write_failed) {
        fprintf(stderr, "%s: error writing output: %s\n", PROGRAM,
                write_errno != 0 ? strerror(write_errno) : "unknown error");
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    struct options opt;
    struct board board;
    int rc = parse_args(argc, argv, &opt);
    int i;

    if (rc != 0) {
        if (rc < 0) {
            fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
            return EXIT_USAGE;
        }
        return finish_output() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    rc = board_init(&board);
    if (rc == 0 && opt.nfiles == 0) {
        rc = read_events(&board, stdin, "standard input");
    }
    for (i = 0; rc == 0 && i < opt.nfiles; ++i) {
        rc = read_file(&board, opt.files[i]);
    }
    if (rc == 0) {
        rc = opt.place != NULL || opt.places ? list_places(&board, &opt) : list(&board, &opt);
        if (finish_output() != 0) {
            rc = -1;
        }
    }
    board_release(&board);
    return rc == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
